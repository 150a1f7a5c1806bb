#include "support/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace support {
namespace {

// What is read at first of a file whose size is not known (a pipe, /proc).
constexpr std::size_t kUnknownSizeRead = 4096;

// Follows symbolic links, so a link to a directory counts as one; a failed stat answers false.
bool isDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

Status createDirectories(const std::string& path) {
  if (isDirectory(path)) return {};
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Drops the last component and the run of slashes before it: "a//b" gives "a". For "//b"
    // nothing but slashes is left, so the parent is empty and the recursion stops.
    const std::string parent = path.substr(0, path.find_last_not_of('/', slash) + 1);
    if (!parent.empty()) {
      if (Status made = createDirectories(parent); !made.ok()) return made;
    }
  }
  if (mkdir(path.c_str(), 0755) == 0) return {};
  // Saved at once, because the stat inside isDirectory may overwrite errno.
  const int error = errno;
  // Another process may have made it meanwhile; that is as good.
  if (error == EEXIST && isDirectory(path)) return {};
  // EEXIST here means something other than a directory holds the name, which ENOTDIR says more
  // plainly.
  return Error::fromErrno(error == EEXIST ? ENOTDIR : error, "mkdir", path);
}

Status readFileInto(const std::string& path, std::string& content) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno(errno, "open", path);
  // Room for one byte more than the file holds, so that the end shows
  // without growing the buffer. Cleared first, so that a reused buffer's
  // capacity is kept but only the bytes about to be read are filled.
  struct stat status {};
  const std::size_t expected =
      fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  content.clear();
  content.resize(expected > 0 ? expected + 1 : kUnknownSizeRead);
  std::size_t filled = 0;
  while (true) {
    if (filled == content.size()) content.resize(2 * content.size());
    const ssize_t got = read(fd, content.data() + filled, content.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return Error::fromErrno(error, "read", path);
    }
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  content.resize(filled);
  return {};
}

Result<std::string> readFile(const std::string& path) {
  std::string content;
  if (Status read = readFileInto(path, content); !read.ok()) return read.error();
  return content;
}

Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return Error::fromErrno(errno, "open", path);
  std::vector<DirectoryEntry> entries;
  // readdir returns null both at the end and on failure, and only errno tells them apart.
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool directory = entry->d_type == DT_DIR;
    bool regular = entry->d_type == DT_REG;
    // Some file systems do not report the type, so it is asked for without following links. If
    // that fails, the entry is still listed with both flags false.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      const bool known =
          fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
      directory = known && S_ISDIR(status.st_mode);
      regular = known && S_ISREG(status.st_mode);
    }
    entries.push_back({std::string(name), directory, regular});
  }
  if (errno != 0) return Error::fromErrno(errno, "readdir", path);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

bool pathExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

Status removeEmptyDirectory(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return {};
  return Error::fromErrno(errno, "rmdir", path);
}

Status removePath(const std::string& path) {
  if (std::remove(path.c_str()) == 0) return {};
  return Error::fromErrno(errno, "remove", path);
}

Status renamePath(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return Error::fromErrno(errno, "rename", from);
}

}  // namespace support
