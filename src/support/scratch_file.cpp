#include "support/scratch_file.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "support/file_writing.hpp"
#include "support/paths.hpp"

namespace support {
namespace {

// Texts that follow one another are read back this much at a time.
constexpr std::uint64_t kReadBlockBytes = 4 << 20;

}  // namespace

Result<ScratchFile> ScratchFile::create(const std::string& directory) {
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Every failure of the first open leads here, not just a file system without O_TMPFILE, so the
    // error reported is the second open's.
    const std::string named = temporaryPath(joinPath(directory, "scratch"));
    fd = open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error::fromErrno(errno, "open", named);
    unlink(named.c_str());
  }
  return ScratchFile(fd, directory);
}

Result<std::uint64_t> ScratchFile::append(std::string_view bytes) {
  const std::uint64_t start = size_;
  if (const int error = writeAllAt(fd_.get(), bytes, start); error != 0) {
    return Error::fromErrno(error, "write scratch file in", directory_);
  }
  // Moved only after the whole write, so what a failed one left is written over by the next
  // append.
  size_ += bytes.size();
  return start;
}

Status ScratchFile::read(std::uint64_t offset, std::size_t length, std::string& out) const {
  if (const int error = readAllAt(fd_.get(), offset, length, out); error != 0) {
    return Error::fromErrno(error, "read scratch file in", directory_);
  }
  return {};
}

ScratchSpace::ScratchSpace(std::string directory) : directory_(std::move(directory)) {
  rlimit limit{};
  const bool limited = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  fileLimit_ = limited ? limit.rlim_cur : std::numeric_limits<std::uint64_t>::max();
}

Result<ScratchSpace::Location> ScratchSpace::append(std::string_view bytes) {
  // A location names one file, so bytes are never split between two. With a limit of 100 and 90
  // held, 10 more still fit and 11 begin a new file.
  if (files_.empty() || files_.back().size() + bytes.size() > fileLimit_) {
    auto file = ScratchFile::create(directory_);
    if (!file.ok()) return file.error();
    files_.push_back(std::move(file).value());
  }
  auto offset = files_.back().append(bytes);
  if (!offset.ok()) return offset.error();
  return Location{files_.size() - 1, offset.value()};
}

ScratchSpace::KeptBatch ScratchSpace::appendBatch(std::string_view texts,
                                                  std::span<const std::size_t> lengths) {
  KeptBatch kept;
  kept.locations.reserve(lengths.size());
  const Mark before = mark();
  if (texts.size() <= fileLimit_) {
    auto start = append(texts);
    if (start.ok()) {
      for (Location at = start.value(); const std::size_t length : lengths) {
        kept.locations.push_back(at);
        at.offset += length;
      }
      return kept;
    }
    rollBack(before);  // and find out which text fails
  }
  std::size_t offset = 0;
  for (const std::size_t length : lengths) {
    auto at = append(texts.substr(offset, length));
    if (!at.ok()) {
      // The first failure ends the batch, so the number of locations is the index of the text that
      // failed.
      kept.failure = at.error();
      return kept;
    }
    kept.locations.push_back(at.value());
    offset += length;
  }
  return kept;
}

Status ScratchSpace::read(Location location, std::size_t length, std::string& out) const {
  return files_[location.file].read(location.offset, length, out);
}

ScratchSpace::Mark ScratchSpace::mark() const {
  return {files_.size(), files_.empty() ? 0 : files_.back().size()};
}

// A mark of 2 files and 500 bytes, met by 4 files, closes the newest two and sets the second back
// to 500. Locations given out since the mark must not be read again.
void ScratchSpace::rollBack(Mark mark) {
  while (files_.size() > mark.files) files_.pop_back();
  if (!files_.empty()) files_.back().shrinkTo(mark.lastFileSize);
}

std::uint64_t ScratchSpace::bytesFrom(Location location) const {
  return files_[location.file].size() - location.offset;
}

Result<std::string_view> ScratchReader::read(ScratchSpace::Location location, std::size_t length) {
  const bool inBlock = location.file == blockStart_.file && location.offset >= blockStart_.offset &&
                       location.offset + length <= blockStart_.offset + block_.size();
  if (!inBlock) {
    const bool follows =
        location.file == previousEnd_.file && location.offset == previousEnd_.offset;
    const std::size_t blockLength =
        follows
            ? std::max<std::uint64_t>(length, std::min(kReadBlockBytes, space_.bytesFrom(location)))
            : length;
    if (Status read = space_.read(location, blockLength, block_); !read.ok()) {
      return read.error();
    }
    blockStart_ = location;
  }
  previousEnd_ = {location.file, location.offset + length};
  return std::string_view(block_).substr(location.offset - blockStart_.offset, length);
}

}  // namespace support
