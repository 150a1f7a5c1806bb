#include "tool_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "fake_gitlab.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace test_support {
namespace {

std::vector<std::string> childEnvironment(const ToolEnvironment& environment) {
  static const std::set<std::string> kCleared = {
      "GITLAB_TOKEN",  "GITLAB_TOKEN_FILE", "http_proxy",    "https_proxy", "HTTP_PROXY",
      "HTTPS_PROXY",   "ALL_PROXY",         "all_proxy",     "no_proxy",    "NO_PROXY",
      "SSL_CERT_FILE", "SSL_CERT_DIR",      "CURL_CA_BUNDLE"};
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = kCleared.count(name) > 0;
    for (const auto& [setName, value] : environment.set) replaced = replaced || setName == name;
    if (!replaced) variables.push_back(text);
  }
  for (const auto& [name, value] : environment.set) variables.push_back(name + "=" + value);
  return variables;
}

// Reads both pipes to their ends without letting either fill up.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    // A failed poll, such as one interrupted by a signal, is simply tried again.
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up must reach read, whose 0 is what ends this
      // pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::string toolPath() {
  return ISSUE_MIRROR_BINARY;
}

std::string fixture(const std::string& name) {
  return readText(std::string(ISSUE_MIRROR_FIXTURES) + "/" + name);
}

ToolRun runTool(const std::vector<std::string>& arguments, const ToolEnvironment& environment) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // The closes come after the dup2 actions, which still need the write ends; the child keeps just
  // the copies on 1 and 2.
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  if (!environment.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, environment.workingDirectory.c_str());
  }
  std::vector<std::string> argv = environment.wrapper;
  // A wrapper is always followed by the binary's real path: {sh, -c, script} with {-h} gives sh -c
  // script <path> -h, so "$0" is the binary. Without one, `program` changes argv[0] but not the
  // file that is run.
  argv.push_back(environment.program.empty() || !environment.wrapper.empty() ? toolPath()
                                                                             : environment.program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  // These pointers lead into the strings of argv, which must not change or go away before the
  // spawn.
  for (std::string& argument : argv) argvPointers.push_back(argument.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> variables = childEnvironment(environment);
  std::vector<char*> envPointers;
  for (std::string& variable : variables) envPointers.push_back(variable.data());
  envPointers.push_back(nullptr);

  pid_t child = 0;
  const std::string executable = environment.wrapper.empty() ? toolPath() : environment.wrapper[0];
  const int spawned = posix_spawnp(&child, executable.c_str(), &actions, nullptr,
                                   argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, its pipe never reports an end and drain would wait
  // forever.
  close(outPipe[1]);
  close(errPipe[1]);
  ToolRun run;
  if (spawned == 0)
    drain(outPipe[0], errPipe[0], run.out, run.err);
  else {
    close(outPipe[0]);
    close(errPipe[0]);
    ADD_FAILURE() << "cannot start " << toolPath() << ": " << std::strerror(spawned);
    return run;
  }
  int status = 0;
  // Reaping waits until the pipes are drained; a child blocked on a full pipe would never exit.
  waitpid(child, &status, 0);
  // Exit status 2 stays 2, while death by signal 11 gives 139.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  EXPECT_EQ(run.out.find(kTestToken), std::string::npos) << "the token leaked to stdout";
  EXPECT_EQ(run.err.find(kTestToken), std::string::npos) << "the token leaked to stderr";
  // Whatever else a test asks of the run, a sanitizer's report fails it.
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "runtime error: ", "WARNING: ThreadSanitizer"}) {
    EXPECT_EQ(run.err.find(report), std::string::npos) << "a sanitizer reported:\n" << run.err;
  }
  return run;
}

std::vector<std::string> notingPid(const std::string& pidFile) {
  return {"sh", "-c", "echo $$ > '" + pidFile + "'; exec \"$0\" \"$@\""};
}

void signalNoted(const std::string& pidFile, int signal) {
  ::kill(static_cast<pid_t>(std::stol(readText(pidFile))), signal);
}

}  // namespace test_support
