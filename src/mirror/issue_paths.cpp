/*
 * Turns an issue's number and state into its directory and file name, and a file name back into
 * the number. isFiledAsOpen alone decides the directory, so callers that use it agree on where an
 * issue belongs.
 */
#include "mirror/issue_paths.hpp"

#include <charconv>

#include "support/paths.hpp"

namespace mirror {

namespace {
constexpr std::string_view kIssueFileSuffix = ".json";
}  // namespace

IssueDirectories issueDirectories(const std::string& dest) {
  return {support::joinPath(dest, kOpenSubdirectory), support::joinPath(dest, kClosedSubdirectory)};
}

bool isFiledAsOpen(std::string_view state) {
  return state == "opened";
}

std::string_view issueSubdirectory(std::string_view state) {
  return isFiledAsOpen(state) ? kOpenSubdirectory : kClosedSubdirectory;
}

std::string issueFileName(std::int64_t iid) {
  return std::to_string(iid).append(kIssueFileSuffix);
}

std::optional<std::int64_t> issueNumberOfFileName(std::string_view name) {
  if (!name.ends_with(kIssueFileSuffix)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - kIssueFileSuffix.size());
  std::int64_t iid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), iid);
  // The digits must be used up: "12a.json" stops at the a, while ".json", "+12.json" and a number
  // too large for 64 bits fail in from_chars.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // from_chars takes leading zeros and "-0"; the name must be the one
  // issueFileName gives.
  if (issueFileName(iid) != name) return std::nullopt;
  return iid;
}

}  // namespace mirror
