#pragma once
// What the view takes of a merge request's approvals file: who approved
// it, and when. The file keeps the server's answer whole, or null where
// the instance has no approvals.

#include <optional>
#include <tuple>
#include <vector>

#include "gitlab/issue_json.hpp"
#include "support/json/record.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct Approval {
  gitlab::UserRef user;
  std::optional<support::Timestamp> approvedAt;
};

struct ApprovalsRecord {
  std::optional<std::vector<Approval>> approvedBy;
};

constexpr auto jsonFields(support::json::Type<Approval>) {
  using support::json::field;
  return std::tuple{field("user", &Approval::user), field("approved_at", &Approval::approvedAt)};
}
constexpr auto jsonFields(support::json::Type<ApprovalsRecord>) {
  return std::tuple{support::json::field("approved_by", &ApprovalsRecord::approvedBy)};
}

}  // namespace mirror
