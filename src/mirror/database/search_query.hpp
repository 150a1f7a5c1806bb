#pragma once
// A -search query, read here rather than handed to FTS5 whole: its words
// become an FTS5 expression that always parses (each word and phrase a
// quoted string, so that no character of the user's is FTS5 syntax), and
// its filters become conditions on the rows.
//
//   words              crash "null pointer" segv*   (all of them)
//   operators          OR, NOT, AND, and parentheses, as FTS5 reads them
//   author:NAME        the item's author (a username)
//   label:NAME         repeatable: every one of them
//   state:opened|closed|merged   kind:issue|mr   is:deleted
//   after:DAY before:DAY         the creation day (UTC), inclusive
//
// A word with Chinese, Japanese or Korean letters also matches the
// phrase of their bigrams in the search_extra column (cjk_bigrams.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirror::database {

struct SearchFilters {
  std::optional<std::string> author;
  std::vector<std::string> labels;
  std::optional<std::string> state;
  std::optional<std::string> kind;  // "issue" or "mr"
  bool deleted = false;
  std::optional<std::string> after;   // YYYY-MM-DD
  std::optional<std::string> before;  // YYYY-MM-DD
};

struct SearchQuery {
  std::string match;  // the FTS5 expression; "" for a query of filters only
  SearchFilters filters;
};

// The part of the query that could not be read, as the user wrote it, and
// why.
struct QueryError {
  std::string part;
  std::string reason;
};

std::variant<SearchQuery, QueryError> parseQuery(std::string_view text);

}  // namespace mirror::database
