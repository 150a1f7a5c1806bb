#include "mirror/view/search_shard.hpp"

#include <array>
#include <cstdio>
#include <tuple>
#include <utility>

#include "mirror/view/messages.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

constexpr std::string_view kOpening = "issueSearch.take(";
constexpr std::string_view kClosing = ");\n";
// What a file holds beside its terms: the call, its shard's name and its
// parts' and starts' lists when empty.
constexpr std::size_t kFrame = 80;

void appendPosting(std::string& out, const SearchPosting& posting) {
  out.append("{\"k\":").append(std::to_string(posting.kind));
  out.append(",\"i\":").append(std::to_string(posting.iid)).append(",\"w\":");
  support::appendJsonString(out, posting.where);
  out.append(",\"s\":");
  support::appendJsonString(out, posting.snippet);
  out.push_back('}');
}

std::string termOpening(std::string_view term) {
  std::string out = "{\"t\":";
  support::appendJsonString(out, term);
  return out.append(",\"p\":[");
}

// The terms' array bodies of each file, none over `budget` bytes unless a
// single posting is, and where each begins.
class Chunks {
 public:
  struct Chunk {
    std::string body;
    SearchPartStart start;
  };
  explicit Chunks(std::size_t budget) : budget_(budget) {}

  void add(std::string_view term, const std::vector<SearchPosting>& postings) {
    const std::string opening = termOpening(term);
    bool open = false;
    for (const SearchPosting& posting : postings) {
      std::string text;
      appendPosting(text, posting);
      // What the posting adds: its separator, the term's opening where the
      // term is not open yet, and the closing "]}" it needs.
      const std::size_t adds = 1 + (open ? 0 : opening.size()) + text.size() + 2;
      if (!current_.empty() && current_.size() + adds > budget_) {
        if (open) current_.append("]}");
        finish();
        open = false;
      }
      if (current_.empty()) {
        start_ = {std::string(term), posting.kind, searchWeight(posting), posting.iid};
      }
      if (!open) {
        if (!current_.empty()) current_.push_back(',');
        current_.append(opening);
        open = true;
      } else {
        current_.push_back(',');
      }
      current_.append(text);
    }
    if (open) current_.append("]}");
  }
  std::vector<Chunk> done() {
    if (!current_.empty()) finish();
    return std::move(chunks_);
  }

 private:
  void finish() { chunks_.push_back({std::exchange(current_, {}), std::move(start_)}); }

  std::size_t budget_;
  std::string current_;
  SearchPartStart start_;
  std::vector<Chunk> chunks_;
};

std::string fileText(std::string_view shard, const std::vector<std::string>& parts,
                     const std::vector<SearchPartStart>& starts, std::string_view terms) {
  std::string out(kOpening);
  out.append("{\"shard\":");
  support::appendJsonString(out, shard);
  out.append(",\"parts\":[");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(',');
    support::appendJsonString(out, parts[i]);
  }
  out.append("],\"starts\":[");
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append("{\"t\":");
    support::appendJsonString(out, starts[i].term);
    out.append(",\"k\":").append(std::to_string(starts[i].kind));
    out.append(",\"w\":").append(std::to_string(starts[i].weight));
    out.append(",\"i\":").append(std::to_string(starts[i].iid)).push_back('}');
  }
  out.append("],\"terms\":[").append(terms).append("]}");
  return out.append(kClosing);
}

std::string contentHash(std::string_view content) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char byte : content) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ULL;
  }
  std::array<char, 24> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(hash));
  return hex.data();
}

}  // namespace

std::int64_t searchWeight(const SearchPosting& posting) {
  return posting.where == "t" ? 3 : posting.where == "d" ? 2 : 1;
}

bool ranksBefore(const SearchPosting& a, const SearchPosting& b) {
  const std::int64_t weightA = searchWeight(a);
  const std::int64_t weightB = searchWeight(b);
  return std::tie(a.kind, weightB, b.iid) < std::tie(b.kind, weightA, a.iid);
}

std::vector<ShardFileText> encodeShard(std::string_view name, const ShardPostings& postings,
                                       std::size_t limit) {
  Chunks chunks(limit > kFrame + name.size() ? limit - kFrame - name.size() : 1);
  for (const auto& [term, list] : postings) chunks.add(term, list);
  const std::vector<Chunks::Chunk> bodies = chunks.done();
  if (bodies.empty()) return {};
  const std::string head = std::string(name) + ".js";
  if (bodies.size() == 1) return {{head, fileText(name, {}, {}, bodies.front().body)}};
  std::vector<ShardFileText> files(1);
  std::vector<std::string> parts;
  std::vector<SearchPartStart> starts;
  for (const Chunks::Chunk& body : bodies) {
    std::string content = fileText(name, {}, {}, body.body);
    std::string part = std::string(name) + "-" + contentHash(content);
    parts.push_back(part);
    starts.push_back(body.start);
    files.push_back({part + ".js", std::move(content)});
  }
  files.front() = {head, fileText(name, parts, starts, {})};
  return files;
}

support::Result<SearchShardFile> decodeShardFile(std::string_view content) {
  if (!content.starts_with(kOpening) || !content.ends_with(kClosing)) {
    return support::Error(std::string(messages::kNotASearchShard));
  }
  content.remove_prefix(kOpening.size());
  content.remove_suffix(kClosing.size());
  SearchShardFile file;
  support::json::TargetFor_t<SearchShardFile> target;
  target.bind(file);
  if (support::Status read = support::json::readJson(content, target); !read.ok()) {
    return read.error();
  }
  return file;
}

bool isPartOf(std::string_view file, std::string_view name) {
  return file.size() == name.size() + 1 + 16 + 3 && file.starts_with(name) &&
         file[name.size()] == '-' && file.ends_with(".js");
}

}  // namespace mirror
