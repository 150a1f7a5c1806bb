#pragma once
// The merge request record: the part of the server's merge request object
// that is kept, both as downloaded and as stored in every merge request
// file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/timestamp.hpp"

namespace gitlab {

// Lists and optional values keep "absent" (written as null) apart from empty.
struct MergeRequest {
  std::int64_t id = 0;   // instance-wide
  std::int64_t iid = 0;  // project-scoped number: names the file
  std::string title;
  std::string description;  // null from the server reads as ""
  std::string state;        // "opened", "locked", "merged", "closed"
  bool draft = false;
  std::string sourceBranch;
  std::string targetBranch;
  std::optional<std::string> sha;
  std::optional<std::string> mergeCommitSHA;
  std::optional<std::string> squashCommitSHA;
  support::Timestamp createdAt;
  support::Timestamp updatedAt;
  std::optional<support::Timestamp> mergedAt;
  std::optional<support::Timestamp> closedAt;
  std::optional<std::vector<std::string>> labels;
  UserRef author;
  std::optional<std::vector<UserRef>> assignees;
  std::optional<std::vector<UserRef>> reviewers;
  std::optional<MilestoneRef> milestone;
  std::optional<UserRef> mergeUser;
  std::optional<UserRef> closedBy;
  std::string webURL;

  friend bool operator==(const MergeRequest&, const MergeRequest&) = default;
};

}  // namespace gitlab
