#pragma once
// The new postings of an update of the view's full-text index, kept out of
// memory until their shards are written: a first index of a large mirror
// holds far more postings than a run may keep at once. Each posting goes
// to the bucket of its term among kMostSearchShards, which a shard of any
// smaller power of two is a set of (the shard is the low bits of the
// term's hash), so that how many shards there are need not be known before
// every item is read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mirror/view/search_shard.hpp"
#include "support/error.hpp"
#include "support/scratch_file.hpp"

namespace mirror {

inline constexpr std::uint32_t kMostSearchShards = 4096;
inline constexpr std::size_t kSearchSpillBuffer = std::size_t{8} << 20;

class SearchSpill {
 public:
  // Keeps its scratch files in `directory`, writing out its buckets, each
  // a run sorted by term and rank, once they hold `buffer` bytes: the
  // buffer is most of what the spill holds in memory.
  explicit SearchSpill(std::string directory, std::size_t buffer = kSearchSpillBuffer);

  // Keeps the postings of the next item, numbered from 0 in the order
  // they are added.
  support::Status add(const std::map<std::string, SearchPosting, std::less<>>& postings);
  // About what the postings kept take in a shard's files.
  std::size_t bytes() const { return bytes_; }
  // Writes out what is still held; before the readings below.
  support::Status finish();

  // The shards among `shards` (a power of two up to kMostSearchShards)
  // that hold a posting kept.
  std::set<std::uint32_t> shardsHolding(std::uint32_t shards) const;
  // The shards among `shards` that item `item` has terms in, in order,
  // as small as a shard's number allows: a first index holds them for
  // every item.
  support::Result<std::vector<std::uint16_t>> itemShards(std::size_t item,
                                                         std::uint32_t shards) const;
  // Hands `visit` each posting kept for shard `shard` among `shards`, by
  // term and each term's in rank order (ranksBefore), merged from the
  // sorted runs the buckets were written out in, a window of each at a
  // time: a common word's postings are never all in memory. Fails with a
  // read's error or `visit`'s.
  using PostingVisitor =
      std::function<support::Status(const std::string& term, const SearchPosting& posting)>;
  support::Status eachPosting(std::uint32_t shard, std::uint32_t shards,
                              const PostingVisitor& visit) const;
  // The postings kept for shard `shard` among `shards`, by term, each
  // term's in rank order.
  support::Result<ShardPostings> shard(std::uint32_t shard, std::uint32_t shards) const;

 private:
  struct Chunk {
    support::ScratchSpace::Location at;
    std::size_t length = 0;
  };
  support::Status flush();

  support::ScratchSpace space_;
  std::vector<std::string> buffers_;  // by bucket
  std::size_t buffer_;
  std::size_t buffered_ = 0;
  std::vector<std::vector<Chunk>> chunks_;  // by bucket
  std::vector<Chunk> items_;                // each item's buckets
  std::size_t bytes_ = 0;
};

}  // namespace mirror
