#include "mirror/view/search_spill.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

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
    spillText(buffer, term);
    spillNumber(buffer, posting.kind);
    spillNumber(buffer, posting.iid);
    spillText(buffer, posting.where);
    spillText(buffer, posting.snippet);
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
    auto at = space_.append(buffer);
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

support::Result<ShardPostings> SearchSpill::shard(std::uint32_t shard, std::uint32_t shards) const {
  ShardPostings postings;
  std::string bytes;
  for (std::uint32_t bucket = shard; bucket < kMostSearchShards; bucket += shards) {
    for (const Chunk& chunk : chunks_[bucket]) {
      if (support::Status read = space_.read(chunk.at, chunk.length, bytes); !read.ok()) {
        return read.error();
      }
      for (SpillCursor cursor(bytes); !cursor.done();) {
        std::string term = cursor.text();
        SearchPosting posting;
        posting.kind = cursor.number<std::int64_t>();
        posting.iid = cursor.number<std::int64_t>();
        posting.where = cursor.text();
        posting.snippet = cursor.text();
        postings[std::move(term)].push_back(std::move(posting));
      }
    }
  }
  for (auto& [term, list] : postings) std::sort(list.begin(), list.end(), ranksBefore);
  return postings;
}

}  // namespace mirror
