#include "support/file_writing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "support/files.hpp"
#include "support/paths.hpp"

namespace support {
namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

Status writeAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    const ssize_t written = write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error::fromErrno(errno, "write", path);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status closeFile(int fd, const std::string& path, Status status) {
  if (close(fd) != 0 && status.ok()) status = Error::fromErrno(errno, "close", path);
  return status;
}

// Opens `path` read-only, applies `flush` (fsync, syncfs) to it, closes it.
Status flushPath(const std::string& path, int (*flush)(int)) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno(errno, "open", path);
  const bool flushed = flush(fd) == 0;
  const int error = errno;
  close(fd);
  if (!flushed) return Error::fromErrno(error, "sync", path);
  return {};
}

// Gives the new file the mode of the regular file it replaces, if any (a
// link at the target does not lend the mode of what it points to).
Status keepMode(int fd, const std::string& path) {
  struct stat old {};
  if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      fchmod(fd, old.st_mode & 07777) != 0) {
    return Error::fromErrno(errno, "chmod", path);
  }
  return {};
}

Status renameOver(const std::string& temporary, const std::string& path) {
  if (rename(temporary.c_str(), path.c_str()) == 0) return {};
  Status status = Error::fromErrno(errno, "rename", path);
  unlink(temporary.c_str());
  return status;
}

enum class Placed { Yes, No };

// Names the unnamed file open as `fd` `path`. Where that name is taken, the
// file gets a temporary name and is renamed over it, keeping the old file's
// mode. Answers No, having named nothing, where the kernel does not allow it.
Result<Placed> linkInPlace(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return Placed::Yes;
  }
  if (errno != EEXIST) return Placed::No;
  if (Status kept = keepMode(fd, path); !kept.ok()) return kept.error();
  const std::string temporary = temporaryPath(path);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return Placed::No;
  }
  if (Status renamed = renameOver(temporary, path); !renamed.ok()) return renamed.error();
  return Placed::Yes;
}

// The content goes into a file without a name, which is then linked in under
// the target's name: a new file costs its directory one new entry instead of
// a temporary entry, its removal and a rename, and a kill leaves nothing
// behind. Answers No, having changed nothing, where the file system or a
// missing /proc does not allow it.
Result<Placed> writeUnnamedThenLink(const std::string& path, std::string_view content) {
  const int fd = open(directoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return Placed::No;
  Result<Placed> placed = Placed::No;
  if (Status written = writeAll(fd, content, path); !written.ok()) {
    placed = written.error();
  } else {
    placed = linkInPlace(fd, path);
  }
  if (Status closed = closeFile(fd, path, {}); !closed.ok() && placed.ok()) {
    placed = closed.error();
  }
  return placed;
}

// Written under a temporary name, then renamed over the target; when asked,
// content and rename reach the disk before this returns.
Status writeNamedThenRename(const std::string& path, const ContentPieces& pieces,
                            Durability durability) {
  const std::string temporary = temporaryPath(path);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error::fromErrno(errno, "open", path);
  Status status = keepMode(fd, path);
  std::string piece;
  while (status.ok()) {
    piece.clear();
    auto more = pieces(piece);
    if (!more.ok()) status = more.error();
    if (status.ok()) status = writeAll(fd, piece, path);
    if (!more.ok() || !more.value()) break;
  }
  if (status.ok() && durability == Durability::Durable && fdatasync(fd) != 0) {
    status = Error::fromErrno(errno, "sync", path);
  }
  status = closeFile(fd, path, status);
  if (!status.ok()) {
    unlink(temporary.c_str());
    return status;
  }
  if (Status renamed = renameOver(temporary, path); !renamed.ok()) return renamed;
  // The rename is on the disk only once its directory is.
  if (durability == Durability::Durable) return flushPath(directoryOf(path), fsync);
  return {};
}

}  // namespace

std::string temporaryPath(const std::string& path) {
  static const pid_t pid = getpid();
  static std::atomic<unsigned long> counter{0};
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = path.substr(0, nameStart);
  temporary.append(".").append(path, nameStart).append(kTemporaryMarker);
  temporary.append(std::to_string(pid)).append("-").append(std::to_string(counter++));
  return temporary;
}

Status writeFileAtomically(const std::string& path, std::string_view content,
                           Durability durability) {
  // Durable writes are the few bookkeeping files, which exist after a first
  // run; they keep to one path and its one sequence of flushes.
  if (durability == Durability::Cached) {
    auto placed = writeUnnamedThenLink(path, content);
    if (!placed.ok()) return placed.error();
    if (placed.value() == Placed::Yes) return {};
  }
  return writeNamedThenRename(
      path,
      [content](std::string& out) {
        out.assign(content);
        return Result<bool>(false);
      },
      durability);
}

Status writeFileAtomically(const std::string& path, const ContentPieces& pieces,
                           Durability durability) {
  return writeNamedThenRename(path, pieces, durability);
}

Status flushFileSystem(const std::string& path) {
  return flushPath(path, syncfs);
}

bool isTemporaryName(std::string_view name) {
  const std::size_t marker = name.rfind(kTemporaryMarker);
  if (name.empty() || name.front() != '.' || marker == std::string_view::npos) return false;
  const std::string_view suffix = name.substr(marker + kTemporaryMarker.size());
  return !suffix.empty() && suffix.find_first_not_of("0123456789-") == std::string_view::npos;
}

void removeLeftoverTemporaryFiles(const std::string& directory) {
  auto entries = listDirectory(directory);
  if (!entries.ok()) return;
  for (const DirectoryEntry& entry : entries.value()) {
    if (!entry.isDirectory && isTemporaryName(entry.name)) {
      unlink(joinPath(directory, entry.name).c_str());
    }
  }
}

}  // namespace support
