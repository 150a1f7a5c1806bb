// A file the run replaces keeps its name at every instant: a kill between
// any two system calls of the replace leaves its old content or its new,
// never no file.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "mirror_fixture.hpp"
#include "syscall_trace.hpp"

namespace {

using test_support::MirrorTest;
using test_support::readText;
using test_support::runTool;
using test_support::treeWithoutSyncTime;

namespace fs = std::filesystem;

const std::set<std::string> kReplacingCalls = {"write",     "linkat", "renameat", "unlinkat",
                                               "fdatasync", "fsync",  "syncfs"};

class Replacing : public MirrorTest {
 protected:
  // A run with -comments and -html into `destination`, under `wrapper`.
  test_support::ToolRun run(const std::string& destination,
                            const std::vector<std::string>& wrapper) const {
    return runTool(
        {"--gitlab-url", server_.baseURL(), "-p", "group/project", "-comments", "-html",
         destination},
        {.set = {{"GITLAB_TOKEN", test_support::kTestToken}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .wrapper = wrapper});
  }
};

// Every issue edited: the run replaces its file, its comments, its page and
// every bookkeeping file and index; it is killed at each of its changing
// calls in turn.
TEST_F(Replacing, AKillAtAnyCallLeavesEveryReplacedFileWithItsOldOrNewContent) {
  auto issues = test_support::sampleIssues(4);
  server_.setIssues(issues);
  const std::string start = dir_ / "start";
  ASSERT_EQ(syncInto(start, {"-comments", "-html"}).status, 0);
  for (auto& issue : issues) {
    issue.title += " (edited)";
    issue.updatedAt = "2099-01-01T00:00:00Z";
  }
  server_.setIssues(issues);
  const auto before = treeWithoutSyncTime(start);

  const std::string reference = dir_ / "reference";
  fs::copy(start, reference, fs::copy_options::recursive);
  const std::string trace = dir_ / "trace";
  ASSERT_EQ(run(reference, test_support::underStrace(
                               {"-o", trace, "-e", test_support::traceOf(kReplacingCalls)}))
                .status,
            0);
  const auto after = treeWithoutSyncTime(reference);
  const auto calls = test_support::mainThreadCalls(readText(trace), kReplacingCalls);
  ASSERT_GT(calls.size(), 30u);
  for (const test_support::TracedCall& call : calls) {
    SCOPED_TRACE(call.name + " #" + std::to_string(call.occurrence) + ": " + call.line);
    fs::remove_all(dest());
    fs::copy(start, dest(), fs::copy_options::recursive);
    const auto killed = run(dest(), test_support::killAt(call));
    ASSERT_EQ(killed.status, 128 + 9) << killed.err;
    const auto tree = treeWithoutSyncTime(dest());
    for (const auto& [path, text] : before) {
      const auto replaced = after.find(path);
      if (replaced == after.end()) continue;
      const auto found = tree.find(path);
      ASSERT_TRUE(found != tree.end()) << path << " is missing";
      EXPECT_TRUE(found->second == text || found->second == replaced->second)
          << path << " holds neither its old content nor its new";
    }
  }
}

}  // namespace
