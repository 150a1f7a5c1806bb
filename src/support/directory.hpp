#pragma once
// A directory held open, whose entries are reached by name: each use skips
// the walk along the directory's path, which counts where a run touches
// thousands of files in one place.

#include <cstdint>
#include <optional>
#include <string>

#include "support/error.hpp"
#include "support/file_descriptor.hpp"

namespace support {

class Directory {
 public:
  // Needs no read permission on the directory, only what each use needs.
  static Result<Directory> open(const std::string& path);

  // Its subdirectory `name`, made first where missing. A symbolic link
  // there is not followed: opening it fails with "open %s: is a symbolic
  // link".
  Result<Directory> openSubdirectory(const std::string& name) const;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // The path of entry `name`, for messages.
  std::string pathOf(const std::string& name) const;

  // Whether the status of entry `name` can be read, following symbolic
  // links (as pathExists).
  bool hasEntry(const std::string& name) const;

  // The modification time of entry `name` in nanoseconds, following
  // symbolic links; none where its status cannot be read.
  std::optional<std::int64_t> modifiedAt(const std::string& name) const;

  // Whether entry `name` is a regular file (a link is not followed).
  bool isRegularFile(const std::string& name) const;

  // Removes entry `name`: a file, a link, or an empty directory (as
  // removePath).
  Status removeEntry(const std::string& name) const;

  // Moves entry `name` to the same name in `to`, replacing what is there, in
  // one step: at no moment is it in both directories or in neither. Where
  // `to` is on another file system, a regular file is copied there instead
  // (copyFileAtomically, durably, keeping its mode) and then removed here:
  // a kill between leaves it whole in both, for the next move to finish.
  Status moveEntry(const std::string& name, const Directory& to) const;

 private:
  Directory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  FileDescriptor fd_;
  std::string path_;
};

}  // namespace support
