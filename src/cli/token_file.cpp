#include "cli/token_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "cli/messages.hpp"
#include "support/file_descriptor.hpp"

namespace cli {

support::Result<std::string> readTokenFile(const std::string& path) {
  // The mode is read of the file opened, not of the path, which could be
  // changed between the two.
  const support::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || fstat(fd.get(), &status) != 0) {
    return support::Error::fromErrno(errno, "open", path).wrap(messages::readingTokenFile(path));
  }
  if ((status.st_mode & 077) != 0) {
    return support::Error(messages::tokenFileTooOpen(path, status.st_mode & 07777));
  }
  std::string token;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return support::Error::fromErrno(errno, "read", path).wrap(messages::readingTokenFile(path));
    }
    token.append(buffer, static_cast<std::size_t>(got));
  }
  if (token.ends_with('\n')) token.pop_back();
  if (token.ends_with('\r')) token.pop_back();
  if (token.empty()) return support::Error(messages::tokenFileEmpty(path));
  return token;
}

}  // namespace cli
