// -history: every version of the mirror's kept files in DEST/.history, read
// back with the real git: one commit per run that changed a file, its tree
// the kept files on the disk byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_group.hpp"
#include "mirror_fixture.hpp"
#include "support/timestamp.hpp"
#include "syscall_trace.hpp"

namespace {

using test_support::FakeIssue;
using test_support::MirrorTest;
using test_support::readText;
using test_support::readTree;

namespace fs = std::filesystem;

struct GitRun {
  int status = -1;
  std::string out;
};

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The real git on the repository `gitDir`, without the user's configuration.
GitRun git(const std::string& gitDir, const std::vector<std::string>& arguments) {
  std::string command =
      "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git --git-dir=" + shellQuoted(gitDir);
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  command += " 2>&1";
  GitRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The files of `root` the history keeps: all but the view, the uploads,
// the windows, the sync state, and the history itself.
std::map<std::string, std::string> keptFiles(const std::string& root) {
  std::map<std::string, std::string> kept;
  for (auto& [path, content] : readTree(root)) {
    if (path.starts_with("html/") || path.starts_with("uploads/") ||
        path.starts_with(".history/") || path == ".sync-state.json" ||
        path.ends_with("/.window.json")) {
      continue;
    }
    kept.emplace(path, content);
  }
  return kept;
}

// The paths whose content differs between `a` and `b`, or that only one has.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> paths;
  for (const auto& [path, content] : a) {
    if (const auto other = b.find(path); other == b.end() || other->second != content) {
      paths.push_back(path);
    }
  }
  for (const auto& [path, content] : b) {
    if (!a.contains(path)) paths.push_back(path);
  }
  return paths;
}

class History : public MirrorTest {
 protected:
  std::string history() const { return file(".history"); }
  // A run with -history and `extra`, which must succeed.
  void syncHistory(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = {"-history"};
    options.insert(options.end(), extra.begin(), extra.end());
    const auto run = sync(options);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  GitRun inHistory(const std::vector<std::string>& arguments) const {
    return git(history(), arguments);
  }
  std::vector<std::string> subjects() const {
    std::vector<std::string> lines;
    std::string text = inHistory({"log", "--format=%s", "main"}).out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  // The message of main's last commit.
  std::string lastMessage() const { return inHistory({"log", "-1", "--format=%B", "main"}).out; }

  // HEAD's tree is the kept files on the disk, byte for byte, and the
  // repository is sound.
  void expectHeadIsDisk(const std::string& root) const {
    const std::string checkout = dir_ / "checkout";
    fs::remove_all(checkout);
    const GitRun archived =
        git(root + "/.history", {"archive", "--format=tar", "-o", checkout + ".tar", "main"});
    ASSERT_EQ(archived.status, 0) << archived.out;
    fs::create_directories(checkout);
    ASSERT_EQ(
        std::system(
            ("tar -xf " + shellQuoted(checkout + ".tar") + " -C " + shellQuoted(checkout)).c_str()),
        0);
    EXPECT_EQ(differences(readTree(checkout), keptFiles(root)), std::vector<std::string>());
    const GitRun checked = git(root + "/.history", {"fsck", "--strict", "--no-dangling"});
    EXPECT_EQ(checked.status, 0) << checked.out;
  }
};

TEST_F(History, EveryVersionOfAnEditedDescriptionIsKept) {
  auto issues = test_support::sampleIssues(3);
  server_.setIssues(issues);
  syncHistory();
  for (const std::string edit : {"first edit", "second edit"}) {
    issues[0].description = edit;
    issues[0].updatedAt = edit == "first edit" ? "2099-01-01T00:00:00Z" : "2099-02-01T00:00:00Z";
    server_.setIssues(issues);
    syncHistory();
  }
  const std::string versions = inHistory({"log", "-p", "--", "open/1.json"}).out;
  for (const std::string description : {"Steps:", "first edit", "second edit"}) {
    EXPECT_NE(versions.find(description), std::string::npos) << description;
  }
  EXPECT_EQ(subjects().size(), 3u) << inHistory({"log", "--stat", "main"}).out;
  expectHeadIsDisk(dest());
}

// The commit of a run: the summary line, then a line per changed item;
// a moved issue a rename; dated as the sync state, by the tool's name
// unless the history's own configuration says otherwise.
TEST_F(History, ACommitNamesEachChangedItemAndMovedIssuesAreRenames) {
  auto issues = test_support::sampleIssues(4);
  server_.setIssues(issues);
  syncHistory();
  ASSERT_EQ(inHistory({"config", "user.name", "Backup Robot"}).status, 0);
  issues[1].state = "closed";
  issues[0].title = "retitled";
  for (FakeIssue* changed : {&issues[0], &issues[1]}) changed->updatedAt = "2099-01-01T00:00:00Z";
  issues.push_back(test_support::sampleIssues(5).back());
  issues.back().updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  syncHistory();

  EXPECT_EQ(lastMessage(),
            "Synced 3 issues (1 new, 2 updated, 1 moved), 5 total\n\n"
            "issue 1: updated\nissue 2: moved to closed\nissue 5: new\n\n");
  EXPECT_NE(inHistory({"show", "-M", "--name-status", "--format=", "main"})
                .out.find("\topen/2.json\tclosed/2.json\n"),
            std::string::npos)
      << inHistory({"show", "-M", "--name-status", "--format=", "main"}).out;
  EXPECT_EQ(inHistory({"log", "-1", "--format=%an <%ae>|%cn <%ce>", "main"}).out,
            "Backup Robot <issue-mirror@localhost>|Backup Robot <issue-mirror@localhost>\n");
  EXPECT_EQ(inHistory({"log", "-1", "--format=%an <%ae>", "main~1"}).out,
            "issue-mirror <issue-mirror@localhost>\n");
  const std::string state = readText(file(".sync-state.json"));
  const std::size_t at = state.find('"', state.find("\"last_sync\": ") + 12) + 1;
  const auto lastSync = support::parseTimestamp(state.substr(at, state.find('"', at) - at));
  ASSERT_TRUE(lastSync.ok());
  EXPECT_EQ(inHistory({"log", "-1", "--format=%at|%ct", "main"}).out,
            std::to_string(lastSync.value().unixSeconds) + "|" +
                std::to_string(lastSync.value().unixSeconds) + "\n");
  expectHeadIsDisk(dest());
}

// A first run writes one pack, not an object per file; a run that changes
// nothing makes no commit.
TEST_F(History, ARunThatChangesNothingMakesNoCommit) {
  server_.setIssues(test_support::sampleIssues(150));
  syncHistory({"-comments"});
  // Nothing is left loose: the contents are in a pack, the commit and its
  // trees in another.
  EXPECT_NE(inHistory({"count-objects", "-v"}).out.find("count: 0\n"), std::string::npos)
      << inHistory({"count-objects", "-v"}).out;
  const std::string head = inHistory({"rev-parse", "main"}).out;
  syncHistory({"-comments"});
  syncHistory({"-comments", "-html"});
  EXPECT_EQ(inHistory({"rev-parse", "main"}).out, head);
  EXPECT_EQ(subjects().size(), 1u);
  expectHeadIsDisk(dest());
}

// Small runs write their objects into one pack with those since the
// first run, whose pack is kept: each new version of index.json (and of
// the trees) is a delta of the one before, and nothing is left loose.
TEST_F(History, EachVersionOfTheIndexAfterTheFirstRunIsADeltaInOnePack) {
  auto issues = test_support::sampleIssues(40);
  server_.setIssues(issues);
  syncHistory();
  for (std::size_t edit = 1; edit <= 3; ++edit) {
    issues[edit].title += " (edited)";
    issues[edit].updatedAt = "2099-01-0" + std::to_string(edit) + "T00:00:00Z";
    server_.setIssues(issues);
    syncHistory();
    EXPECT_NE(inHistory({"count-objects", "-v"}).out.find("count: 0\n"), std::string::npos)
        << inHistory({"count-objects", "-v"}).out;
  }
  std::vector<std::string> open;
  for (const auto& entry : fs::directory_iterator(history() + "/objects/pack")) {
    const std::string path = entry.path();
    if (path.ends_with(".idx") && !fs::exists(path.substr(0, path.size() - 4) + ".keep")) {
      open.push_back(path);
    }
  }
  ASSERT_EQ(open.size(), 1u);
  const std::string packed = inHistory({"verify-pack", "-v", open[0]}).out;
  std::size_t deltas = 0;
  const std::string commits = inHistory({"rev-list", "main"}).out;
  for (std::size_t at = 0; at < commits.size(); at = commits.find('\n', at) + 1) {
    const std::string commit = commits.substr(at, 40);
    const std::string blob = inHistory({"rev-parse", commit + ":index.json"}).out.substr(0, 40);
    const std::size_t line = packed.find(blob + " blob ");
    ASSERT_NE(line, std::string::npos) << commit;
    // "<id> blob <size> <packed> <offset>", and "<depth> <base>" for a delta.
    std::istringstream fields(packed.substr(line, packed.find('\n', line) - line));
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    if (words.size() == 7) ++deltas;
  }
  EXPECT_EQ(deltas, 3u) << packed;
  expectHeadIsDisk(dest());
}

// A run without -history, and files changed in a state's directory by
// hand, are in no -history run's record: the next -history run finds them
// all the same, though it fetches nothing.
TEST_F(History, WhatARunWithoutHistoryChangedIsRecordedByTheNextRunWithIt) {
  struct Case {
    std::string name;
    std::function<void(std::vector<FakeIssue>&)> between;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"a run without -history",
       [this](std::vector<FakeIssue>& issues) {
         issues[0].description = "edited in between";
         issues[0].updatedAt = "2099-01-01T00:00:00Z";
         server_.setIssues(issues);
         ASSERT_EQ(sync().status, 0);
       },
       "issue 1: updated\n"},
      {"a file placed by hand",
       [this](std::vector<FakeIssue>&) { test_support::writeText(file("open/9.json"), "{}\n"); },
       "issue 9: new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest());
    auto issues = test_support::sampleIssues(3);
    server_.setIssues(issues);
    syncHistory();
    c.between(issues);
    syncHistory();
    EXPECT_EQ(subjects().size(), 2u);
    EXPECT_NE(lastMessage().find("\n\n" + c.lines), std::string::npos) << lastMessage();
    expectHeadIsDisk(dest());
  }
}

TEST_F(History, ACommentDeletedOnTheServerIsKeptInTheHistory) {
  auto issues = test_support::sampleIssues(2);
  server_.setIssues(issues);
  server_.setDiscussionPages(
      1, {R"([{"id":"d1","individual_note":true,"notes":[{"id":7,"body":"a remark to keep"}]}])"});
  syncHistory({"-comments"});
  server_.setDiscussionPages(1, {"[]"});
  issues[0].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  syncHistory({"-comments"});

  EXPECT_EQ(readText(file("comments/1.json")).find("a remark to keep"), std::string::npos);
  EXPECT_NE(inHistory({"show", "main~1:comments/1.json"}).out.find("a remark to keep"),
            std::string::npos);
  EXPECT_EQ(lastMessage(),
            "Synced 1 issues (0 new, 1 updated, 0 moved), 2 total\n\n"
            "issue 1: updated\n\n");
  expectHeadIsDisk(dest());
}

// A sweep's record of deleted items is kept, and each commit names the
// items that entered or left it.
TEST_F(History, ASweepsRecordIsKeptAndItsCommitsNameTheItemsThatLeftAndReturned) {
  const auto issues = test_support::sampleIssues(4);
  server_.setIssues(issues);
  syncHistory();
  server_.setIssues({issues[0], issues[1], issues[3]});
  syncHistory({"-sweep"});

  EXPECT_NE(lastMessage().find("\n\nissue 3: no longer on the server\n"), std::string::npos)
      << lastMessage();
  EXPECT_NE(inHistory({"ls-tree", "--name-only", "main"}).out.find("\ndeleted.json\n"),
            std::string::npos);
  expectHeadIsDisk(dest());

  server_.setIssues(issues);
  syncHistory({"-sweep"});
  EXPECT_NE(lastMessage().find("\n\nissue 3: listed again\n"), std::string::npos) << lastMessage();
  EXPECT_EQ(inHistory({"ls-tree", "--name-only", "main"}).out.find("deleted.json"),
            std::string::npos);
  EXPECT_EQ(subjects().size(), 3u);
  expectHeadIsDisk(dest());
}

// Before anything changes: a history the tool did not make stays as it is,
// and so does the mirror.
TEST_F(History, AHistoryTheToolDidNotMakeIsRefused) {
  server_.setIssues(test_support::sampleIssues(2));
  const struct {
    const char* what;
    std::string (*make)(const std::string& path);
  } cases[] = {
      {"a file",
       [](const std::string& path) {
         test_support::writeText(path, "notes");
         return std::string();
       }},
      {"a folder",
       [](const std::string& path) {
         fs::create_directories(path + "/objects");
         return std::string();
       }},
      {"a repository of the user's",
       [](const std::string& path) {
         return git(path, {"init", "--bare", "--quiet", path}).out;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    fs::create_directories(dest());
    EXPECT_EQ(c.make(history()), "");
    const auto before = readTree(dest());
    const auto run = sync({"-history"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: " + history() +
                           " is there and is not a history made by issue-mirror; move it away "
                           "to keep a history here\n");
    EXPECT_EQ(readTree(dest()), before);
    EXPECT_TRUE(server_.requests().empty());
  }
}

// -offline -history records what was changed by hand; without -history a
// run leaves the history alone.
TEST_F(History, AnOfflineRunRecordsFilesChangedOutsideARun) {
  server_.setIssues(test_support::sampleIssues(3));
  syncHistory();
  test_support::writeText(file("open/1.json"), "{\"edited\": \"by hand\"}\n");
  fs::remove(file("closed/3.json"));
  ASSERT_EQ(sync({"-offline"}).status, 0);
  EXPECT_EQ(subjects().size(), 1u);
  const auto offline = test_support::runTool({"-offline", "-history", dest()});
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_EQ(lastMessage(),
            "Recorded files changed outside a run\n\nissue 1: updated\nissue 3: removed\n\n");
  expectHeadIsDisk(dest());
}

// Enough items that the message counts the last of them.
TEST_F(History, AMessageNamesAThousandItemsAndCountsTheRest) {
  server_.setIssues(test_support::sampleIssues(1003));
  syncHistory();
  const std::string message = lastMessage();
  EXPECT_NE(message.find("\nissue 1000: new\nand 3 more\n"), std::string::npos);
  EXPECT_EQ(message.find("issue 1001"), std::string::npos);
}

// Enough files that their contents are shared out among several writers,
// each with a pack of its own: the commit holds every one of them, and the
// next run's commit, packed with the copies of the first's index and
// trees, is read from both.
TEST_F(History, AFirstRunOfManyFilesCommitsEveryOne) {
  auto issues = test_support::sampleIssues(2100);
  server_.setIssues(issues);
  syncHistory();
  expectHeadIsDisk(dest());
  issues[7].title += " (edited)";
  issues[7].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  syncHistory();
  expectHeadIsDisk(dest());
  EXPECT_EQ(subjects().size(), 2u);
}

// Kills of the run, and of the git commands under it, at exact calls: the
// tool as it writes its state (before the commit), as it streams the
// contents, and as it keeps the stamps and leaves its mark (after the
// commit) and as it takes away the packs it replaced; git as it writes the
// contents' pack and puts it in place, updates the index, writes a tree
// and the commit, moves main, packs what came since the first run and
// takes away the loose objects it packed. After
// each, the repository is sound, and the next run's commit brings main to
// the files on the disk.
class HistoryKills : public History {
 protected:
  std::string start() const { return dir_ / "start"; }
  std::vector<std::string> arguments(const std::string& destination) const {
    return {"--gitlab-url", server_.baseURL(), "-p",       "group/project",
            "-comments",    "-history",        destination};
  }
  // A run from a copy of the starting mirror, the tool under `toolWrapper`
  // where given, the git command `command` under `gitWrapper` where given.
  test_support::ToolRun runFromStart(const std::string& destination,
                                     const std::vector<std::string>& toolWrapper,
                                     const std::string& command = "",
                                     const std::vector<std::string>& gitWrapper = {}) const {
    fs::remove_all(destination);
    fs::copy(start(), destination, fs::copy_options::recursive);
    const std::string wrappers = dir_ / "wrappers";
    fs::create_directories(wrappers);
    std::string wrapped;
    for (const std::string& word : gitWrapper) wrapped += shellQuoted(word) + " ";
    test_support::writeText(wrappers + "/git",
                            "#!/bin/sh\nPATH=${PATH#*:}\n"
                            "case \" $* \" in *\" " +
                                command + " \"*) " +
                                (gitWrapper.empty() ? ":" : "exec " + wrapped + "git \"$@\"") +
                                ";; esac\nexec git \"$@\"\n");
    fs::permissions(wrappers + "/git", fs::perms::owner_all);
    test_support::ToolEnvironment environment{
        .set = {{"GITLAB_TOKEN", test_support::kTestToken},
                {"PATH", wrappers + ":" + std::getenv("PATH")},
                {"ASAN_OPTIONS", "detect_leaks=0"}}};
    environment.wrapper = toolWrapper;
    return test_support::runTool(arguments(destination), environment);
  }
  // The main thread's calls named in `names` in a run from the start, never
  // killed, into `reference`.
  std::vector<test_support::TracedCall> tracedRun(const std::string& reference,
                                                  const std::set<std::string>& names) const {
    const std::string trace = dir_ / "trace";
    const test_support::ToolRun run = runFromStart(
        reference, test_support::underStrace({"-o", trace, "-e", test_support::traceOf(names)}));
    EXPECT_EQ(run.status, 0) << run.err;
    return test_support::mainThreadCalls(readText(trace), names);
  }
  std::vector<std::string> packFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(history() + "/objects/pack")) return names;
    for (const auto& entry : fs::directory_iterator(history() + "/objects/pack")) {
      names.push_back(entry.path().filename());
    }
    return names;
  }
  // After `killed`, the repository is sound and the next run brings main to
  // the files on the disk, those of the run `reference` that was not killed.
  void expectSoundAndConverging(const test_support::ToolRun& killed, const std::string& reference) {
    EXPECT_NE(killed.status, 0);
    if (fs::exists(history())) {
      const GitRun checked = inHistory({"fsck", "--strict", "--no-dangling"});
      EXPECT_EQ(checked.status, 0) << checked.out;
    }
    syncHistory({"-comments"});
    expectHeadIsDisk(dest());
    EXPECT_EQ(differences(keptFiles(dest()), keptFiles(reference)), std::vector<std::string>());
  }
};

TEST_F(HistoryKills, AKillAtAnyPointLeavesASoundHistoryThatTheNextRunBringsToTheDisk) {
  auto issues = test_support::sampleIssues(60);
  server_.setIssues(issues);
  for (std::int64_t iid = 1; iid <= 60; iid += 4) {
    server_.setDiscussionPages(iid, {R"([{"id":"d","notes":[{"id":1,"body":"x"}]}])"});
  }
  ASSERT_EQ(test_support::runTool(arguments(start()),
                                  {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}})
                .status,
            0);
  for (FakeIssue& issue : issues) {
    if (issue.iid % 5 == 0) issue.state = issue.state == "opened" ? "closed" : "opened";
    if (issue.iid % 3 == 0) issue.title += " (edited)";
    if (issue.iid % 5 == 0 || issue.iid % 3 == 0) issue.updatedAt = "2099-01-01T00:00:00Z";
  }
  server_.setIssues(issues);

  const std::string reference = dir_ / "reference";
  std::vector<test_support::TracedCall> toolPoints;
  std::size_t sends = 0;
  for (const auto& call :
       tracedRun(reference, {"execve", "linkat", "renameat", "sendto", "unlink"})) {
    if (call.line.find(".sync-state.json") != std::string::npos ||
        call.line.find("issue-mirror-stamps") != std::string::npos ||
        call.line.find("issue-mirror-clean") != std::string::npos ||
        (call.name == "unlink" && call.line.find("objects/pack/pack-") != std::string::npos)) {
      toolPoints.push_back(call);
    }
    if (call.name == "sendto") ++sends;
  }
  ASSERT_GE(sends, 3u);
  for (const std::size_t send : {std::size_t{1}, sends / 2, sends}) {
    toolPoints.push_back({"sendto", static_cast<int>(send), "send #" + std::to_string(send)});
  }
  // The contents' pack, the index, a tree, the commit, main, the pack of
  // everything since the first run and the loose objects it holds.
  const std::vector<test_support::TracedCall> gitPoints = {
      {"write", 1, "fast-import"},   {"link", 1, "fast-import"},   {"link", 2, "fast-import"},
      {"rename", 1, "update-index"}, {"link", 1, "write-tree"},    {"link", 1, "commit-tree"},
      {"rename", 1, "update-ref"},   {"write", 1, "pack-objects"}, {"rename", 1, "pack-objects"},
      {"rename", 2, "pack-objects"}, {"unlink", 1, "prune-packed"}};

  const auto afterKill = [&](const test_support::ToolRun& killed) {
    expectSoundAndConverging(killed, reference);
  };
  for (const auto& point : toolPoints) {
    SCOPED_TRACE("tool at " + point.name + " #" + std::to_string(point.occurrence) + ": " +
                 point.line);
    afterKill(runFromStart(dest(), test_support::killAt(point)));
  }
  for (const auto& point : gitPoints) {
    SCOPED_TRACE("git " + point.line + " at " + point.name + " #" +
                 std::to_string(point.occurrence));
    afterKill(runFromStart(dest(), {}, point.line, test_support::killAt(point)));
  }
}

// A first run of many files writes its contents' packs itself: killed as
// it makes a pack under its temporary name, renames it into place and
// puts its index beside it, the history is sound, the next run commits
// every file, and what the kill left is taken away.
TEST_F(HistoryKills, AKillAsTheToolWritesItsOwnPackLeavesASoundHistory) {
  server_.setIssues(test_support::sampleIssues(2100));
  fs::create_directories(start());
  const std::string reference = dir_ / "reference";
  std::vector<test_support::TracedCall> points;
  std::size_t packsOnDisk = 0;
  for (const auto& call :
       tracedRun(reference, {"openat", "rename", "renameat", "renameat2", "linkat", "fdatasync"})) {
    const bool temporary = call.line.find("objects/pack/.pack.tmp-") != std::string::npos;
    if (call.name == "fdatasync") {
      packsOnDisk += temporary ? 1 : 0;
      continue;
    }
    // A pack's name says it is whole only once it is on the disk.
    if (temporary && call.name.starts_with("rename")) {
      EXPECT_GT(packsOnDisk, 0u) << call.line;
    }
    if (temporary ||
        (call.name != "openat" && call.line.find("objects/pack/pack-") != std::string::npos &&
         call.line.find(".idx") != std::string::npos)) {
      points.push_back(call);
    }
  }
  // Its creation, its rename, its index's placing.
  ASSERT_GE(points.size(), 3u);
  for (const auto& point : points) {
    SCOPED_TRACE("tool at " + point.name + " #" + std::to_string(point.occurrence) + ": " +
                 point.line);
    const auto killed = runFromStart(dest(), test_support::killAt(point));
    // git ignores an index without its pack; the next run could not tell
    // it from one of its own.
    for (const std::string& name : packFiles()) {
      if (!name.ends_with(".idx")) continue;
      EXPECT_TRUE(
          fs::exists(history() + "/objects/pack/" + name.substr(0, name.size() - 4) + ".pack"))
          << name;
    }
    expectSoundAndConverging(killed, reference);
    for (const std::string& name : packFiles()) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

TEST(GroupHistory, EachProjectKeepsItsOwnHistory) {
  test_support::FakeGroup group;
  group.addProject({.id = 11, .path = "acme/site"}).setIssues(test_support::sampleIssues(2));
  group.addProject({.id = 12, .path = "acme/cli"}).setIssues(test_support::sampleIssues(1));
  test_support::TempDir dir;
  const std::string dest = dir / "dest";
  const auto run =
      test_support::runTool({"--gitlab-url", group.baseURL(), "-group", "acme", "-history", dest},
                            {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dest + "/.history"));
  for (const auto& [project, issues] : {std::pair{"acme/site", "2"}, {"acme/cli", "1"}}) {
    const GitRun files =
        git(dest + "/" + project + "/.history", {"ls-tree", "--name-only", "main", "open/"});
    EXPECT_EQ(files.out,
              std::string(issues) == "2" ? "open/1.json\nopen/2.json\n" : "open/1.json\n")
        << project;
  }
}

}  // namespace
