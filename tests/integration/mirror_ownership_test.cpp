// A destination belongs to one project at one instance, and to one run at a
// time: a run for another project, or a second run while one is under way,
// ends before it sends a request or changes a file.

#include <gtest/gtest.h>

#include <future>

#include "mirror_fixture.hpp"

namespace {

using test_support::MirrorTest;
using test_support::readText;
using test_support::readTree;
using test_support::writeText;

class MirrorOwnership : public MirrorTest {
 protected:
  void SetUp() override {
    server_.setIssues(test_support::sampleIssues(3));
    ASSERT_EQ(sync().status, 0);
    server_.clearRequests();
  }
};

TEST_F(MirrorOwnership, AStateOfAnotherProjectOrInstanceIsRefused) {
  const std::string url = server_.baseURL();
  const std::string port = std::to_string(server_.port());
  const std::string withPassword = "http://reader:s3cret@127.0.0.1:" + port;
  struct Case {
    std::vector<std::string> extra;  // after the usual -gitlab-url and -p
    std::string project, instance;   // as the refusal names them; empty: accepted
  };
  const Case cases[] = {
      {{"-p", "other/project"}, "other/project", url},
      {{"-p", "42"}, "42", url},  // the same project by its numeric ID
      {{"--gitlab-url", "http://localhost:" + port}, "group/project", "http://localhost:" + port},
      {{"--gitlab-url", url + "/prefix"}, "group/project", url + "/prefix"},
      {{"--gitlab-url", withPassword + "/prefix/"}, "group/project", url + "/prefix/"},
      {{"--gitlab-url", url + "/"}, "", ""},
      {{"--gitlab-url", url + "///"}, "", ""},
      {{"--gitlab-url", "HTTP://127.0.0.1:" + port}, "", ""},
      {{"--gitlab-url", withPassword + "/"}, "", ""},
      {{"-p", "Group/PROJECT"}, "", ""},  // GitLab finds a project whatever the case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.back());
    server_.clearRequests();
    const auto before = readTree(dest());
    const auto run = sync(c.extra);
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
    if (c.project.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: loading state: " + dest() + " holds a mirror of group/project at " +
                           url + ", not " + c.project + " at " + c.instance +
                           "; mirror this project into another destination\n");
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(readTree(dest()), before);
  }
}

// A password in the instance URL is a secret: the state keeps the URL
// without it, and a state that an older version wrote with one still matches.
TEST_F(MirrorOwnership, TheStateKeepsTheInstanceURLWithoutItsPassword) {
  const std::string withPassword =
      "http://reader:s3cret@127.0.0.1:" + std::to_string(server_.port());
  const auto run = sync({"--gitlab-url", withPassword + "/"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string state = readText(file(".sync-state.json"));
  EXPECT_NE(state.find("\"gitlab_url\": \"" + server_.baseURL() + "/\""), std::string::npos)
      << state;
  for (const auto& [path, content] : readTree(dest())) {
    EXPECT_EQ(content.find("s3cret"), std::string::npos) << path;
  }

  const std::string plain = "\"gitlab_url\": \"" + server_.baseURL();
  std::string older = state;
  older.replace(older.find(plain), plain.size(), "\"gitlab_url\": \"" + withPassword);
  writeText(file(".sync-state.json"), older);
  const auto again = sync();
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(MirrorOwnership, AStateWithoutProjectAndInstanceIsAccepted) {
  std::string state = readText(file(".sync-state.json"));
  state.erase(state.find(",\n  \"project\"")).append("\n}");
  writeText(file(".sync-state.json"), state);
  const auto run = sync({"-p", "42"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Incremental sync from ", 0), 0u);
}

TEST_F(MirrorOwnership, ASecondRunIntoTheSameDestinationEndsAtOnce) {
  const auto before = readTree(dest());
  server_.holdRequests();
  auto first = std::async(std::launch::async, [&] { return sync(); });
  server_.waitForHeldRequest();  // the first run is under way, waiting for its answer

  const auto second = sync();
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "error: " + dest() + " is in use by another run of issue-mirror\n");
  EXPECT_EQ(readTree(dest()), before);

  server_.releaseRequests();
  const auto firstRun = first.get();
  EXPECT_EQ(firstRun.status, 0) << firstRun.err;
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
