// open/ and closed/ on different file systems, as a user who keeps one on
// another disk through a link has them: an issue that changes state moves
// across as a copy put in place whole, then the removal of the old copy; a
// kill at any call of that leaves the issue whole in at least one of them,
// and the next run finishes the move.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "mirror_fixture.hpp"
#include "syscall_trace.hpp"

namespace {

using test_support::FakeIssue;
using test_support::MirrorTest;
using test_support::modeOf;
using test_support::readText;
using test_support::runTool;

namespace fs = std::filesystem;

// A directory on the file system of /dev/shm, removed at the end; none
// where that is the file system of `here`.
class OtherDiskDirectory {
 public:
  explicit OtherDiskDirectory(const std::string& here) {
    struct stat near {};
    struct stat far {};
    if (stat(here.c_str(), &near) != 0 || stat("/dev/shm", &far) != 0 ||
        near.st_dev == far.st_dev) {
      return;
    }
    std::string made = "/dev/shm/two-disks-test-XXXXXX";
    if (mkdtemp(made.data()) != nullptr) path_ = made;
  }
  ~OtherDiskDirectory() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  OtherDiskDirectory(const OtherDiskDirectory&) = delete;
  OtherDiskDirectory& operator=(const OtherDiskDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool holdsTemporaryNames(const std::string& directory) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

// Three issues, 3 closed; then 1 closes and 3 opens again.
std::vector<FakeIssue> issuesBefore() {
  return test_support::sampleIssues(3);
}
std::vector<FakeIssue> issuesAfter() {
  std::vector<FakeIssue> issues = issuesBefore();
  for (FakeIssue& issue : issues) {
    if (issue.iid == 2) continue;
    issue.state = issue.state == "opened" ? "closed" : "opened";
    issue.updatedAt = "2099-01-01T00:00:00Z";
  }
  return issues;
}

class TwoDisks : public MirrorTest {
 protected:
  // A mirror of issuesBefore(), its closed/ a link to `closed` where given,
  // and a server that now answers issuesAfter().
  void mirrorWithClosedAt(const std::string& closed = "") {
    fs::create_directories(dest());
    if (!closed.empty()) {
      fs::create_directories(closed);
      ASSERT_EQ(symlink(closed.c_str(), file("closed").c_str()), 0);
    }
    server_.setIssues(issuesBefore());
    ASSERT_EQ(sync().status, 0);
    chmod(file("open/1.json").c_str(), 0600);
    chmod(file("closed/3.json").c_str(), 0640);
    server_.setIssues(issuesAfter());
  }

  test_support::ToolRun traced(const std::vector<std::string>& wrapper) const {
    return runTool(
        {"--gitlab-url", server_.baseURL(), "-p", "group/project", dest()},
        {.set = {{"GITLAB_TOKEN", test_support::kTestToken}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .wrapper = wrapper});
  }

  // Each moved issue in its new directory only, with its new text and the
  // mode its old file had, and nothing left under a temporary name.
  void expectMoved() const {
    EXPECT_FALSE(test_support::exists(file("open/1.json")));
    EXPECT_FALSE(test_support::exists(file("closed/3.json")));
    EXPECT_NE(readText(file("closed/1.json")).find("\"state\": \"closed\""), std::string::npos);
    EXPECT_NE(readText(file("open/3.json")).find("\"state\": \"opened\""), std::string::npos);
    EXPECT_EQ(modeOf(file("closed/1.json")), 0600u);
    EXPECT_EQ(modeOf(file("open/3.json")), 0640u);
    EXPECT_FALSE(holdsTemporaryNames(file("open")));
    EXPECT_FALSE(holdsTemporaryNames(file("closed")));
  }
};

TEST_F(TwoDisks, IssuesThatChangeStateMoveAcrossAndKeepTheirMode) {
  const OtherDiskDirectory disk(dir_.path());
  if (disk.path().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  mirrorWithClosedAt(disk.path() + "/closed");

  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(run.out.rfind("Synced")),
            "Synced 2 issues (0 new, 2 updated, 2 moved), 3 total\n");
  expectMoved();
  const auto next = sync();
  EXPECT_EQ(next.status, 0) << next.err;
}

// Where no second file system is at hand, the kernel's refusal is made up:
// the rename that would move issue 1 fails as across file systems.
TEST_F(TwoDisks, ARenameRefusedAsCrossDeviceIsACopy) {
  mirrorWithClosedAt();
  const std::string start = dir_ / "start";
  fs::copy(dest(), start, fs::copy_options::recursive);
  const std::string trace = dir_ / "trace";
  ASSERT_EQ(traced(test_support::underStrace({"-o", trace, "-e", "trace=renameat"})).status, 0)
      << "strace must be able to trace the tool";
  int occurrence = 0;
  for (const auto& call : test_support::mainThreadCalls(readText(trace), {"renameat"})) {
    occurrence = call.occurrence;
    if (call.line.find(", \"1.json\", ") != std::string::npos) break;
  }
  fs::remove_all(dest());
  fs::copy(start, dest(), fs::copy_options::recursive);

  const auto run = traced(test_support::underStrace(
      {"-o", "/dev/null", "-e", "trace=renameat", "-e",
       "inject=renameat:error=EXDEV:when=" + std::to_string(occurrence)}));
  ASSERT_EQ(run.status, 0) << run.err;
  expectMoved();
}

// The calls that change the mirror, and the opens that show where a write
// begins.
const std::set<std::string> kMovingCalls = {"write",     "linkat", "renameat", "unlinkat",
                                            "fdatasync", "fsync",  "syncfs"};
const std::set<std::string> kTracedMovingCalls = {"write",  "linkat",    "renameat", "unlinkat",
                                                  "openat", "fdatasync", "fsync",    "syncfs"};

// Every changing call from the first that names the file of issue 1 or 3
// (or a temporary name of it) to the last: all of moving them and putting
// their new texts in place.
std::vector<test_support::TracedCall> movingCalls(
    const std::vector<test_support::TracedCall>& calls) {
  const auto names = [](const std::string& line) {
    for (const std::string name : {"1.json", "3.json"}) {
      if (line.find("\"" + name + "\"") != std::string::npos ||
          line.find("\"." + name + ".tmp-") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  std::size_t first = calls.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!names(calls[i].line)) continue;
    first = std::min(first, i);
    last = i;
  }
  std::vector<test_support::TracedCall> points;
  for (std::size_t i = first; i <= last && i < calls.size(); ++i) {
    if (kMovingCalls.contains(calls[i].name)) points.push_back(calls[i]);
  }
  return points;
}

// A kill at any call of moving an issue across leaves it whole, with its old
// text or its new, in one directory or, between the copy and the removal of
// the original, in both; the next run ends the move as a run never killed.
TEST_F(TwoDisks, AKillAtAnyCallOfAMoveAcrossLeavesTheIssueWholeAndTheNextRunEndsIt) {
  const OtherDiskDirectory disk(dir_.path());
  if (disk.path().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  mirrorWithClosedAt(disk.path() + "/reference");
  const std::map<std::string, std::string> old = {{"1.json", readText(file("open/1.json"))},
                                                  {"3.json", readText(file("closed/3.json"))}};
  const std::string trace = dir_ / "trace";
  ASSERT_EQ(traced(test_support::underStrace(
                       {"-o", trace, "-e", test_support::traceOf(kTracedMovingCalls)}))
                .status,
            0)
      << "strace must be able to trace the tool";
  const std::map<std::string, std::string> now = {{"1.json", readText(file("closed/1.json"))},
                                                  {"3.json", readText(file("open/3.json"))}};
  const auto points =
      movingCalls(test_support::mainThreadCalls(readText(trace), kTracedMovingCalls));
  ASSERT_GT(points.size(), 8u);

  int attempt = 0;
  for (const test_support::TracedCall& point : points) {
    SCOPED_TRACE(point.name + " #" + std::to_string(point.occurrence) + ": " + point.line);
    fs::remove_all(dest());
    mirrorWithClosedAt(disk.path() + "/" + std::to_string(++attempt));
    const auto killed = traced(test_support::killAt(point));
    ASSERT_EQ(killed.status, 128 + 9) << killed.err;
    for (const auto& [name, text] : old) {
      SCOPED_TRACE(name);
      std::size_t copies = 0;
      for (const std::string directory : {"open/", "closed/"}) {
        if (!test_support::exists(file(directory + name))) continue;
        ++copies;
        const std::string held = readText(file(directory + name));
        EXPECT_TRUE(held == text || held == now.at(name)) << directory << " holds neither text";
      }
      EXPECT_GE(copies, 1u);
    }
    ASSERT_EQ(sync().status, 0);
    expectMoved();
    EXPECT_EQ(readText(file("closed/1.json")), now.at("1.json"));
    EXPECT_EQ(readText(file("open/3.json")), now.at("3.json"));
  }
}

}  // namespace
