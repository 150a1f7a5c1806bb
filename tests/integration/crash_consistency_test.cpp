// A run killed with SIGKILL at any instant leaves only whole files behind,
// every issue it found in exactly one of open/ and closed/ with its old text
// or its new one, and the next run ends with exactly the tree of a run never
// interrupted.
//
// The instants are exact: strace kills the tool as it enters the N-th call of
// one system call (a write, link, rename, unlink or flush), so every kill
// lands at a known point whatever the machine's speed. The points are taken
// from a traced reference run that starts from the same mirror.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "mirror_fixture.hpp"
#include "support/timestamp.hpp"
#include "syscall_trace.hpp"

namespace {

using test_support::FakeIssue;
using test_support::killAt;
using test_support::mainThreadCalls;
using test_support::MirrorTest;
using test_support::readText;
using test_support::runTool;
using test_support::ToolEnvironment;
using test_support::TracedCall;
using test_support::treeWithoutSyncTime;
using test_support::underStrace;

namespace fs = std::filesystem;

// The system calls by which the tool changes the mirror, and its output; all
// made by the main thread in an order that is the same in every run from the
// same start. (A second thread writes the contents of issue files ahead, with
// pwrite64, into files without names that only the main thread's link makes
// part of the mirror.) Files are also opened by other threads as the work
// falls, so an open is traced only to find where a write begins. strace
// counts calls per thread, and no other thread makes the calls that kill.
const std::set<std::string> kChangingCalls = {"write",     "linkat", "renameat", "unlinkat",
                                              "fdatasync", "fsync",  "syncfs"};
const std::set<std::string> kTracedCalls = {"write",  "linkat",    "renameat", "unlinkat",
                                            "openat", "fdatasync", "fsync",    "syncfs"};

// Every changing call from the first that names the file of issue `iid`
// (or its temporary name) to the last of those that follow it closely: all
// of storing that one issue, and not the merge request of the same number
// stored later in the run (the calls name files by directory and name).
std::vector<TracedCall> storingIssue(const std::vector<TracedCall>& calls, std::int64_t iid) {
  constexpr std::size_t kCloseCalls = 8;
  const std::string name = "\"" + std::to_string(iid) + ".json\"";
  const std::string temporary = "\"." + std::to_string(iid) + ".json";
  std::size_t first = calls.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].line.find(name) == std::string::npos &&
        calls[i].line.find(temporary) == std::string::npos) {
      continue;
    }
    if (first < calls.size() && i > last + kCloseCalls) break;
    first = std::min(first, i);
    last = i;
  }
  EXPECT_LT(first, calls.size()) << "issue " << iid << " is not stored in the trace";
  std::vector<TracedCall> points;
  for (std::size_t i = first; i <= last && first < calls.size(); ++i) {
    if (kChangingCalls.contains(calls[i].name)) points.push_back(calls[i]);
  }
  return points;
}

// Kill points spread over the whole run for each kind of call; every call
// of storing a moved issue, a replaced one and a new one; and every call
// inside the writes of the bookkeeping files `written`: from the opening of
// the new file to its link or rename into place.
std::vector<TracedCall> killPoints(const std::vector<TracedCall>& calls,
                                   const std::vector<std::string>& written, std::int64_t newIid) {
  std::map<std::string, std::vector<TracedCall>> byName;
  for (const TracedCall& call : calls) {
    if (kChangingCalls.contains(call.name)) byName[call.name].push_back(call);
  }
  std::vector<TracedCall> points;
  for (const auto& [name, ofName] : byName) {
    std::set<std::size_t> picks;
    for (std::size_t quarter = 0; quarter <= 4; ++quarter) {
      picks.insert(quarter * (ofName.size() - 1) / 4);
    }
    for (const std::size_t pick : picks) points.push_back(ofName[pick]);
  }
  // 10 moves from open/ to closed/, 15 from closed/ to open/, 11 is replaced
  // in open/, `newIid` is new.
  for (const std::int64_t iid : {std::int64_t{10}, std::int64_t{11}, std::int64_t{15}, newIid}) {
    const std::vector<TracedCall> storing = storingIssue(calls, iid);
    points.insert(points.end(), storing.begin(), storing.end());
  }
  for (const std::string& file : written) {
    std::size_t placed = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const bool placing = calls[i].name == "renameat" || calls[i].name == "linkat";
      if (placing && calls[i].line.find(file) != std::string::npos) placed = i;
    }
    EXPECT_LT(placed, calls.size()) << "no write of " << file << " in the trace";
    std::size_t opened = placed;
    while (opened > 0 && calls[opened].name != "openat") --opened;
    for (std::size_t i = opened; i <= placed && placed < calls.size(); ++i) {
      if (kChangingCalls.contains(calls[i].name)) points.push_back(calls[i]);
    }
  }
  return points;
}

// Every ".json" file under `root` holds one whole JSON value.
void expectWholeJsonFiles(const std::string& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.ends_with(".json")) continue;
    boost::json::error_code ec;
    boost::json::parse(readText(entry.path().string()), ec);
    EXPECT_FALSE(ec) << entry.path() << ": " << ec.message();
  }
}

// Every item of `before` is in exactly one of the `directories` of `tree`,
// with its text in `before` or in `after`.
void expectEveryItemOnceOldOrNew(const std::map<std::string, std::string>& tree,
                                 const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after,
                                 const std::vector<std::string>& directories) {
  const auto textOf = [&](const std::map<std::string, std::string>& files,
                          const std::string& name) {
    for (const std::string& directory : directories) {
      if (const auto found = files.find(directory + name); found != files.end()) {
        return found->second;
      }
    }
    return std::string();
  };
  for (const auto& [path, text] : before) {
    const std::string& file = path;
    const auto directory =
        std::find_if(directories.begin(), directories.end(),
                     [&](const std::string& prefix) { return file.starts_with(prefix); });
    if (directory == directories.end()) continue;
    const std::string name = path.substr(directory->size());
    std::size_t copies = 0;
    for (const std::string& prefix : directories) copies += tree.contains(prefix + name) ? 1U : 0U;
    EXPECT_EQ(copies, 1u) << path;
    const std::string now = textOf(tree, name);
    EXPECT_TRUE(now == text || now == textOf(after, name)) << path << " holds neither text";
  }
}

const std::vector<std::string> kIssueDirectories = {"open/", "closed/"};
const std::vector<std::string> kMergeRequestDirectories = {
    "merge_requests/open/", "merge_requests/merged/", "merge_requests/closed/"};

// Merge requests as changedIssues changes issues, every fourth merged.
std::vector<FakeIssue> asMergeRequests(std::vector<FakeIssue> items) {
  for (FakeIssue& item : items) {
    if (item.iid % 4 == 0 && item.state == "closed") item.state = "merged";
    item.json.clear();
  }
  return items;
}

class CrashConsistency : public MirrorTest {
 protected:
  std::vector<std::string> arguments(const std::string& destination) const {
    std::vector<std::string> all = {"--gitlab-url", server_.baseURL(), "-p", "group/project"};
    all.insert(all.end(), companions_.begin(), companions_.end());
    all.push_back(destination);
    return all;
  }

  // Runs the tool into a fresh copy of the starting mirror, under `wrapper`
  // (strace, or a kill).
  test_support::ToolRun runFromStart(const std::string& destination,
                                     const std::vector<std::string>& wrapper) const {
    fs::remove_all(destination);
    fs::copy(start(), destination, fs::copy_options::recursive);
    // LeakSanitizer cannot run under a tracer; in a sanitizer build the
    // traced runs go without it.
    return runTool(arguments(destination),
                   ToolEnvironment{.set = {{"GITLAB_TOKEN", test_support::kTestToken},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}},
                                   .wrapper = wrapper});
  }

  std::string start() const { return dir_ / "start"; }

  // Over a mirror of `items` issues (and as many merge requests with
  // -merge-requests).
  void killAtExactCalls(const std::vector<std::string>& options,
                        const std::vector<std::string>& written, std::size_t items = 600);

  std::vector<std::string> companions_ = {"-comments", "-events"};
};

// The mirror the killed runs start from, then a server where a fifth of the
// issues changed state, a tenth changed title, and a hundred are new: a run
// over it writes new files, replaces files, and moves files between open/
// and closed/. Half the changes fall inside the window the killed runs ask
// for (after the first run began, before they do), so that only a run that
// keeps its window until its files are written fetches them again.
std::vector<FakeIssue> changedIssues(std::vector<FakeIssue> issues) {
  const std::string inWindow = support::formatTimestamp(support::localNow());
  for (FakeIssue& issue : issues) {
    if (issue.iid % 10 == 1) {
      issue.title += " (edited)";
      issue.updatedAt = inWindow;
    }
    if (issue.iid % 5 != 0) continue;
    issue.state = issue.state == "opened" ? "closed" : "opened";
    issue.updatedAt = issue.iid % 10 == 0 ? inWindow : "2099-01-01T00:00:00Z";
  }
  for (FakeIssue& added : test_support::sampleIssues(static_cast<int>(issues.size()) + 100)) {
    if (added.iid <= static_cast<std::int64_t>(issues.size())) continue;
    added.updatedAt = "2099-01-01T00:00:00Z";
    issues.push_back(added);
  }
  return issues;
}

// Kills runs with `options` over a server where the mirror made with
// -comments has changed (changedIssues), at each point of killPoints (which
// kills inside the writes of the bookkeeping files `written`); each
// killed run is followed by a whole one that must end with the tree of a
// run never interrupted.
void CrashConsistency::killAtExactCalls(const std::vector<std::string>& options,
                                        const std::vector<std::string>& written,
                                        std::size_t items) {
  const bool mergeRequests =
      std::find(options.begin(), options.end(), "-merge-requests") != options.end();
  companions_ = {"-comments"};
  if (mergeRequests) companions_.emplace_back("-merge-requests");
  const auto earlier = test_support::sampleIssues(static_cast<int>(items));
  server_.setIssues(earlier);
  if (mergeRequests) server_.setMergeRequests(asMergeRequests(earlier));
  ASSERT_EQ(
      runTool(arguments(start()), {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}}).status, 0);
  server_.setIssues(changedIssues(earlier));
  if (mergeRequests) server_.setMergeRequests(asMergeRequests(changedIssues(earlier)));
  companions_ = options;

  const std::string reference = dir_ / "reference";
  const std::string trace = dir_ / "trace";
  ASSERT_EQ(
      runFromStart(reference, underStrace({"-o", trace, "-e", test_support::traceOf(kTracedCalls)}))
          .status,
      0)
      << "strace must be able to trace the tool";
  const std::vector<TracedCall> points = killPoints(mainThreadCalls(readText(trace), kTracedCalls),
                                                    written, static_cast<std::int64_t>(items) + 50);
  ASSERT_GT(points.size(), 25u);
  const auto before = test_support::readTree(start());
  const auto after = test_support::readTree(reference);
  const auto uninterrupted = treeWithoutSyncTime(reference);

  for (const TracedCall& point : points) {
    SCOPED_TRACE(point.name + " #" + std::to_string(point.occurrence) + ": " + point.line);
    const auto killed = runFromStart(dest(), killAt(point));
    ASSERT_EQ(killed.status, 128 + 9) << killed.err;
    expectWholeJsonFiles(dest());
    const auto tree = test_support::readTree(dest());
    expectEveryItemOnceOldOrNew(tree, before, after, kIssueDirectories);
    if (mergeRequests) expectEveryItemOnceOldOrNew(tree, before, after, kMergeRequestDirectories);
    ASSERT_EQ(sync(companions_).status, 0);
    EXPECT_EQ(treeWithoutSyncTime(dest()), uninterrupted);
  }
}

// -comments for its window; the next tests kill in its files.
TEST_F(CrashConsistency, KillsAtExactCallsNeverCorruptTheMirror) {
  killAtExactCalls({"-comments"}, {"/.issues-index.json\"", "/index.json\"", "/.window.json\"",
                                   "/.sync-state.json\""});
}

// The merge requests' files, index, summary and window, stored after the
// issues' in the same run.
TEST_F(CrashConsistency, KillsInsideMergeRequestRunsNeverCorruptTheMirror) {
  killAtExactCalls({"-merge-requests"},
                   {"/merge_requests/.index.json\"", "/merge_requests/index.json\"",
                    "/merge_requests/.window.json\"", "/.sync-state.json\""},
                   120);
}

// A run that switches every issue file to the other form, killed, leaves
// the next one to switch them all.
TEST_F(CrashConsistency, KillsWhileSwitchingToWholeFilesNeverCorruptTheMirror) {
  killAtExactCalls({"-all-fields"},
                   {"/.issues-index.json\"", "/index.json\"", "/.sync-state.json\""});
}

// Companion files and attached files are written by workers, four at a
// time, each counting its own calls: a kill at the K-th link of any thread,
// past the links the main thread makes before the companion step, lands in
// the middle of writing them (each worker writes a quarter of 1,500 files,
// far more than K).
TEST_F(CrashConsistency, KillsWhileCompanionFilesAreWrittenNeverCorruptTheMirror) {
  auto issues = test_support::sampleIssues(300);
  for (FakeIssue& issue : issues) issue.updatedAt = "2024-01-02T00:00:00Z";
  for (std::int64_t iid = 1; iid <= 300; iid += 7) {
    server_.setDiscussionPages(iid, {R"([{"id":"d","notes":[{"id":1,"body":"x"}]}])"});
    server_.setIssueListPages(iid, "resource_state_events", {R"([{"id":1,"state":"closed"}])"});
    server_.setIssueListPages(iid, "links", {R"([{"iid":1,"link_type":"blocks"}])"});
  }
  const std::string secret(32, 'a');
  for (FakeIssue& issue : issues) {
    const std::string name = std::to_string(issue.iid) + ".log";
    issue.description = "see /uploads/" + secret + "/" + name;
    server_.setUpload(secret, name, std::string(10000, 'x'));
  }
  server_.setIssues(issues);
  companions_ = {};
  ASSERT_EQ(
      runTool(arguments(start()), {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}}).status, 0);
  // The runs from here backfill every issue.
  companions_ = {"-comments", "-events", "-links", "-attachments"};

  const std::string reference = dir_ / "reference";
  const std::string trace = dir_ / "trace";
  // execve first, so that the trace begins with the main thread.
  ASSERT_EQ(runFromStart(reference, underStrace({"-o", trace, "-e", "trace=execve,linkat"})).status,
            0);
  const std::size_t mainLinks = mainThreadCalls(readText(trace), {"linkat"}).size();
  const auto uninterrupted = treeWithoutSyncTime(reference);
  for (const std::size_t k : {mainLinks + 1, mainLinks + 5, mainLinks + 40}) {
    SCOPED_TRACE("link #" + std::to_string(k));
    const auto killed =
        runFromStart(dest(), underStrace({"-o", "/dev/null", "-e", "trace=linkat", "-e",
                                          "inject=linkat:signal=KILL:when=" + std::to_string(k)}));
    ASSERT_EQ(killed.status, 128 + 9) << killed.err;
    expectWholeJsonFiles(dest());
    ASSERT_EQ(sync(companions_).status, 0);
    EXPECT_EQ(treeWithoutSyncTime(dest()), uninterrupted);
  }
}

// A first view writes its pages into a folder of its own and puts the
// folder in place once every page is in: a run killed just before leaves no
// page where the view keeps them, and the next run renders them all again,
// leaving no trace of the folder.
TEST_F(CrashConsistency, AKillBeforeTheFirstViewIsInPlaceLeavesTheNextRunToRenderItWhole) {
  server_.setIssues(test_support::sampleIssues(120));
  companions_ = {};
  ASSERT_EQ(
      runTool(arguments(start()), {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}}).status, 0);
  companions_ = {"-html"};

  const std::string reference = dir_ / "reference";
  const std::string trace = dir_ / "trace";
  ASSERT_EQ(
      runFromStart(reference, underStrace({"-o", trace, "-e", "trace=execve,renameat"})).status, 0);
  std::vector<TracedCall> placing;
  for (const TracedCall& call : mainThreadCalls(readText(trace), {"renameat"})) {
    if (call.line.find("\".issues.tmp-") != std::string::npos) placing.push_back(call);
  }
  ASSERT_EQ(placing.size(), 1u) << "the pages are not put in place as one folder";
  const auto killed = runFromStart(dest(), killAt(placing.front()));
  ASSERT_EQ(killed.status, 128 + 9) << killed.err;
  EXPECT_TRUE(fs::is_empty(dest() + "/html/issues"));
  ASSERT_EQ(sync(companions_).status, 0);
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(reference));
}

}  // namespace
