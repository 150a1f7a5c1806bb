#pragma once
// The project a mirror is of, and the projects of a group, as the server
// names them.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "support/error.hpp"
#include "support/json/record.hpp"

namespace gitlab {

struct ProjectRef {
  std::int64_t id = 0;
  std::string pathWithNamespace;  // "group/subgroup/name"
};

constexpr auto jsonFields(support::json::Type<ProjectRef>) {
  using support::json::field;
  return std::tuple{field("id", &ProjectRef::id),
                    field("path_with_namespace", &ProjectRef::pathWithNamespace)};
}

// A project as a group's listing names it.
struct GroupProject {
  std::int64_t id = 0;
  std::string pathWithNamespace;  // "group/subgroup/name"
  std::string webURL;
  bool archived = false;
  // Where the server leaves them out, the features count as enabled.
  bool issuesEnabled = true;
  bool mergeRequestsEnabled = true;
};

constexpr auto jsonFields(support::json::Type<GroupProject>) {
  using support::json::field;
  return std::tuple{field("id", &GroupProject::id),
                    field("path_with_namespace", &GroupProject::pathWithNamespace),
                    field("web_url", &GroupProject::webURL),
                    field("archived", &GroupProject::archived),
                    field("issues_enabled", &GroupProject::issuesEnabled),
                    field("merge_requests_enabled", &GroupProject::mergeRequestsEnabled)};
}

// An item (issue, merge request) of a group's listing, known only by the
// project it belongs to.
struct GroupItem {
  std::int64_t projectId = 0;
};

constexpr auto jsonFields(support::json::Type<GroupItem>) {
  return std::tuple{support::json::field("project_id", &GroupItem::projectId)};
}

// Reads the server's project object.
support::Result<ProjectRef> decodeProject(std::string_view text);

}  // namespace gitlab
