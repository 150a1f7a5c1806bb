// A run killed with SIGKILL at any instant leaves only whole files behind,
// and the next run ends with exactly the tree of a run never interrupted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <functional>

#include "mirror_fixture.hpp"

namespace {

using test_support::MirrorTest;
using test_support::readTree;
using test_support::runTool;
using test_support::treeWithoutSyncTime;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts the tool and kills it with SIGKILL as soon as `due` answers true (it
// is asked again and again while the tool runs); true when the tool was still
// running then.
bool runAndKillWhen(const std::vector<std::string>& arguments, const std::function<bool()>& due) {
  std::vector<std::string> argv = {test_support::toolPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  std::string token = std::string("GITLAB_TOKEN=") + test_support::kTestToken;
  char* environment[] = {token.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  posix_spawn(&child, argv[0].c_str(), &actions, nullptr, pointers.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (due()) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return WIFSIGNALED(status);
    }
  }
  return false;
}

// True while the temporary file of a write of `target` stands in `directory`.
bool writing(const std::string& directory, const std::string& target) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    if (entry.path().filename().string().rfind("." + target + ".tmp-", 0) == 0) return true;
  }
  return false;
}

// Every ".json" file under `root` holds one whole JSON value.
void expectWholeJsonFiles(const std::string& root) {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(root, ignored)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.ends_with(".json")) continue;
    boost::json::error_code ec;
    boost::json::parse(test_support::readText(entry.path().string()), ec);
    EXPECT_FALSE(ec) << entry.path() << ": " << ec.message();
  }
}

class CrashConsistency : public MirrorTest {};

TEST_F(CrashConsistency, KillsAtManyInstantsNeverCorruptTheMirror) {
  server_.setIssues(test_support::sampleIssues(4000));
  const auto withDest = [&](const std::string& destination) {
    return std::vector<std::string>{"--gitlab-url", server_.baseURL(), "-p", "group/project",
                                    destination};
  };
  const test_support::ToolEnvironment environment{
      .set = {{"GITLAB_TOKEN", test_support::kTestToken}}};

  // An uninterrupted run, timed, as the reference.
  const std::string reference = dir_ / "reference";
  const auto started = Clock::now();
  ASSERT_EQ(runTool(withDest(reference), environment).status, 0);
  const auto duration = Clock::now() - started;

  // Instants spread over the fetch and the issue writes, then instants
  // inside each write of the issue index, the summary index and the state.
  std::vector<std::pair<std::string, std::function<bool()>>> instants;
  for (int percent = 5; percent <= 75; percent += 5) {
    auto deadline = std::make_shared<std::optional<Clock::time_point>>();
    instants.emplace_back("at " + std::to_string(percent) + "% of a run", [=] {
      if (!*deadline) *deadline = Clock::now() + duration * percent / 100;
      return Clock::now() >= **deadline;
    });
  }
  for (const std::string target : {"issues-index.json", "index.json", "sync-state.json"}) {
    const std::string name = target == "index.json" ? target : "." + target;
    for (int k = 0; k < 5; ++k) {
      instants.emplace_back("writing " + name, [this, name] { return writing(dest(), name); });
    }
  }

  int killedWhileRunning = 0;
  for (const auto& [when, due] : instants) {
    SCOPED_TRACE(when);
    if (runAndKillWhen(withDest(dest()), due)) ++killedWhileRunning;
    expectWholeJsonFiles(dest());
  }
  EXPECT_GE(killedWhileRunning, 25);
  RecordProperty("kills_while_running", killedWhileRunning);

  ASSERT_EQ(runTool(withDest(dest()), environment).status, 0);
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(reference));
}

}  // namespace
