#include "mirror/store/unchanged_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "support/file_descriptor.hpp"

namespace mirror {
namespace {

constexpr std::size_t kReadBytes = 1 << 16;

// The descriptor of the regular file `name` of the directory `directoryFd`,
// if it is one of `size` bytes.
support::FileDescriptor openOfSize(int directoryFd, const std::string& name, std::uint64_t size) {
  support::FileDescriptor fd(
      ::openat(directoryFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != size) {
    return support::FileDescriptor(-1);
  }
  return fd;
}

// Whether the next bytes of `fd` are exactly `expected`.
bool readsAs(int fd, std::string_view expected) {
  std::array<char, kReadBytes> buffer{};
  while (!expected.empty()) {
    const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), expected.size()));
    if (got <= 0) return false;
    const auto length = static_cast<std::size_t>(got);
    if (expected.substr(0, length) != std::string_view(buffer.data(), length)) return false;
    expected.remove_prefix(length);
  }
  return true;
}

bool atEnd(int fd) {
  char byte = 0;
  return ::read(fd, &byte, 1) == 0;
}

// The directory part of `path` and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

support::FileDescriptor openPathOfSize(const std::string& path, std::uint64_t size) {
  const auto [directory, name] = splitPath(path);
  const support::FileDescriptor directoryFd(
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directoryFd.get() < 0) return support::FileDescriptor(-1);
  return openOfSize(directoryFd.get(), name, size);
}

}  // namespace

bool holdsExactly(const support::Directory& directory, const std::string& name,
                  std::string_view content) {
  const support::FileDescriptor fd = openOfSize(directory.fd(), name, content.size());
  return fd.get() >= 0 && readsAs(fd.get(), content) && atEnd(fd.get());
}

bool holdsExactly(const std::string& path, std::string_view content) {
  const support::FileDescriptor fd = openPathOfSize(path, content.size());
  return fd.get() >= 0 && readsAs(fd.get(), content) && atEnd(fd.get());
}

bool holdsExactly(const std::string& path, std::uint64_t size,
                  const support::ContentPieces& pieces) {
  const support::FileDescriptor fd = openPathOfSize(path, size);
  if (fd.get() < 0) return false;
  std::string piece;
  for (bool more = true; more;) {
    piece.clear();
    auto next = pieces(piece);
    if (!next.ok() || !readsAs(fd.get(), piece)) return false;
    more = next.value();
  }
  return atEnd(fd.get());
}

support::Status writeFileUnlessSame(const std::string& path, std::string_view content,
                                    support::Durability durability, Rewrite rewrite) {
  if (rewrite == Rewrite::WhenChanged && holdsExactly(path, content)) return {};
  return support::writeFileAtomically(path, content, durability);
}

}  // namespace mirror
