#include "mirror/view/search_spill.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "mirror/view/messages.hpp"
#include "mirror/view/search_terms.hpp"

namespace mirror {
namespace {

template <typename Number>
void spillNumber(std::string& out, Number value) {
  char bytes[sizeof(Number)];
  std::memcpy(bytes, &value, sizeof(Number));
  out.append(bytes, sizeof(Number));
}

void spillText(std::string& out, std::string_view text) {
  spillNumber(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Reads back what spillNumber and spillText wrote, in order.
class SpillCursor {
 public:
  explicit SpillCursor(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return bytes_.empty(); }
  template <typename Number>
  Number number() {
    Number value{};
    std::memcpy(&value, bytes_.data(), sizeof(Number));
    bytes_.remove_prefix(sizeof(Number));
    return value;
  }
  std::string text() {
    const auto length = number<std::uint32_t>();
    std::string out(bytes_.substr(0, length));
    bytes_.remove_prefix(length);
    return out;
  }

 private:
  std::string_view bytes_;
};

// One posting as the spill keeps it, the term and the posting read.
struct SpillRecord {
  std::string term;
  SearchPosting posting;
};

bool recordBefore(const SpillRecord& a, const SpillRecord& b) {
  const int terms = a.term.compare(b.term);
  return terms != 0 ? terms < 0 : ranksBefore(a.posting, b.posting);
}

SpillRecord readRecord(SpillCursor& cursor) {
  SpillRecord record;
  record.term = cursor.text();
  record.posting.kind = cursor.number<std::int64_t>();
  record.posting.iid = cursor.number<std::int64_t>();
  record.posting.where = cursor.text();
  record.posting.snippet = cursor.text();
  return record;
}

void spillRecord(std::string& out, std::string_view term, const SearchPosting& posting) {
  spillText(out, term);
  spillNumber(out, posting.kind);
  spillNumber(out, posting.iid);
  spillText(out, posting.where);
  spillText(out, posting.snippet);
}

// The records of `buffer` in the order a shard's files keep them, so that
// a shard is a merge of sorted runs.
std::string sortedRecords(const std::string& buffer) {
  std::vector<SpillRecord> records;
  for (SpillCursor cursor(buffer); !cursor.done();) records.push_back(readRecord(cursor));
  std::sort(records.begin(), records.end(), recordBefore);
  std::string sorted;
  sorted.reserve(buffer.size());
  for (const SpillRecord& record : records) spillRecord(sorted, record.term, record.posting);
  return sorted;
}

// A sorted run read a window at a time.
class RunReader {
 public:
  RunReader(const support::ScratchSpace& space, support::ScratchSpace::Location at,
            std::size_t length)
      : space_(space), at_(at), length_(length) {}

  // The next record into `record`; false at the run's end.
  support::Result<bool> next(SpillRecord& record) {
    if (read_ + position_ == length_) return false;
    // A record is its term's length and text, two numbers, and two texts.
    std::size_t size = 4;
    for (const std::size_t after : {std::size_t{16}, std::size_t{0}}) {
      if (support::Status held = hold(size); !held.ok()) return held.error();
      size += lengthAt(size - 4) + after + 4;
    }
    if (support::Status held = hold(size); !held.ok()) return held.error();
    size += lengthAt(size - 4);
    if (support::Status held = hold(size); !held.ok()) return held.error();
    SpillCursor cursor(std::string_view(window_).substr(position_, size));
    record = readRecord(cursor);
    position_ += size;
    return true;
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{64} << 10;

  std::uint32_t lengthAt(std::size_t offset) const {
    std::uint32_t length = 0;
    std::memcpy(&length, window_.data() + position_ + offset, sizeof length);
    return length;
  }
  // Makes the window hold `bytes` from where the next record begins.
  support::Status hold(std::size_t bytes) {
    if (window_.size() - position_ >= bytes) return {};
    read_ += position_;
    position_ = 0;
    const std::size_t wanted = std::min(std::max(kWindow, bytes), length_ - read_);
    support::ScratchSpace::Location from = at_;
    from.offset += read_;
    if (support::Status read = space_.read(from, wanted, window_); !read.ok()) return read;
    if (window_.size() < bytes) return support::Error(std::string(messages::kSearchSpillCut));
    return {};
  }

  const support::ScratchSpace& space_;
  support::ScratchSpace::Location at_;
  std::size_t length_;
  std::size_t read_ = 0;  // of the run, before the window
  std::size_t position_ = 0;
  std::string window_;
};

}  // namespace

SearchSpill::SearchSpill(std::string directory, std::size_t buffer)
    : space_(std::move(directory)),
      buffers_(kMostSearchShards),
      buffer_(buffer),
      chunks_(kMostSearchShards) {}

support::Status SearchSpill::add(
    const std::map<std::string, SearchPosting, std::less<>>& postings) {
  std::set<std::uint16_t> buckets;
  for (const auto& [term, posting] : postings) {
    const std::uint32_t bucket = shardOf(term, kMostSearchShards);
    buckets.insert(static_cast<std::uint16_t>(bucket));
    std::string& buffer = buffers_[bucket];
    const std::size_t before = buffer.size();
    spillRecord(buffer, term, posting);
    buffered_ += buffer.size() - before;
    bytes_ += term.size() + posting.snippet.size() + posting.where.size() + 32;
  }
  std::string list;
  for (const std::uint16_t bucket : buckets) spillNumber(list, bucket);
  auto at = space_.append(list);
  if (!at.ok()) return at.error();
  items_.push_back({at.value(), list.size()});
  return buffered_ > buffer_ ? flush() : support::Status();
}

support::Status SearchSpill::finish() {
  return flush();
}

support::Status SearchSpill::flush() {
  for (std::size_t bucket = 0; bucket < buffers_.size(); ++bucket) {
    std::string& buffer = buffers_[bucket];
    if (buffer.empty()) continue;
    auto at = space_.append(sortedRecords(buffer));
    if (!at.ok()) return at.error();
    chunks_[bucket].push_back({at.value(), buffer.size()});
    std::string().swap(buffer);
  }
  buffered_ = 0;
  return {};
}

std::set<std::uint32_t> SearchSpill::shardsHolding(std::uint32_t shards) const {
  std::set<std::uint32_t> holding;
  for (std::uint32_t bucket = 0; bucket < chunks_.size(); ++bucket) {
    if (!chunks_[bucket].empty()) holding.insert(bucket & (shards - 1));
  }
  return holding;
}

support::Result<std::vector<std::uint16_t>> SearchSpill::itemShards(std::size_t item,
                                                                    std::uint32_t shards) const {
  std::string bytes;
  if (support::Status read = space_.read(items_[item].at, items_[item].length, bytes); !read.ok()) {
    return read.error();
  }
  std::set<std::uint16_t> held;
  for (SpillCursor cursor(bytes); !cursor.done();) {
    held.insert(static_cast<std::uint16_t>(cursor.number<std::uint16_t>() & (shards - 1)));
  }
  return std::vector<std::uint16_t>(held.begin(), held.end());
}

support::Status SearchSpill::eachPosting(std::uint32_t shard, std::uint32_t shards,
                                         const PostingVisitor& visit) const {
  std::vector<RunReader> runs;
  for (std::uint32_t bucket = shard; bucket < kMostSearchShards; bucket += shards) {
    for (const Chunk& chunk : chunks_[bucket]) runs.emplace_back(space_, chunk.at, chunk.length);
  }
  // The next record of each run, the first of them at the heap's top.
  std::vector<SpillRecord> next(runs.size());
  const auto later = [&](std::size_t a, std::size_t b) { return recordBefore(next[b], next[a]); };
  std::vector<std::size_t> heap;
  const auto advance = [&](std::size_t run) -> support::Status {
    auto more = runs[run].next(next[run]);
    if (!more.ok()) return more.error();
    if (more.value()) {
      heap.push_back(run);
      std::push_heap(heap.begin(), heap.end(), later);
    }
    return {};
  };
  for (std::size_t run = 0; run < runs.size(); ++run) {
    if (support::Status read = advance(run); !read.ok()) return read;
  }
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const std::size_t run = heap.back();
    heap.pop_back();
    if (support::Status visited = visit(next[run].term, next[run].posting); !visited.ok()) {
      return visited;
    }
    if (support::Status read = advance(run); !read.ok()) return read;
  }
  return {};
}

support::Result<ShardPostings> SearchSpill::shard(std::uint32_t shard, std::uint32_t shards) const {
  ShardPostings postings;
  if (support::Status read =
          eachPosting(shard, shards,
                      [&](const std::string& term, const SearchPosting& posting) {
                        postings[term].push_back(posting);
                        return support::Status();
                      });
      !read.ok()) {
    return read.error();
  }
  return postings;
}

}  // namespace mirror
