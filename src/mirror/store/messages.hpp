#pragma once
// The texts of the store: the prefixes its steps put before a cause.

#include <cstdint>
#include <string>
#include <string_view>

namespace mirror::messages {

// Fetched issues wait in staged files until every page is in: a full or
// read-only disk fails there, not in encoding.
inline std::string keepingIssue(std::int64_t iid) {
  return "keeping issue " + std::to_string(iid);
}
inline std::string removingMovedIssue(std::int64_t iid) {
  return "removing moved issue " + std::to_string(iid);
}
inline std::string writingIssue(std::int64_t iid) {
  return "writing issue " + std::to_string(iid);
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
