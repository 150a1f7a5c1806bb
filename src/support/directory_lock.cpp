/*
 * Takes a non-blocking flock on a freshly opened directory; the returned object keeps the
 * descriptor open and with it the lock, so it must live as long as the lock is needed.
 */
#include "support/directory_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace support {

Result<std::optional<DirectoryLock>> DirectoryLock::tryLock(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Error::fromErrno(errno, "open", path);
  int locked = 0;
  while ((locked = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked == 0) return std::optional<DirectoryLock>(DirectoryLock(std::move(fd)));
  const int error = errno;
  // Being held elsewhere counts as success with an empty optional.
  if (error == EWOULDBLOCK) return std::optional<DirectoryLock>();
  return Error::fromErrno(error, "flock", path);
}

}  // namespace support
