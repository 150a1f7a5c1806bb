// -history: every version of the mirror's kept files in DEST/.history, read
// back with the real git: one commit per run that changed a file, its tree
// the kept files on the disk byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_group.hpp"
#include "mirror_fixture.hpp"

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
  std::string command = "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git --git-dir=" +
                        shellQuoted(gitDir);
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

  // HEAD's tree is the kept files on the disk, byte for byte, and the
  // repository is sound.
  void expectHeadIsDisk(const std::string& root) const {
    const std::string checkout = dir_ / "checkout";
    fs::remove_all(checkout);
    const GitRun cloned = git(root + "/.history", {"worktree", "list"});
    ASSERT_EQ(cloned.status, 0) << cloned.out;
    const GitRun archived =
        git(root + "/.history", {"archive", "--format=tar", "-o", checkout + ".tar", "main"});
    ASSERT_EQ(archived.status, 0) << archived.out;
    fs::create_directories(checkout);
    ASSERT_EQ(std::system(("tar -xf " + shellQuoted(checkout + ".tar") + " -C " +
                           shellQuoted(checkout))
                              .c_str()),
              0);
    EXPECT_EQ(readTree(checkout), keptFiles(root));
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

}  // namespace
