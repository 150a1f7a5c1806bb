#pragma once
// The texts of the store: the prefixes its steps put before a cause.

#include <cstdint>
#include <string>
#include <string_view>

#include "mirror/store/kind.hpp"

namespace mirror::messages {

// An item named as its kind words it: "issue 7", "merge request 7".
inline std::string storedItem(const Kind& kind, std::int64_t iid) {
  return std::string(kind.singular) + " " + std::to_string(iid);
}
// Fetched items wait in staged files until every page is in: a full or
// read-only disk fails there, not in encoding.
inline std::string keepingItem(const Kind& kind, std::int64_t iid) {
  return "keeping " + storedItem(kind, iid);
}
inline std::string removingMovedItem(const Kind& kind, std::int64_t iid) {
  return "removing moved " + storedItem(kind, iid);
}
inline std::string writingItem(const Kind& kind, std::int64_t iid) {
  return "writing " + storedItem(kind, iid);
}
inline std::string readingFile(std::string_view dir, std::string_view name) {
  return "reading " + std::string(dir) + "/" + std::string(name);
}
inline std::string parsingFile(std::string_view dir, std::string_view name) {
  return "parsing " + std::string(dir) + "/" + std::string(name);
}
// A member of .issues-index.json that names no issue.
inline std::string notAnIssueNumber(std::string_view key) {
  return "json: cannot read member name \"" + std::string(key) +
         "\": expected a decimal issue number";
}
inline constexpr std::string_view kLoadingState = "loading state";
inline std::string writingPath(std::string_view path) {
  return "writing " + std::string(path);
}
// Ends a progress line once its work has succeeded.
inline constexpr std::string_view kFetchDone = "\n";

}  // namespace mirror::messages
