#include "support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace support {
namespace {

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Result<pid_t> spawnChild(std::vector<std::string> argv, const ChildStreams& streams,
                         const std::vector<std::string>* environment) {
  std::vector<std::string> variables = environment ? *environment : std::vector<std::string>();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, streams.in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, streams.out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, streams.err, STDERR_FILENO);
  pid_t child = 0;
  const std::string program = argv.front();
  const int spawned =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, pointersTo(argv).data(),
                   environment ? pointersTo(variables).data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Error::fromErrno(spawned, "run", program);
  return child;
}

int waitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool exitedCleanly(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readToEnd(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  return text;
}

Result<FileDescriptor> openNull(int flags) {
  const int fd = open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno(errno, "open", "/dev/null");
  return FileDescriptor(fd);
}

}  // namespace support
