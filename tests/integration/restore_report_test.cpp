// What a restore tells and what it does with what the target will not take:
// the labels it refuses or holds in another case, the milestones the mirror
// holds closed, the parts of a mirror no restore can put back, a rerun that
// finds everything done, and author names that would render as markup.

#include <gtest/gtest.h>

#include "mirror_fixture.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::FakeIssue;
using test_support::kUploadSecret;
using test_support::MirrorTest;
using test_support::readText;

const std::string kInertSpace = "\u200B";

std::string linkTo(int id, std::int64_t iid, const std::string& project) {
  return R"({"id":)" + std::to_string(100 + iid) + R"(,"iid":)" + std::to_string(iid) +
         R"(,"issue_link_id":)" + std::to_string(id) +
         R"(,"link_type":"relates_to","title":"t","state":"opened","web_url":"https://gitlab.example.test/)" +
         project + "/-/issues/" + std::to_string(iid) + "\"}";
}

class RestoreReport : public MirrorTest {
 protected:
  RestoreReport()
      : target_(FakeGitLab::Options{
            .project = "other/restored", .projectId = 77, .users = {{"ada", 7}}}) {}

  // Issues 1 and 2, both with the labels bug, big and ui and the closed
  // milestone v1, issue 1 by an author whose name is markup, linking to
  // another project and to an issue the mirror lacks, and naming an upload
  // the source no longer has; two merge requests. The label big has a
  // colour GitLab does not take; the target holds Bug.
  void SetUp() override {
    std::vector<FakeIssue> issues = test_support::sampleIssues(2);
    for (FakeIssue& issue : issues) {
      issue.state = "opened";
      issue.description = "See ![gone](/uploads/" + kUploadSecret + "/gone.png)";
      issue.json = test_support::richIssueJson(issue);
      const auto replace = [&](const std::string& from, const std::string& to) {
        issue.json.replace(issue.json.find(from), from.size(), to);
      };
      replace(R"("labels":["bug","ui"])", R"("labels":["bug","big","ui"])");
      replace(R"("milestone":null)", R"("milestone":{"id":31,"title":"v1"})");
      if (issue.iid == 1) replace(R"("name":"Grace H")", R"("name":"*Grace* [H](x) #1 @ada")");
    }
    server_.setIssues(issues);
    server_.setMergeRequests(test_support::sampleIssues(2));
    server_.setIssueListPages(
        1, "links",
        {"[" + linkTo(120, 5, "acme/other") + "," + linkTo(121, 9, "group/project") + "]"});
    server_.setProjectListPages("labels", {R"([{"name":"bug","color":"#dc143c"},)"
                                           R"({"name":"big","color":"#12345"},)"
                                           R"({"name":"ui","color":"#428BCA"}])"});
    server_.setProjectListPages(
        "milestones", {R"([{"id":31,"title":"v1","state":"closed","due_date":"2024-03-01"}])"});
    const auto run = sync({"-attachments", "-links", "-labels", "-merge-requests"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  test_support::ToolRun restore(FakeGitLab& target, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"--gitlab-url", target.baseURL(), "-restore", "-p",
                                          "other/restored"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(dest());
    return test_support::runTool(arguments, {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  }

  // The target mirrored into DIR/again.
  std::string mirrorTarget() {
    std::string again = dir_ / "again";
    const auto run = test_support::runTool(
        {"--gitlab-url", target_.baseURL(), "-p", "other/restored", "-labels", again},
        {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
    EXPECT_EQ(run.status, 0) << run.err;
    return again;
  }

  static std::vector<std::string> labelWrites(const FakeGitLab& target) {
    std::vector<std::string> bodies;
    for (const auto& request : target.requests()) {
      if (request.method == "POST" && request.target.ends_with("/labels")) {
        bodies.push_back(request.body);
      }
    }
    return bodies;
  }

  void holdBug(FakeGitLab& target) {
    target.setProjectListPages("labels", {R"([{"id":3,"name":"Bug","color":"#ff0000"}])"});
  }

  FakeGitLab target_;
};

const std::string kLeftOutLine =
    "Not restored: 0 system notes, 0 events, 1 links to other projects, 1 links to issues not in "
    "the mirror, 1 files unavailable in the mirror, 2 merge requests (the API cannot give them "
    "their numbers), 1 labels the target refused (big); closing times and closers are the "
    "restore's own\n";

TEST_F(RestoreReport, RefusedLabelsAreLeftOutAndNamedAndAClosedMilestoneIsClosed) {
  holdBug(target_);
  const auto run = restore(target_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: the target refuses label big: API error 400: "
            R"({"message":{"color":["must be a valid color code"]}})"
            "; its issues are restored without it\n");
  EXPECT_NE(run.out.find("Restored 2 issues (0 comments, 0 files, 0 links) into other/restored\n" +
                         kLeftOutLine),
            std::string::npos)
      << run.out;
  // Bug is the target's own: no second label, made in another case.
  for (const std::string& body : labelWrites(target_)) {
    EXPECT_EQ(body.find("\"bug\""), std::string::npos) << body;
  }

  const std::string again = mirrorTarget();
  for (const char* file : {"open/1.json", "open/2.json"}) {
    EXPECT_NE(readText(again + "/" + file).find("\"labels\": [\n    \"Bug\",\n    \"ui\"\n  ]"),
              std::string::npos)
        << readText(again + "/" + file);
  }
  EXPECT_NE(readText(again + "/milestones.json").find("\"state\": \"closed\""), std::string::npos)
      << readText(again + "/milestones.json");
  // The author's name reads as written, no markup, no reference, no
  // mention (the name's backslashes doubled in the file's JSON).
  EXPECT_NE(readText(again + "/open/1.json")
                .find(R"("description": "*Originally by \\*Grace\\* \\[H\\](x) \\#1 \\@)" +
                      kInertSpace + R"(ada (grace) on 2024-01-01 00:01 UTC*)"),
            std::string::npos)
      << readText(again + "/open/1.json");
}

// Run again, it finds every write done and says so; the refused label is
// asked for again, and refused again.
TEST_F(RestoreReport, ARerunThatFindsEverythingDoneSaysSo) {
  ASSERT_EQ(restore(target_).status, 0);
  const std::size_t before = target_.requests().size();
  const auto run = restore(target_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nNothing to restore: all 2 issues are already in other/restored\n" +
                         kLeftOutLine),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Restored 2 issues"), std::string::npos) << run.out;
  const auto requests = target_.requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    if (requests[i].method == "GET") continue;
    EXPECT_NE(requests[i].body.find("\"big\""), std::string::npos) << requests[i].requestLine;
  }
}

// A dry run foresees the colour the target will refuse and the label it
// holds in another case: the same issues, the same summary, no write.
TEST_F(RestoreReport, ADryRunForeseesTheLabelsTheTargetRefusesOrHolds) {
  holdBug(target_);
  const auto run = restore(target_, {"-dry-run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: the target refuses label big: its colour #12345 is of no form GitLab "
            "takes; its issues are restored without it\n");
  EXPECT_NE(
      run.out.find("Would restore 2 issues (0 comments, 0 files, 0 links) into other/restored\n" +
                   kLeftOutLine),
      std::string::npos)
      << run.out;
  for (const auto& request : target_.requests()) EXPECT_EQ(request.method, "GET");
}

TEST_F(RestoreReport, ArgumentsAfterTheDestinationStopARestoreBeforeAnyRequest) {
  for (const std::vector<std::string>& after :
       std::vector<std::vector<std::string>>{{"-dry-run"}, {"--dry-run=true"}, {"more"}}) {
    SCOPED_TRACE(after.front());
    std::vector<std::string> arguments = {"--gitlab-url", target_.baseURL(), "-restore",
                                          "-p",           "other/restored",  dest()};
    arguments.insert(arguments.end(), after.begin(), after.end());
    const auto run =
        test_support::runTool(arguments, {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("error: -restore takes nothing after the destination " +
                                    dest() + " (" + after.front() + "); options go before it\n"))
        << run.err;
    EXPECT_TRUE(target_.requests().empty());
  }
}

}  // namespace
