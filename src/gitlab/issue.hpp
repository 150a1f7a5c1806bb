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
  std::int64_t id = 0;
  std::string username;
  std::string name;

  friend bool operator==(const UserRef&, const UserRef&) = default;
};

struct MilestoneRef {
  std::int64_t id = 0;
  std::string title;

  friend bool operator==(const MilestoneRef&, const MilestoneRef&) = default;
};

// Lists and optional values keep "absent" (written as null) apart from empty.
struct Issue {
  std::int64_t id = 0;   // instance-wide
  std::int64_t iid = 0;  // project-scoped number: names the issue file
  std::string title;
  std::string description;  // null from the server reads as ""
  std::string state;        // as sent; "opened" selects the open directory
  support::Timestamp createdAt;
  support::Timestamp updatedAt;
  std::optional<support::Timestamp> closedAt;
  std::optional<std::vector<std::string>> labels;
  UserRef author;
  std::optional<std::vector<UserRef>> assignees;
  std::optional<MilestoneRef> milestone;
  std::string webURL;

  friend bool operator==(const Issue&, const Issue&) = default;
};

}  // namespace gitlab
