#include "support/file_writing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "support/files.hpp"
#include "support/paths.hpp"

namespace support {
namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";
// A streamed file that must be copied into place goes this much at a time.
constexpr std::size_t kCopyPieceBytes = std::size_t{1} << 20;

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

// Where a write goes: entry `name` of the directory open as `directoryFd`
// (AT_FDCWD with the whole path as name for a path), and the path that
// messages name.
struct Target {
  int directoryFd;
  const std::string& name;
  const std::string& path;
};

// Gives the new file the mode of the regular file it replaces, if any (a
// link at the target does not lend the mode of what it points to).
Status keepMode(int fd, const Target& target) {
  struct stat old {};
  if (fstatat(target.directoryFd, target.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode) && fchmod(fd, old.st_mode & 07777) != 0) {
    return Error::fromErrno(errno, "chmod", target.path);
  }
  return {};
}

Status renameOver(const std::string& temporary, const Target& target) {
  if (renameat(target.directoryFd, temporary.c_str(), target.directoryFd, target.name.c_str()) ==
      0) {
    return {};
  }
  Status status = Error::fromErrno(errno, "rename", target.path);
  unlinkat(target.directoryFd, temporary.c_str(), 0);
  return status;
}

enum class Placed { Yes, No };

// Links the open file `fd` in as `name` of the target's directory. Linking
// the descriptor itself needs a privilege (CAP_DAC_READ_SEARCH) that most
// runs lack; they go through its /proc/self/fd entry, which costs a walk
// through /proc, and stop trying the direct way after the first refusal.
int linkOpenFile(int fd, const Target& target, const std::string& name) {
  static std::atomic<bool> directRefused{false};
  if (!directRefused.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", target.directoryFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    directRefused.store(true, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), target.directoryFd, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Names the unnamed file open as `fd` after the target. Where that name is
// taken, the file gets a temporary name and is renamed over it, keeping the
// old file's mode. Answers No, having named nothing, where the kernel does
// not allow it.
Result<Placed> linkInPlace(int fd, const Target& target) {
  if (linkOpenFile(fd, target, target.name) == 0) return Placed::Yes;
  if (errno != EEXIST) return Placed::No;
  if (Status kept = keepMode(fd, target); !kept.ok()) return kept.error();
  const std::string temporary = temporaryPath(target.name);
  if (linkOpenFile(fd, target, temporary) != 0) return Placed::No;
  if (Status renamed = renameOver(temporary, target); !renamed.ok()) return renamed.error();
  return Placed::Yes;
}

// The content goes into a file without a name, which is then linked in under
// the target's name: a new file costs its directory one new entry instead of
// a temporary entry, its removal and a rename, and a kill leaves nothing
// behind. Gives the file, or -1 where the file system does not allow it.
Result<int> writeUnnamed(const Target& target, std::string_view content) {
  const int fd = openat(target.directoryFd, directoryOf(target.name).c_str(),
                        O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (Status written = writeAll(fd, content, target.path); !written.ok()) {
    close(fd);
    return written.error();
  }
  return fd;
}

// The mode a written file gets: the replaced file's (keepMode), or one given.
using Mode = std::optional<mode_t>;

Status setMode(int fd, const Target& target, const Mode& mode) {
  if (!mode) return keepMode(fd, target);
  if (fchmod(fd, *mode) != 0) return Error::fromErrno(errno, "chmod", target.path);
  return {};
}

// Written under a temporary name, then renamed over the target; when asked,
// content and rename reach the disk before this returns.
Status writeNamedThenRename(const Target& target, const ContentPieces& pieces,
                            Durability durability, const Mode& mode = std::nullopt) {
  const std::string temporary = temporaryPath(target.name);
  const int fd =
      openat(target.directoryFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error::fromErrno(errno, "open", target.path);
  Status status = setMode(fd, target, mode);
  std::string piece;
  while (status.ok()) {
    piece.clear();
    auto more = pieces(piece);
    if (!more.ok()) status = more.error();
    if (status.ok()) status = writeAll(fd, piece, target.path);
    if (!more.ok() || !more.value()) break;
  }
  if (status.ok() && durability == Durability::Durable && fdatasync(fd) != 0) {
    status = Error::fromErrno(errno, "sync", target.path);
  }
  status = closeFile(fd, target.path, status);
  if (!status.ok()) {
    unlinkat(target.directoryFd, temporary.c_str(), 0);
    return status;
  }
  if (Status renamed = renameOver(temporary, target); !renamed.ok()) return renamed;
  // The rename is on the disk only once its directory is.
  if (durability == Durability::Durable) return flushPath(directoryOf(target.path), fsync);
  return {};
}

// Content held whole, as one piece.
ContentPieces wholeContent(std::string_view content) {
  return [content](std::string& out) {
    out.assign(content);
    return Result<bool>(false);
  };
}

// Puts `unnamed` (from writeUnnamed, or -1) in place under the target's name
// and closes it; where it cannot be linked, `content` is written under a
// temporary name and renamed instead.
Status placeUnnamed(int unnamed, const Target& target, std::string_view content) {
  if (unnamed >= 0) {
    Result<Placed> placed = linkInPlace(unnamed, target);
    if (Status closed = closeFile(unnamed, target.path, {}); !closed.ok() && placed.ok()) {
      placed = closed.error();
    }
    if (!placed.ok()) return placed.error();
    if (placed.value() == Placed::Yes) return {};
  }
  return writeNamedThenRename(target, wholeContent(content), Durability::Cached);
}

}  // namespace

int writeAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

int readAllAt(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got =
        pread(fd, out.data() + filled, length - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

std::uint64_t nextTemporarySerial() {
  static std::atomic<std::uint64_t> counter{0};
  return counter++;
}

std::string temporaryName(std::string_view name, std::uint64_t serial) {
  static const pid_t pid = getpid();
  std::string temporary(".");
  temporary.append(name).append(kTemporaryMarker);
  temporary.append(std::to_string(pid)).append("-").append(std::to_string(serial));
  return temporary;
}

std::string temporaryPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = path.substr(0, nameStart);
  temporary.append(temporaryName(std::string_view(path).substr(nameStart), nextTemporarySerial()));
  return temporary;
}

Status writeFileAtomically(const std::string& path, std::string_view content,
                           Durability durability) {
  const Target target{AT_FDCWD, path, path};
  // Durable writes are the few bookkeeping files, which exist after a first
  // run; they keep to one path and its one sequence of flushes.
  if (durability == Durability::Durable) {
    return writeNamedThenRename(target, wholeContent(content), durability);
  }
  auto unnamed = writeUnnamed(target, content);
  if (!unnamed.ok()) return unnamed.error();
  return placeUnnamed(unnamed.value(), target, content);
}

Result<StreamedFile> StreamedFile::create(const Directory& directory, std::string name) {
  FileDescriptor fd(openat(directory.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  std::string temporary;
  if (fd.get() < 0) {
    temporary = temporaryPath(name);
    fd = FileDescriptor(
        openat(directory.fd(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) return Error::fromErrno(errno, "open", directory.pathOf(name));
  }
  return StreamedFile(directory, std::move(name), std::move(fd), std::move(temporary));
}

Status StreamedFile::append(std::string_view bytes) {
  if (const int error = writeAllAt(fd_.get(), bytes, size_); error != 0) {
    return Error::fromErrno(error, "write", directory_->pathOf(name_));
  }
  size_ += bytes.size();
  return {};
}

Status StreamedFile::restart() {
  size_ = 0;
  if (ftruncate(fd_.get(), 0) != 0) {
    return Error::fromErrno(errno, "truncate", directory_->pathOf(name_));
  }
  return {};
}

Status StreamedFile::place() {
  const std::string path = directory_->pathOf(name_);
  const Target target{directory_->fd(), name_, path};
  if (!temporary_.empty()) {
    if (Status kept = keepMode(fd_.get(), target); !kept.ok()) return kept;
    if (Status closed = closeFile(fd_.release(), path, {}); !closed.ok()) return closed;
    return renameOver(std::exchange(temporary_, {}), target);
  }
  auto placed = linkInPlace(fd_.get(), target);
  if (!placed.ok()) return placed.error();
  if (placed.value() == Placed::Yes) return closeFile(fd_.release(), path, {});
  // The kernel does not let the file be named: its content is copied.
  return writeNamedThenRename(
      target,
      [&, offset = std::uint64_t{0}](std::string& out) mutable -> Result<bool> {
        const std::size_t length = std::min<std::uint64_t>(size_ - offset, kCopyPieceBytes);
        if (const int error = readAllAt(fd_.get(), offset, length, out); error != 0) {
          return Error::fromErrno(error, "read", path);
        }
        offset += length;
        return offset < size_;
      },
      Durability::Cached);
}

Status writeFileAtomically(const std::string& path, const ContentPieces& pieces,
                           Durability durability) {
  return writeNamedThenRename({AT_FDCWD, path, path}, pieces, durability);
}

Status copyFileAtomically(const Directory& from, const std::string& fromName, const Directory& to,
                          const std::string& toName, Durability durability) {
  const std::string source = from.pathOf(fromName);
  const FileDescriptor fd(openat(from.fd(), fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || fstat(fd.get(), &status) != 0) return Error::fromErrno(errno, "open", source);
  const std::string path = to.pathOf(toName);
  const ContentPieces pieces = [&](std::string& out) -> Result<bool> {
    out.resize(kCopyPieceBytes);
    ssize_t got = 0;
    do {
      got = read(fd.get(), out.data(), out.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Error::fromErrno(errno, "read", source);
    out.resize(static_cast<std::size_t>(got));
    return got > 0;
  };
  return writeNamedThenRename({to.fd(), toName, path}, pieces, durability, status.st_mode & 07777);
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
