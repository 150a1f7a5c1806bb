#include "support/directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <utility>

#include "support/file_writing.hpp"
#include "support/paths.hpp"

namespace support {

Result<Directory> Directory::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno(errno, "open", path);
  return Directory(fd, path);
}

Result<Directory> Directory::openSubdirectory(const std::string& name) const {
  // An existing entry of another kind also passes here; O_DIRECTORY in the open below refuses it.
  if (mkdirat(fd(), name.c_str(), 0755) != 0 && errno != EEXIST) {
    return Error::fromErrno(errno, "mkdir", pathOf(name));
  }
  const int child = openat(fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) {
    // Saved because the status call may overwrite errno, and errno alone does not tell a link from
    // a plain file.
    const int error = errno;
    struct stat status {};
    if (fstatat(fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
      return Error("open " + pathOf(name) + ": is a symbolic link");
    }
    return Error::fromErrno(error, "open", pathOf(name));
  }
  return Directory(child, pathOf(name));
}

std::string Directory::pathOf(const std::string& name) const {
  return joinPath(path_, name);
}

bool Directory::hasEntry(const std::string& name) const {
  struct stat status {};
  return fstatat(fd(), name.c_str(), &status, 0) == 0;
}

std::optional<std::int64_t> Directory::modifiedAt(const std::string& name) const {
  struct stat status {};
  if (fstatat(fd(), name.c_str(), &status, 0) != 0) return std::nullopt;
  constexpr std::int64_t kNanos = 1000000000;
  // For example, 5 seconds and 7 nanoseconds give 5000000007.
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanos + status.st_mtim.tv_nsec;
}

bool Directory::isRegularFile(const std::string& name) const {
  struct stat status {};
  return fstatat(fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

Status Directory::moveEntry(const std::string& name, const Directory& to) const {
  if (renameat(fd(), name.c_str(), to.fd(), name.c_str()) == 0) return {};
  if (errno != EXDEV) {
    return Error::fromErrno(errno, "rename", pathOf(name) + " to " + to.pathOf(name));
  }
  // The copy is whole on the disk before the original goes: a kill or a
  // power loss leaves the file in both places, never in neither.
  if (Status copied = copyFileAtomically(*this, name, to, name, Durability::Durable);
      !copied.ok()) {
    return copied;
  }
  if (unlinkat(fd(), name.c_str(), 0) != 0) return Error::fromErrno(errno, "remove", pathOf(name));
  return {};
}

Status Directory::removeEntry(const std::string& name) const {
  // As remove(3): unlink, and rmdir where the entry is a directory.
  if (unlinkat(fd(), name.c_str(), 0) == 0) return {};
  // When this second try fails, errno is its own, so a directory with entries is reported as not
  // empty.
  if (errno == EISDIR && unlinkat(fd(), name.c_str(), AT_REMOVEDIR) == 0) return {};
  return Error::fromErrno(errno, "remove", pathOf(name));
}

}  // namespace support
