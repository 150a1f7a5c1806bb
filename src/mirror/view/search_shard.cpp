#include "mirror/view/search_shard.hpp"

#include <algorithm>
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

ShardEncoder::ShardEncoder(std::string_view name, Sink sink, std::size_t limit)
    : name_(name),
      sink_(std::move(sink)),
      budget_(limit > kFrame + name.size() ? limit - kFrame - name.size() : 1) {}

support::Status ShardEncoder::add(std::string_view term, const SearchPosting& posting) {
  const bool continuing = open_ && term == openTerm_;
  std::string text;
  appendPosting(text, posting);
  // What the posting adds: its separator, the term's opening where the
  // term is not open yet, and the closing "]}" it needs.
  const std::size_t adds = 1 + (continuing ? 0 : termOpening(term).size()) + text.size() + 2;
  if (!current_.empty() && current_.size() + adds > budget_) {
    if (open_) current_.append("]}");
    open_ = false;
    if (support::Status ended = endChunk(); !ended.ok()) return ended;
  }
  if (current_.empty()) {
    start_ = {std::string(term), posting.kind, searchWeight(posting), posting.iid};
  }
  if (open_ && term == openTerm_) {
    current_.push_back(',');
  } else {
    if (open_) current_.append("]}");
    if (!current_.empty()) current_.push_back(',');
    current_.append(termOpening(term));
    open_ = true;
    openTerm_ = term;
  }
  current_.append(text);
  return {};
}

// The first part waits for the second: a shard of one part is its head.
support::Status ShardEncoder::endChunk() {
  if (!held_) {
    held_ = {std::exchange(current_, {}), std::move(start_)};
    return {};
  }
  if (!held_->body.empty()) {
    if (support::Status written = writePart(std::exchange(held_->body, {}), held_->start);
        !written.ok()) {
      return written;
    }
  }
  return writePart(std::exchange(current_, {}), start_);
}

support::Status ShardEncoder::writePart(const std::string& body, const SearchPartStart& start) {
  std::string content = fileText(name_, {}, {}, body);
  std::string part = name_ + "-" + contentHash(content);
  parts_.push_back(part);
  starts_.push_back(start);
  return sink_({part + ".js", std::move(content)});
}

support::Status ShardEncoder::finish() {
  if (open_) current_.append("]}");
  open_ = false;
  if (!current_.empty()) {
    if (support::Status ended = endChunk(); !ended.ok()) return ended;
  }
  if (!held_) return {};
  const std::string head = name_ + ".js";
  if (parts_.empty()) return sink_({head, fileText(name_, {}, {}, held_->body)});
  return sink_({head, fileText(name_, parts_, starts_, {})});
}

std::vector<ShardFileText> encodeShard(std::string_view name, const ShardPostings& postings,
                                       std::size_t limit) {
  std::vector<ShardFileText> files;
  ShardEncoder encoder(
      name,
      [&](ShardFileText file) {
        files.push_back(std::move(file));
        return support::Status();
      },
      limit);
  for (const auto& [term, list] : postings) {
    for (const SearchPosting& posting : list) (void)encoder.add(term, posting);
  }
  (void)encoder.finish();
  // The head first.
  if (!files.empty()) std::rotate(files.begin(), files.end() - 1, files.end());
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
