// -restore and the files an issue's texts link to: every form of a link to
// an upload (relative, on the instance, behind the project's path or
// number, in Markdown or bare before a sentence's punctuation) points at
// the upload's new copy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirror_fixture.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::FakeIssue;
using test_support::MirrorTest;

const std::string kLogSecret = "00000000000000000000000000000abc";
const std::string kShotSecret = "00000000000000000000000000000def";

class RestoreUploads : public MirrorTest {
 protected:
  RestoreUploads() : target_(FakeGitLab::Options{.project = "other/restored", .projectId = 77}) {}

  // The bodies of the writes to the target whose path ends with `path`.
  std::string writtenTo(const std::string& path) const {
    std::string bodies;
    for (const auto& request : target_.requests()) {
      const std::string line = request.method + " " + request.target;
      if (request.method != "GET" && line.ends_with(path)) bodies += request.body + "\n";
    }
    return bodies;
  }

  FakeGitLab target_;
};

TEST_F(RestoreUploads, EveryFormOfAnUploadsLinksPointsAtItsNewCopy) {
  std::vector<FakeIssue> issues = test_support::sampleIssues(1);
  // The first link, which the mirror records, is on the instance; the name
  // is escaped as written.
  const std::string log = "/uploads/" + kLogSecret + "/run%20log.txt";
  const std::string shot = "/uploads/" + kShotSecret + "/shot.png";
  issues[0].description = "Log: " + server_.baseURL() + "/group/project" + log + ", again " + log +
                          " and [here](/-/project/42" + log + ").\nSee " + shot + ".";
  server_.setIssues(issues);
  server_.setUpload(kLogSecret, "run log.txt", "log");
  server_.setUpload(kShotSecret, "shot.png", "PNG");
  const auto mirrored = sync({"-attachments"});
  ASSERT_EQ(mirrored.status, 0) << mirrored.err;

  const auto run = test_support::runTool(
      {"--gitlab-url", target_.baseURL(), "-restore", "-p", "other/restored", dest()},
      {.set = {{"GITLAB_TOKEN", test_support::kTestToken}, {"ASAN_OPTIONS", "detect_leaks=0"}}});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string body = writtenTo("/issues");
  ASSERT_NE(body.find("Log: "), std::string::npos) << body;
  // The target numbers its uploads 1, 2, ... in the order sent.
  const std::string newLog = "/uploads/00000000000000000000000000000001/run log.txt";
  const std::string newShot = "/uploads/00000000000000000000000000000002/shot.png";
  EXPECT_NE(body.find("Log: " + newLog + ", again " + newLog + " and [here](" + newLog +
                      ").\\nSee " + newShot + "."),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find(kLogSecret), std::string::npos) << body;
  EXPECT_EQ(body.find(kShotSecret), std::string::npos) << body;
}

}  // namespace
