#include "mirror/history/git_command.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "mirror/history/messages.hpp"
#include "support/child_process.hpp"
#include "support/file_descriptor.hpp"
#include "support/strings.hpp"

extern char** environ;

namespace mirror::history {
namespace {

using support::Error;
using support::FileDescriptor;
using support::Result;
using support::Status;

// The environment git runs in: the caller's without its GIT_* variables,
// and no configuration but the repository's own.
std::vector<std::string> gitEnvironment(const std::vector<std::string>& added) {
  std::vector<std::string> variables = added;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("GIT_")) variables.emplace_back(*entry);
  }
  variables.emplace_back("GIT_CONFIG_GLOBAL=/dev/null");
  variables.emplace_back("GIT_CONFIG_NOSYSTEM=1");
  return variables;
}

Result<pid_t> spawnGit(const std::vector<std::string>& argv, const support::ChildStreams& streams,
                       const std::vector<std::string>& added = {}) {
  const std::vector<std::string> environment = gitEnvironment(added);
  return support::spawnChild(argv, streams, &environment);
}

// What the child wrote to `err`, a memory file, without its last line end.
std::string readBack(int err) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  if (lseek(err, 0, SEEK_SET) != 0) return text;
  while ((got = read(err, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return std::string(support::trimSpace(text));
}

// Set for every command. fast-import keeps what it imports as a pack,
// however few the objects: by default it makes a hundred or fewer loose,
// each tree whole, and a flat folder's tree of 200,000 entries is 7.6 MB.
// A repacking is never left running in the background after the run.
// The contents are packed at zlib's fastest level: of 50,000 issue files
// (247 MB), fast-import packed 74.3 MB in 6.4 s at git's default level and
// 79.3 MB in 4.4 s at the fastest, on one core.
constexpr std::array<std::string_view, 6> kSettings{
    "-c", "fastimport.unpackLimit=0", "-c", "gc.autoDetach=false", "-c", "pack.compression=1"};
constexpr std::size_t kCommandAt = 2 + kSettings.size();

// The outcome of a child that has ended with `status`.
Status outcomeOf(const std::vector<std::string>& argv, int status, int err) {
  if (support::exitedCleanly(status)) return {};
  return Error(messages::gitFailed(argv[kCommandAt], readBack(err)));
}

std::vector<std::string> commandLine(const std::string& gitDir,
                                     const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"git", "--git-dir=" + gitDir};
  argv.insert(argv.end(), kSettings.begin(), kSettings.end());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

Result<FileDescriptor> memoryFile() {
  const int fd = memfd_create("git-stderr", MFD_CLOEXEC);
  if (fd < 0) return Error::fromErrno(errno, "create", "memory file");
  return FileDescriptor(fd);
}

// Sends `bytes` whole; a socket, not a pipe, so that a child that has
// ended gives EPIPE instead of killing this process with SIGPIPE.
int sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return 0;
}

// Feeds `input` to `fd` until its end or its first failing piece. A child
// that stops reading has failed, and says why on its standard error: the
// feeding simply stops.
Status feed(int fd, const InputPieces& input) {
  std::string piece;
  for (bool more = true; more;) {
    piece.clear();
    auto next = input(piece);
    if (!next.ok()) return next.error();
    more = next.value();
    if (sendAll(fd, piece) != 0) return {};
  }
  return {};
}

}  // namespace

Result<std::string> runGit(const std::string& gitDir, const std::vector<std::string>& arguments) {
  return runGitWith(gitDir, arguments, {}, {});
}

Result<std::string> runGitWith(const std::string& gitDir, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               std::string_view input) {
  const std::vector<std::string> argv = commandLine(gitDir, arguments);
  auto err = memoryFile();
  if (!err.ok()) return err.error();
  int in[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    return Error::fromErrno(errno, "create", "socket pair");
  }
  FileDescriptor feeding(in[0]);
  FileDescriptor fed(in[1]);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Error::fromErrno(errno, "create", "pipe");
  FileDescriptor reading(ends[0]);
  FileDescriptor writing(ends[1]);
  auto child = spawnGit(argv, {fed.get(), writing.get(), err.value().get()}, environment);
  writing = FileDescriptor();
  fed = FileDescriptor();
  if (!child.ok()) return child.error();
  // A child that stops reading has failed, and says why on its standard
  // error.
  sendAll(feeding.get(), input);
  feeding = FileDescriptor();
  std::string output = support::readToEnd(reading.get());
  if (Status ended = outcomeOf(argv, support::waitForChild(child.value()), err.value().get());
      !ended.ok()) {
    return ended.error();
  }
  return output;
}

Status feedGit(const std::string& gitDir, const std::vector<std::string>& arguments,
               const InputPieces& input) {
  const std::vector<std::string> argv = commandLine(gitDir, arguments);
  auto err = memoryFile();
  if (!err.ok()) return err.error();
  auto out = support::openNull(O_WRONLY);
  if (!out.ok()) return out.error();
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return Error::fromErrno(errno, "create", "socket pair");
  }
  FileDescriptor writing(ends[0]);
  FileDescriptor reading(ends[1]);
  auto child = spawnGit(argv, {reading.get(), out.value().get(), err.value().get()});
  reading = FileDescriptor();
  if (!child.ok()) return child.error();
  const Status fed = feed(writing.get(), input);
  // Closed before the wait: the end of input is what lets a child that
  // has not read to the end finish.
  writing = FileDescriptor();
  const Status ended = outcomeOf(argv, support::waitForChild(child.value()), err.value().get());
  return fed.ok() ? ended : fed;
}

Status initBareRepository(const std::string& path, std::string_view branch) {
  auto made =
      runGit(path, {"init", "--quiet", "--bare", "--initial-branch=" + std::string(branch), path});
  if (!made.ok()) return made.error();
  return {};
}

}  // namespace mirror::history
