/*
 * Turns an issue into its stored text and back by way of the field table for Issue.
 */
#include "gitlab/issue_json.hpp"

namespace gitlab {

std::string encodeIssue(const Issue& issue) {
  return support::json::encodeRecord(issue, 1024 + issue.description.size());
}

support::Result<Issue> decodeIssue(std::string_view text) {
  return support::json::decodeRecord<Issue>(text);
}

}  // namespace gitlab
