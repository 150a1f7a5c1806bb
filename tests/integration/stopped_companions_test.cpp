// A first sync whose companions are stopped (killed, interrupted) goes on
// where it was: the next run fetches no file the stopped one completed, and
// the mirror ends as one uninterrupted run leaves it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <set>

#include "mirror_fixture.hpp"

namespace {

using test_support::exists;
using test_support::readText;
using test_support::RecordedRequest;
using test_support::ToolRun;
using test_support::treeWithoutSyncTime;

// The issue whose discussions `request` asks for, 0 for any other request.
std::int64_t discussionsOf(const RecordedRequest& request) {
  static const std::regex kPath(R"(/issues/(\d+)/discussions$)");
  std::smatch match;
  const std::string path = test_support::pathOf(request.target);
  return std::regex_search(path, match, kPath) ? std::stoll(match[1]) : 0;
}

class StoppedCompanions : public test_support::MirrorTest {
 protected:
  // Runs the tool with `extra`, its process ID written where signalAt()
  // finds it (exec keeps the shell's).
  ToolRun syncNoting(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--gitlab-url", server_.baseURL(), "-p", "group/project"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(dest());
    return test_support::runTool(arguments, {.set = {{"GITLAB_TOKEN", test_support::kTestToken}},
                                             .wrapper = test_support::notingPid(pidFile())});
  }

  // Sends `signal` to the tool as the server receives its `count`th request
  // for discussions; the request is answered as usual.
  void signalAt(int count, int signal) {
    server_.script(
        [this, count, signal, seen = std::make_shared<int>(0)](const RecordedRequest& request) {
          if (discussionsOf(request) != 0 && ++*seen == count) {
            test_support::signalNoted(pidFile(), signal);
          }
          return false;
        },
        {});
  }

  std::set<std::int64_t> discussionsAsked() const {
    std::set<std::int64_t> asked;
    for (const RecordedRequest& request : server_.requests()) {
      if (const std::int64_t iid = discussionsOf(request); iid != 0) asked.insert(iid);
    }
    return asked;
  }

  std::size_t filesIn(const std::string& directory) const {
    std::size_t files = 0;
    for (const auto& [path, content] : test_support::readTree(file(directory))) {
      files += path.ends_with(".json") && !path.starts_with(".") ? 1U : 0U;
    }
    return files;
  }

  std::string pidFile() const { return dir_ / "tool.pid"; }
};

TEST_F(StoppedCompanions, AfterAKillTheNextRunFetchesOnlyTheFilesNotRecordedAndLosesNothing) {
  constexpr int kIssueCount = 150;
  server_.setIssues(test_support::sampleIssues(kIssueCount));
  for (const std::int64_t iid : {2, 77, 149}) {
    server_.setDiscussionPages(
        iid, {R"([{"id":"d)" + std::to_string(iid) +
              R"(","individual_note":true,"notes":[{"id":1,"body":"hi","system":false}]}])"});
  }
  signalAt(140, SIGKILL);
  EXPECT_EQ(syncNoting({"-comments"}).status, 128 + SIGKILL);
  const std::set<std::int64_t> done = test_support::completedIn(file("comments"));
  // Two whole batches at least were recorded before the 140th request.
  ASSERT_GE(done.size(), 128U);
  for (const std::int64_t iid : done)
    EXPECT_TRUE(exists(file("comments/" + std::to_string(iid) + ".json")));

  server_.clearScripts();
  server_.clearRequests();
  const ToolRun resumed = sync({"-comments"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  std::set<std::int64_t> left;
  for (std::int64_t iid = 1; iid <= kIssueCount; ++iid) {
    if (!done.contains(iid)) left.insert(iid);
  }
  EXPECT_EQ(discussionsAsked(), left);
  EXPECT_FALSE(exists(file("comments/.completed")));

  const std::string whole = dir_ / "whole";
  ASSERT_EQ(syncInto(whole, {"-comments"}).status, 0);
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(whole));
}

TEST_F(StoppedCompanions, ASignalStopsTheRunWithItsLineAndTheNextGoesOn) {
  constexpr int kIssueCount = 30;
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    std::filesystem::remove_all(dest());
    server_.clearScripts();
    server_.setIssues(test_support::sampleIssues(kIssueCount));
    ASSERT_EQ(sync().status, 0);
    const std::string state = readText(file(".sync-state.json"));

    server_.clearRequests();
    signalAt(10, c.signal);
    const ToolRun stopped = syncNoting({"-comments", "-events"});
    EXPECT_EQ(stopped.status, c.status) << stopped.err;
    static const std::regex kLine(
        R"(\nStopped: (\d+) of 30 issues' comments kept, (\d+) of 30 issues' events kept; )"
        R"(run again to go on\n$)");
    std::smatch line;
    ASSERT_TRUE(std::regex_search(stopped.out, line, kLine)) << stopped.out;
    const std::size_t comments = std::stoul(line[1]);
    EXPECT_EQ(comments, filesIn("comments"));
    EXPECT_EQ(std::stoul(line[2]), filesIn("events"));
    EXPECT_LT(comments, static_cast<std::size_t>(kIssueCount));
    EXPECT_EQ(readText(file(".sync-state.json")), state);
    EXPECT_FALSE(exists(file("comments/.window.json")));

    server_.clearScripts();
    server_.clearRequests();
    const ToolRun resumed = sync({"-comments", "-events"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(discussionsAsked().size(), kIssueCount - comments);
    EXPECT_EQ(filesIn("comments"), static_cast<std::size_t>(kIssueCount));
    EXPECT_EQ(filesIn("events"), static_cast<std::size_t>(kIssueCount));
  }
}

}  // namespace
