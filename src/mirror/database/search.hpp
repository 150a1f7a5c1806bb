#pragma once
// -search: the best matches of a query in mirror.sqlite, best first. Items
// matched in their own text come before those matched only in a comment;
// among each, FTS5's bm25 rank, a title's match weighing a hundred times a
// description's; then the newest update. A query of filters alone lists
// the most recently updated items that pass them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirror/database/search_query.hpp"
#include "support/error.hpp"

namespace mirror::database {

struct SearchHit {
  bool mergeRequest = false;
  std::int64_t iid = 0;
  std::string state;
  std::string updatedAt;
  std::string title;
  // The matching text around the match, each match between the marks
  // kSnippetMarkOn and kSnippetMarkOff; "" for a query of filters only.
  std::string snippet;
  std::optional<std::string> commentAuthor;  // where a comment matched
  std::string commentCreatedAt;
};

inline constexpr char kSnippetMarkOn = '\x01';
inline constexpr char kSnippetMarkOff = '\x02';

// The first `limit` matches of `query` in the database of `dest`.
support::Result<std::vector<SearchHit>> search(const std::string& dest, const SearchQuery& query,
                                               int limit);

// The lines of `hit`: "#123  closed  2026-03-04  Title", "!45  merged  …"
// for a merge request, then the snippet indented, with " — dave,
// 2024-03-05" after a comment's. Each match is bold where `terminal`, else
// in brackets; no control character of the texts is kept.
std::string hitLines(const SearchHit& hit, bool terminal);

}  // namespace mirror::database
