/*
 * Ties the JSON names of a merge request to the members of MergeRequest in one table, which
 * decodeMergeRequest relies on to read a whole text. The table is an overload of jsonFields chosen
 * by its argument's type, so it shares that name with the tables for UserRef and MilestoneRef that
 * come in with gitlab/issue_json.hpp.
 */
#pragma once
// The JSON form of MergeRequest: members written in this order, all of them
// always, and read straight from the tokenizer (users and the milestone as
// for issues).

#include <string>
#include <string_view>
#include <tuple>

#include "gitlab/issue_json.hpp"
#include "gitlab/merge_request.hpp"
#include "support/json/record.hpp"

namespace gitlab {

// The parameter has no name because only its type matters. A member added to MergeRequest needs an
// entry here too, or it is left out of the JSON.
constexpr auto jsonFields(support::json::Type<MergeRequest>) {
  using support::json::field;
  // The strings are the format of files already stored as well as the server's names, so changing
  // one affects how existing files are read.
  return std::tuple{field("id", &MergeRequest::id),
                    field("iid", &MergeRequest::iid),
                    field("title", &MergeRequest::title),
                    field("description", &MergeRequest::description),
                    field("state", &MergeRequest::state),
                    field("draft", &MergeRequest::draft),
                    field("source_branch", &MergeRequest::sourceBranch),
                    field("target_branch", &MergeRequest::targetBranch),
                    field("sha", &MergeRequest::sha),
                    field("merge_commit_sha", &MergeRequest::mergeCommitSHA),
                    field("squash_commit_sha", &MergeRequest::squashCommitSHA),
                    field("created_at", &MergeRequest::createdAt),
                    field("updated_at", &MergeRequest::updatedAt),
                    field("merged_at", &MergeRequest::mergedAt),
                    field("closed_at", &MergeRequest::closedAt),
                    field("labels", &MergeRequest::labels),
                    field("author", &MergeRequest::author),
                    field("assignees", &MergeRequest::assignees),
                    field("reviewers", &MergeRequest::reviewers),
                    field("milestone", &MergeRequest::milestone),
                    field("merge_user", &MergeRequest::mergeUser),
                    field("closed_by", &MergeRequest::closedBy),
                    field("web_url", &MergeRequest::webURL)};
}

// Reads a whole merge request file's text.
support::Result<MergeRequest> decodeMergeRequest(std::string_view text);

}  // namespace gitlab
