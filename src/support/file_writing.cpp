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

// A name no other writer uses: the process ID tells processes apart, the
// counter tells this process's writes apart.
std::string temporaryPath(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = path.substr(0, nameStart);
  temporary.append(".").append(path, nameStart).append(kTemporaryMarker);
  temporary.append(std::to_string(getpid())).append("-").append(std::to_string(counter++));
  return temporary;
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

// Fills the already created temporary file and closes it.
Status fill(int fd, std::string_view content, const std::string& path, Durability durability) {
  struct stat old {};
  Status status;
  // An existing regular file keeps its mode (a link at the target does not
  // lend the mode of what it points to).
  if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      fchmod(fd, old.st_mode & 07777) != 0) {
    status = Error::fromErrno(errno, "chmod", path);
  }
  if (status.ok()) status = writeAll(fd, content, path);
  if (status.ok() && durability == Durability::Durable && fdatasync(fd) != 0) {
    status = Error::fromErrno(errno, "sync", path);
  }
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

Status syncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return flushPath(slash == std::string::npos ? "." : path.substr(0, slash + 1), fsync);
}

}  // namespace

Status writeFileAtomically(const std::string& path, std::string_view content,
                           Durability durability) {
  const std::string temporary = temporaryPath(path);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error::fromErrno(errno, "open", path);
  Status status = fill(fd, content, path, durability);
  if (status.ok() && rename(temporary.c_str(), path.c_str()) != 0) {
    status = Error::fromErrno(errno, "rename", path);
  }
  if (!status.ok()) {
    unlink(temporary.c_str());
    return status;
  }
  // The rename itself is on the disk only once its directory is.
  if (durability == Durability::Durable) return syncDirectoryOf(path);
  return status;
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
