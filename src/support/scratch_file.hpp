#pragma once
// A file without a name, in a directory of the caller's choosing, for data a
// run keeps out of memory until it is done with it: nothing of it is left
// once it is closed or the process ends, however it ends.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/file_descriptor.hpp"

namespace support {

class ScratchFile {
 public:
  // A new empty file in `directory` (on its file system, so that it may be
  // as large as what it stands in for). Where the file system cannot make a
  // file without a name, one is made under a temporary name and unlinked at
  // once; a crash between the two leaves a name that
  // removeLeftoverTemporaryFiles removes.
  static Result<ScratchFile> create(const std::string& directory);

  // Appends `bytes`; returns the offset they start at.
  Result<std::uint64_t> append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Forgets what was appended past `size`; the next append goes there.
  void shrinkTo(std::uint64_t size) { size_ = size; }
  // The `length` bytes at `offset` into `out`, whose capacity is reused.
  Status read(std::uint64_t offset, std::size_t length, std::string& out) const;

 private:
  ScratchFile(int fd, std::string directory) : fd_(fd), directory_(std::move(directory)) {}
  FileDescriptor fd_;
  std::string directory_;  // for messages
  std::uint64_t size_ = 0;
};

// Scratch files in one directory, used as one space: each file grows no
// larger than the process may write one (a file-size limit set for the
// run); past that the next is begun.
class ScratchSpace {
 public:
  struct Location {
    std::size_t file = 0;
    std::uint64_t offset = 0;
  };

  explicit ScratchSpace(std::string directory);

  // Appends `bytes` (" in <directory>" errors as ScratchFile's).
  Result<Location> append(std::string_view bytes);

  // Where each text of a batch was kept, in order; when `failure` is set,
  // the text after the last of them could not be.
  struct KeptBatch {
    std::vector<Location> locations;
    std::optional<Error> failure;
  };
  // Appends the texts laid one after another in `texts`, of `lengths`: with
  // one write where one file can hold them all, else one write each.
  KeptBatch appendBatch(std::string_view texts, std::span<const std::size_t> lengths);
  Status read(Location location, std::size_t length, std::string& out) const;
  // How many bytes the file of `location` holds from there on.
  std::uint64_t bytesFrom(Location location) const;

  // Where the next append goes, to come back to with rollBack: what was
  // appended since is forgotten and its room used again.
  struct Mark {
    std::size_t files = 0;
    std::uint64_t lastFileSize = 0;
  };
  Mark mark() const;
  // The mark where the text at `location` was appended.
  static Mark markAt(Location location) { return {location.file + 1, location.offset}; }
  void rollBack(Mark mark);

 private:
  std::string directory_;
  std::uint64_t fileLimit_;
  std::vector<ScratchFile> files_;
};

// Reads a space's texts back: where each follows the one read before, in
// large blocks, many texts at a time; else one by one.
class ScratchReader {
 public:
  explicit ScratchReader(const ScratchSpace& space) : space_(space) {}

  // The `length` bytes at `location`, valid until the next call.
  Result<std::string_view> read(ScratchSpace::Location location, std::size_t length);

 private:
  const ScratchSpace& space_;
  std::string block_;
  ScratchSpace::Location blockStart_;
  ScratchSpace::Location previousEnd_;
};

}  // namespace support
