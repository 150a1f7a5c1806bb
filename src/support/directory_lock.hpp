#pragma once
// An exclusive lock on a directory, held by one process at a time: an flock
// on the directory itself, so that no file is added to it and the kernel
// lets go of it when the process ends, however it ends.

#include <optional>
#include <string>

#include "support/error.hpp"
#include "support/file_descriptor.hpp"

namespace support {

class DirectoryLock {
 public:
  // The lock on `path`, or none when another process holds it; an error when
  // the directory cannot be opened or locked for any other reason.
  static Result<std::optional<DirectoryLock>> tryLock(const std::string& path);

 private:
  explicit DirectoryLock(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace support
