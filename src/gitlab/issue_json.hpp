#pragma once
// The JSON form of Issue, UserRef and MilestoneRef, one table each: members
// are written in these orders, all thirteen of an issue always, and read
// straight from the tokenizer.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/json/record.hpp"

namespace gitlab {

constexpr auto jsonFields(support::json::Type<UserRef>) {
  using support::json::field;
  return std::tuple{field("id", &UserRef::id), field("username", &UserRef::username),
                    field("name", &UserRef::name)};
}

constexpr auto jsonFields(support::json::Type<MilestoneRef>) {
  using support::json::field;
  return std::tuple{field("id", &MilestoneRef::id), field("title", &MilestoneRef::title)};
}

constexpr auto jsonFields(support::json::Type<Issue>) {
  using support::json::field;
  return std::tuple{field("id", &Issue::id),
                    field("iid", &Issue::iid),
                    field("title", &Issue::title),
                    field("description", &Issue::description),
                    field("state", &Issue::state),
                    field("created_at", &Issue::createdAt),
                    field("updated_at", &Issue::updatedAt),
                    field("closed_at", &Issue::closedAt),
                    field("labels", &Issue::labels),
                    field("author", &Issue::author),
                    field("assignees", &Issue::assignees),
                    field("milestone", &Issue::milestone),
                    field("web_url", &Issue::webURL)};
}

// The stored text of one issue file.
std::string encodeIssue(const Issue& issue);

// Reads a whole issue file's text.
support::Result<Issue> decodeIssue(std::string_view text);

}  // namespace gitlab
