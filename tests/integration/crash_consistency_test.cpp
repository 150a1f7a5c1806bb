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
#include <thread>

#include "mirror_fixture.hpp"

namespace {

using test_support::MirrorTest;
using test_support::readTree;
using test_support::runTool;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> treeWithoutSyncTime(const std::string& root) {
  auto tree = readTree(root);
  if (auto state = tree.find(".sync-state.json"); state != tree.end()) {
    const std::size_t start = state->second.find("\"last_sync\"");
    state->second.erase(start, state->second.find('\n', start) - start);
  }
  return tree;
}

// Starts the tool and kills it with SIGKILL after `delay`; true when it was
// still running then.
bool runAndKill(const std::vector<std::string>& arguments, std::chrono::microseconds delay) {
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
  std::this_thread::sleep_for(delay);
  const bool running = kill(child, SIGKILL) == 0;
  int status = 0;
  waitpid(child, &status, 0);
  return running && WIFSIGNALED(status);
}

// Every ".json" file under `root` holds one whole JSON value.
void expectWholeJsonFiles(const std::string& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.size() < 5 || name.substr(name.size() - 5) != ".json")
      continue;
    boost::json::error_code ec;
    boost::json::parse(test_support::readText(entry.path().string()), ec);
    EXPECT_FALSE(ec) << entry.path() << ": " << ec.message();
  }
}

class CrashConsistency : public MirrorTest {};

TEST_F(CrashConsistency, KillsAtManyInstantsNeverCorruptTheMirror) {
  auto issues = test_support::sampleIssues(4000);
  server_.setIssues(issues);
  const std::vector<std::string> common = {"--gitlab-url", server_.baseURL(), "-p",
                                           "group/project"};
  const auto withDest = [&](const std::string& destination) {
    auto arguments = common;
    arguments.push_back(destination);
    return arguments;
  };

  // An uninterrupted first run, timed, as the reference.
  const std::string reference = dir_ / "reference";
  const auto started = Clock::now();
  ASSERT_EQ(
      runTool(withDest(reference), {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}}).status,
      0);
  const auto duration =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);

  // Kill instants spread over the whole run, the later half (issue writes,
  // index, summary) more densely.
  constexpr int kKills = 30;
  int killedWhileRunning = 0;
  for (int k = 1; k <= kKills; ++k) {
    const double fraction = k <= 10 ? k / 20.0 : 0.5 + (k - 10) / 40.0;
    if (runAndKill(withDest(dest()),
                   std::chrono::microseconds(static_cast<long>(duration.count() * fraction)))) {
      ++killedWhileRunning;
    }
    expectWholeJsonFiles(dest());
  }
  EXPECT_GE(killedWhileRunning, 20);

  ASSERT_EQ(runTool(withDest(dest()), {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}}).status,
            0);
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(reference));
}

}  // namespace
