#include "support/staged_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/file_descriptor.hpp"
#include "support/file_writing.hpp"

namespace support {
namespace {

constexpr std::string_view kStagedName = "staged";

// Gives the file `staged` in `from` the mode of the regular file `name` in
// `to`, where there is one (a link there lends nothing).
Status keepModeOf(const Directory& to, const std::string& name, const Directory& from,
                  const std::string& staged) {
  struct stat old {};
  if (fstatat(to.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
      fchmodat(from.fd(), staged.c_str(), old.st_mode & 07777, 0) != 0) {
    return Error::fromErrno(errno, "chmod", to.pathOf(name));
  }
  return {};
}

}  // namespace

std::string StagedFiles::nameOf(Serial serial) const {
  return temporaryName(kStagedName, serial);
}

Result<StagedFiles::Serial> StagedFiles::stage(std::string_view content) const {
  const Serial serial = nextTemporarySerial();
  const std::string name = nameOf(serial);
  const auto failed = [&](int error) {
    unlinkat(directory_.fd(), name.c_str(), 0);
    return Error::fromErrno(error, "write staged file in", directory_.path());
  };
  FileDescriptor fd(
      openat(directory_.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Error::fromErrno(errno, "write staged file in", directory_.path());
  if (const int error = writeAllAt(fd.get(), content, 0); error != 0) return failed(error);
  if (close(fd.release()) != 0) return failed(errno);
  return serial;
}

Status StagedFiles::place(Serial serial, const Directory& to, const std::string& name,
                          Place place) const {
  const std::string staged = nameOf(serial);
  if (place == Place::MayBeTaken) {
    if (Status kept = keepModeOf(to, name, directory_, staged); !kept.ok()) return kept;
  }
  if (renameat(directory_.fd(), staged.c_str(), to.fd(), name.c_str()) == 0) return {};
  if (errno == EXDEV) return copyAcross(staged, to, name);
  return Error::fromErrno(errno, "rename", to.pathOf(name));
}

// A place on another file system than the staged file's, as where a user
// keeps a directory of the destination on another disk through a link.
Status StagedFiles::copyAcross(const std::string& staged, const Directory& to,
                               const std::string& name) const {
  if (Status copied = copyFileAtomically(directory_, staged, to, name, Durability::Cached);
      !copied.ok()) {
    return copied;
  }
  unlinkat(directory_.fd(), staged.c_str(), 0);
  return {};
}

void StagedFiles::remove(Serial serial) const {
  unlinkat(directory_.fd(), nameOf(serial).c_str(), 0);
}

}  // namespace support
