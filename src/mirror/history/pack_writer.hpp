#pragma once
// A pack of blobs written by the tool itself, for runs of many files: git
// fast-import spends some 40 µs a file on its collision-detecting SHA-1
// and the pipe, and the tool as much again feeding it, beside the
// compression both pay. The pack (version 2, each blob whole, at
// libdeflate's fastest level, zlib's for a file of more than a megabyte)
// is written under a temporary name and renamed into objects/pack/ once
// complete, its index (version 2) after it: git reads a pack only through
// its index, and a pack a kill left without one is taken away by the next
// run, as is a temporary file. The pack's header counts its objects, so
// its checksum is taken once the count is known, by reading the file back
// (0.15 s for 330 MB).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "support/error.hpp"
#include "support/file_descriptor.hpp"

struct libdeflate_compressor;

namespace mirror::history {

using ObjectId = std::array<unsigned char, 20>;

// One object of a pack as its index names it.
struct PackEntry {
  ObjectId id{};
  std::uint32_t crc = 0;     // of the object's bytes in the pack
  std::uint64_t offset = 0;  // from the pack's start
};

// The index (version 2) of a pack whose objects are `entries` (in any
// order) and whose own checksum is `packChecksum`.
std::string packIndexOf(std::vector<PackEntry> entries, const ObjectId& packChecksum);

class PackWriter {
 public:
  // A writer of a new pack in `packDir`, nothing there yet but a
  // temporary file.
  static support::Result<PackWriter> create(const std::string& packDir);

  // Adds `content` as the blob `id` (its hex name, as blobId gives it);
  // a blob already added is not added again.
  support::Status addBlob(std::string_view id, std::string_view content);

  // Completes the pack and puts it and its index in place; a writer that
  // was given no blob leaves nothing.
  support::Status finish();

  PackWriter(PackWriter&&) noexcept = default;
  PackWriter& operator=(PackWriter&&) noexcept = default;
  PackWriter(const PackWriter&) = delete;
  PackWriter& operator=(const PackWriter&) = delete;
  ~PackWriter();

 private:
  using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
  PackWriter(std::string packDir, std::string temporary, support::FileDescriptor fd,
             Compressor compressor);
  support::Status flush();
  // Appends `content` deflated, after the entry's header that began at
  // `start` of the buffer; the entry's CRC32.
  support::Result<std::uint32_t> appendWhole(std::string_view content, std::size_t start);
  support::Result<std::uint32_t> appendStreamed(std::string_view content, std::size_t start);

  std::string packDir_;
  std::string temporary_;  // emptied once renamed or removed
  support::FileDescriptor fd_;
  Compressor compressor_;
  std::string buffer_;  // written, not yet on the file
  std::uint64_t written_ = 0;
  std::vector<PackEntry> entries_;
  struct IdHash {
    std::size_t operator()(const ObjectId& id) const noexcept;
  };
  std::unordered_set<ObjectId, IdHash> added_;
};

}  // namespace mirror::history
