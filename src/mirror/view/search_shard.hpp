#pragma once
// One shard of the view's full-text index, html/search/<shard>.js: a
// classic script, since a page opened from the disk may fetch nothing and
// load no module, that hands the view's search script its terms and their
// postings by calling issueSearch.take({...}). A shard over kShardFileLimit
// is cut into parts, "<shard>-<hash of the part>.js", which its head file
// names: a part's name changes with its content, so that a head always
// names parts that hold what it was written with, and a kill between the
// parts and the head leaves only parts no head names.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/error.hpp"
#include "support/json/record.hpp"

namespace mirror {

// Where an item holds a term: its title ("t"), its description ("d") or
// the comment whose note id it is ("123"), with the text around the
// term's first place there (none for a title, which the view has).
struct SearchPosting {
  std::int64_t kind = 0;  // kSearchKinds' number
  std::int64_t iid = 0;
  std::string where;
  std::string snippet;

  friend bool operator==(const SearchPosting&, const SearchPosting&) = default;
};

constexpr auto jsonFields(support::json::Type<SearchPosting>) {
  using support::json::field;
  return std::tuple{field("k", &SearchPosting::kind), field("i", &SearchPosting::iid),
                    field("w", &SearchPosting::where), field("s", &SearchPosting::snippet)};
}

// What a posting counts for in the ranking: a title (3) above a
// description (2) above a comment (1).
std::int64_t searchWeight(const SearchPosting& posting);

// The order of a term's postings: by kind, then by weight, the highest
// first, then the highest number first. Not by the items' update times,
// the last of the view's ranking, so that an item changed only in its
// time leaves its shards as they are: the view's script has each item's
// time, and the best results of a kind's weight are the newest of those
// whose number is above where the parts it has not read begin.
bool ranksBefore(const SearchPosting& a, const SearchPosting& b);

// Where a part of a shard begins: the term, kind, weight and number of its
// first posting.
struct SearchPartStart {
  std::string term;
  std::int64_t kind = 0;
  std::int64_t weight = 0;
  std::int64_t iid = 0;

  friend bool operator==(const SearchPartStart&, const SearchPartStart&) = default;
};

constexpr auto jsonFields(support::json::Type<SearchPartStart>) {
  using support::json::field;
  return std::tuple{field("t", &SearchPartStart::term), field("k", &SearchPartStart::kind),
                    field("w", &SearchPartStart::weight), field("i", &SearchPartStart::iid)};
}

struct SearchTermPostings {
  std::string term;
  std::vector<SearchPosting> postings;

  friend bool operator==(const SearchTermPostings&, const SearchTermPostings&) = default;
};

constexpr auto jsonFields(support::json::Type<SearchTermPostings>) {
  using support::json::field;
  return std::tuple{field("t", &SearchTermPostings::term),
                    field("p", &SearchTermPostings::postings)};
}

// One file of a shard as written: its head names its parts and where
// each begins, so that a script loads only the parts a word is in; a part
// names none.
struct SearchShardFile {
  std::string shard;
  std::vector<std::string> parts;
  std::vector<SearchPartStart> starts;  // each part's
  std::vector<SearchTermPostings> terms;

  friend bool operator==(const SearchShardFile&, const SearchShardFile&) = default;
};

constexpr auto jsonFields(support::json::Type<SearchShardFile>) {
  using support::json::field;
  return std::tuple{
      field("shard", &SearchShardFile::shard), field("parts", &SearchShardFile::parts),
      field("starts", &SearchShardFile::starts), field("terms", &SearchShardFile::terms)};
}

inline constexpr std::size_t kShardFileLimit = std::size_t{512} * 1024;

struct ShardFileText {
  std::string name;  // with ".js"
  std::string content;
};

// A shard's postings by term, each term's in the order ranksBefore gives.
using ShardPostings = std::map<std::string, std::vector<SearchPosting>, std::less<>>;

// Cuts the postings of shard `name`, given by term and each term's in rank
// order, into its files, each at most `limit` bytes (a posting larger than
// a file, which the snippets' length rules out, alone in its part): hands
// each part to `sink` once it is full and the head last, so that a shard of
// a common word is never whole in memory and a kill before the head
// leaves only parts no head names. No terms, no head.
class ShardEncoder {
 public:
  using Sink = std::function<support::Status(ShardFileText file)>;
  ShardEncoder(std::string_view name, Sink sink, std::size_t limit = kShardFileLimit);

  // Fails with the sink's error.
  support::Status add(std::string_view term, const SearchPosting& posting);
  support::Status finish();

 private:
  struct Chunk {
    std::string body;
    SearchPartStart start;
  };
  support::Status endChunk();
  support::Status writePart(const std::string& body, const SearchPartStart& start);

  std::string name_;
  Sink sink_;
  std::size_t budget_;
  std::string current_;  // the terms' array body of the file being filled
  SearchPartStart start_;
  bool open_ = false;  // whether current_ ends in openTerm_'s postings
  std::string openTerm_;
  std::optional<Chunk> held_;  // the first file's, till a second shows it is a part
  std::vector<std::string> parts_;
  std::vector<SearchPartStart> starts_;
};

// The files of shard `name` holding `postings`, as ShardEncoder cuts
// them: the head first, then its parts.
std::vector<ShardFileText> encodeShard(std::string_view name, const ShardPostings& postings,
                                       std::size_t limit = kShardFileLimit);

// The file that `content` is, as encodeShard wrote it. Fails with the
// reader's error, or "not a shard of the search index".
support::Result<SearchShardFile> decodeShardFile(std::string_view content);

// Whether `file` is a part of shard `name`.
bool isPartOf(std::string_view file, std::string_view name);

}  // namespace mirror
