// The run's pace: the server's rate limit kept without meeting it, -rate
// and -jobs, and a plain sync that paces nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "fake_gitlab.hpp"
#include "mirror_fixture.hpp"
#include "temp_dir.hpp"
#include "tool_runner.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::ToolRun;

// A server whose rate limit resets each second: a run that keeps to it
// waits under a second at each reset, never the minutes a real one asks.
class Pacing : public ::testing::Test {
 protected:
  explicit Pacing(int requestsPerPeriod = 12)
      : server_(FakeGitLab::Options{.answerDelay = std::chrono::milliseconds(5),
                                    .requestsPerPeriod = requestsPerPeriod}) {
    server_.setIssues(test_support::sampleIssues(16));
    for (int iid = 1; iid <= 16; ++iid) {
      server_.setDiscussionPages(
          iid, {R"([{"id":"d)" + std::to_string(iid) + R"(","individual_note":true,"notes":[]}])"});
    }
  }

  ToolRun sync(const std::vector<std::string>& extra, const std::string& into) {
    std::vector<std::string> arguments = {"--gitlab-url", server_.baseURL(), "-p", "group/project"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(into);
    return test_support::runTool(arguments, {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  }
  std::string dest(const std::string& name = "dest") const { return dir_ / name; }

  FakeGitLab server_;
  test_support::TempDir dir_;
};

// 17 requests against 12 a second, without -retries: a 429 would end the
// run.
TEST_F(Pacing, ARunWithCompanionsKeepsToTheServersLimitAndMeetsNo429) {
  const ToolRun run = sync({"-comments"}, dest());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(server_.refusedForRate(), 0);
  EXPECT_EQ(server_.requests().size(), 17u);
  EXPECT_TRUE(test_support::exists(dest() + "/comments/16.json"));
}

// -jobs bounds the requests in flight in all, and the files are those of
// one request at a time.
TEST_F(Pacing, JobsBoundTheRequestsInFlightAndKeepTheFiles) {
  const ToolRun one = sync({"-comments", "-jobs", "1"}, dest("one"));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(server_.mostInFlight(), 1);
  const ToolRun eight = sync({"-comments", "-jobs", "8"}, dest("eight"));
  ASSERT_EQ(eight.status, 0) << eight.err;
  EXPECT_LE(server_.mostInFlight(), 8);
  EXPECT_EQ(server_.refusedForRate(), 0);
  EXPECT_EQ(test_support::treeWithoutSyncTime(dest("one")),
            test_support::treeWithoutSyncTime(dest("eight")));
  EXPECT_EQ(one.out.substr(one.out.rfind("...\n")), eight.out.substr(eight.out.rfind("...\n")));
}

// Without an option beyond the plain ones nothing is paced: a budget
// spent until an hour from now holds no request (paced, the next page
// would wait 15 minutes).
TEST_F(Pacing, APlainSyncPacesNothing) {
  FakeGitLab plain;
  plain.setIssues(test_support::sampleIssues(150));
  plain.setPageHeaders(1, {{"RateLimit-Remaining", "0"},
                           {"RateLimit-Reset", std::to_string(std::time(nullptr) + 3600)}});
  const ToolRun run =
      test_support::runTool({"--gitlab-url", plain.baseURL(), "-p", "group/project", dest()},
                            {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto requests = plain.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_LT(requests[1].receivedAt - requests[0].receivedAt, std::chrono::minutes(1));
}

}  // namespace
