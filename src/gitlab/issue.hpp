#pragma once
// The issue record: the part of the server's issue object that is kept, both
// as downloaded and as stored in every issue file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/timestamp.hpp"

namespace gitlab {

struct UserRef {
  std::int64_t ID = 0;
  std::string Username;
  std::string Name;
};

struct MilestoneRef {
  std::int64_t ID = 0;
  std::string Title;
};

// Members appear in files in this order. Lists and optional values keep
// "absent" (written as null) apart from empty.
struct Issue {
  std::int64_t ID = 0;   // instance-wide
  std::int64_t IID = 0;  // project-scoped number: names the issue file
  std::string Title;
  std::string Description;  // null from the server reads as ""
  std::string State;        // as sent; "opened" selects the open directory
  support::Timestamp CreatedAt;
  support::Timestamp UpdatedAt;
  std::optional<support::Timestamp> ClosedAt;
  std::optional<std::vector<std::string>> Labels;
  UserRef Author;
  std::optional<std::vector<UserRef>> Assignees;
  std::optional<MilestoneRef> Milestone;
  std::string WebURL;
};

}  // namespace gitlab
