#pragma once
// The one reader of the mirror's files: the view, the attachments companion
// and every later reader take an issue's files through it, each read in
// the form its record gives (members it does not know are passed over, so
// a whole file reads as well as a trimmed one).
//
// Each read fails with "reading %s: %w", naming the file; a companion's
// reader gives none where the issue has no such file.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gitlab/discussion.hpp"
#include "gitlab/issue.hpp"
#include "gitlab/merge_request.hpp"
#include "mirror/store/approvals_record.hpp"
#include "mirror/store/attachment_record.hpp"
#include "mirror/store/event_records.hpp"
#include "mirror/store/link_record.hpp"
#include "mirror/store/vocabulary.hpp"
#include "support/error.hpp"
#include "support/json/record.hpp"

namespace mirror {

// The members of a whole issue file (-all-fields) that an issue is made
// with beside its record's; each none in a trimmed file.
struct IssueSettings {
  std::optional<bool> confidential;
  std::optional<std::string> dueDate;  // YYYY-MM-DD
  std::optional<std::int64_t> weight;
  std::optional<std::string> issueType;
  std::optional<bool> discussionLocked;
};

constexpr auto jsonFields(support::json::Type<IssueSettings>) {
  using support::json::field;
  return std::tuple{field("confidential", &IssueSettings::confidential),
                    field("due_date", &IssueSettings::dueDate),
                    field("weight", &IssueSettings::weight),
                    field("issue_type", &IssueSettings::issueType),
                    field("discussion_locked", &IssueSettings::discussionLocked)};
}

// The issue file at `path` (open/ or closed/ of a mirror).
support::Result<gitlab::Issue> readIssue(const std::string& path);
support::Result<IssueSettings> readIssueSettings(const std::string& path);
// The merge request file at `path` (under merge_requests/).
support::Result<gitlab::MergeRequest> readMergeRequest(const std::string& path);

// An item file read once for all its records: the members issues and merge
// requests share, and an issue's settings or a merge request's own record.
struct ItemRecord {
  gitlab::Issue shared;
  IssueSettings settings;
  std::optional<gitlab::MergeRequest> mergeRequest;
};
support::Result<ItemRecord> readItemRecord(const std::string& path, bool isMergeRequest);

// The companions' files of item `iid` of the kind whose files are in
// `dest` (the destination itself for issues, its merge_requests/ for merge
// requests): its comments, with `internal` settled as the files of older
// servers leave it; its events, its attachments, an issue's links.
support::Result<std::optional<std::vector<gitlab::Discussion>>> readComments(
    const std::string& dest, std::int64_t iid);
support::Result<std::optional<IssueEvents>> readEvents(const std::string& dest, std::int64_t iid);
support::Result<std::optional<std::vector<AttachmentRecord>>> readAttachments(
    const std::string& dest, std::int64_t iid);
support::Result<std::optional<std::vector<LinkRecord>>> readLinks(const std::string& dest,
                                                                  std::int64_t iid);
// Merge request `iid`'s approvals; none where it has no file or the file
// holds null.
support::Result<std::optional<ApprovalsRecord>> readApprovals(const std::string& dest,
                                                              std::int64_t iid);

// The project's labels and milestones (-labels); none without the file.
support::Result<std::optional<std::vector<LabelRecord>>> readLabels(const std::string& dest);
support::Result<std::optional<std::vector<MilestoneRecord>>> readMilestones(
    const std::string& dest);

}  // namespace mirror
