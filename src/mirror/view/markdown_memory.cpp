#include "mirror/view/markdown_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace mirror {
namespace {

// Blocks of at least this size; a larger request gets a block of its own.
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
// Every piece starts with its size, so that a reallocation knows what to
// copy, and keeps the alignment of any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

struct FreeBlock {
  void operator()(char* block) const { std::free(block); }
};

class Arena {
 public:
  void* allocate(std::size_t bytes) {
    const std::size_t needed = kHeader + roundUp(bytes);
    if (blocks_.empty() || used_ + needed > sizes_.back()) addBlock(needed);
    char* piece = blocks_.back().get() + used_;
    used_ += needed;
    std::memcpy(piece, &bytes, sizeof bytes);
    return piece + kHeader;
  }

  void* reallocate(void* old, std::size_t bytes) {
    void* piece = allocate(bytes);
    if (old != nullptr) std::memcpy(piece, old, std::min(sizeOf(old), bytes));
    return piece;
  }

  // Keeps one block of the usual size for the next text, frees the others,
  // so that one long text does not hold its memory for the rest of the run.
  void reset() {
    const std::size_t kept = !blocks_.empty() && sizes_.front() == kBlockBytes ? 1 : 0;
    blocks_.resize(kept);
    sizes_.resize(kept);
    used_ = 0;
  }

 private:
  static std::size_t roundUp(std::size_t bytes) {
    return (bytes + kHeader - 1) / kHeader * kHeader;
  }

  static std::size_t sizeOf(const void* piece) {
    std::size_t bytes = 0;
    std::memcpy(&bytes, static_cast<const char*>(piece) - kHeader, sizeof bytes);
    return bytes;
  }

  void addBlock(std::size_t needed) {
    const std::size_t size = std::max(needed, kBlockBytes);
    // As the library's own allocator does: no error can travel through it.
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) std::abort();
    blocks_.emplace_back(block);
    sizes_.push_back(size);
    used_ = 0;
  }

  std::vector<std::unique_ptr<char, FreeBlock>> blocks_;
  std::vector<std::size_t> sizes_;
  std::size_t used_ = 0;
};

thread_local Arena arena;

void* arenaCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) std::abort();
  void* piece = arena.allocate(count * size);
  std::memset(piece, 0, count * size);
  return piece;
}

void* arenaRealloc(void* old, std::size_t bytes) {
  return arena.reallocate(old, bytes);
}

void arenaFree(void* /*piece*/) {}

cmark_mem arenaMemory{arenaCalloc, arenaRealloc, arenaFree};

}  // namespace

cmark_mem* textMemory() {
  return &arenaMemory;
}

TextMemory::~TextMemory() {
  arena.reset();
}

}  // namespace mirror
