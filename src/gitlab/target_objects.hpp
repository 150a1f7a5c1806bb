#pragma once
// What a restore reads of the project it writes into and of the server's
// answers to its writes.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "support/json/record.hpp"

namespace gitlab {

inline constexpr std::int64_t kOwnerAccess = 50;

struct Access {
  std::int64_t accessLevel = 0;
};
struct Permissions {
  std::optional<Access> projectAccess;
  std::optional<Access> groupAccess;
};
// The project as `GET /projects/:id` gives it to the token's user.
struct TargetProject {
  std::int64_t id = 0;
  std::string pathWithNamespace;
  std::string webURL;
  std::optional<Permissions> permissions;

  // Whether the token's user owns the project, by its own or its group's
  // membership.
  bool ownedByUser() const {
    if (!permissions) return false;
    const auto level = [](const std::optional<Access>& access) {
      return access ? access->accessLevel : 0;
    };
    return level(permissions->projectAccess) >= kOwnerAccess ||
           level(permissions->groupAccess) >= kOwnerAccess;
  }
};
// The token's user, from `GET /user`.
struct CurrentUser {
  std::int64_t id = 0;
  std::string username;
  bool isAdmin = false;
};
// An object known by its number alone: a user, an issue's iid, a milestone.
struct Numbered {
  std::int64_t id = 0;
  std::int64_t iid = 0;
  std::string title;
  std::string name;
};
// An issue the target already holds.
struct TargetIssue {
  std::int64_t iid = 0;
  std::string title;
  std::string description;
};

// A new thread's answer.
struct CreatedDiscussion {
  std::string id;
};
// An upload's answer: where its file now is, "/uploads/<secret>/<name>".
struct CreatedUpload {
  std::string url;
};

constexpr auto jsonFields(support::json::Type<Access>) {
  return std::tuple{support::json::field("access_level", &Access::accessLevel)};
}
constexpr auto jsonFields(support::json::Type<Permissions>) {
  using support::json::field;
  return std::tuple{field("project_access", &Permissions::projectAccess),
                    field("group_access", &Permissions::groupAccess)};
}
constexpr auto jsonFields(support::json::Type<TargetProject>) {
  using support::json::field;
  return std::tuple{field("id", &TargetProject::id),
                    field("path_with_namespace", &TargetProject::pathWithNamespace),
                    field("web_url", &TargetProject::webURL),
                    field("permissions", &TargetProject::permissions)};
}
constexpr auto jsonFields(support::json::Type<CurrentUser>) {
  using support::json::field;
  return std::tuple{field("id", &CurrentUser::id), field("username", &CurrentUser::username),
                    field("is_admin", &CurrentUser::isAdmin)};
}
constexpr auto jsonFields(support::json::Type<Numbered>) {
  using support::json::field;
  return std::tuple{field("id", &Numbered::id), field("iid", &Numbered::iid),
                    field("title", &Numbered::title), field("name", &Numbered::name)};
}
constexpr auto jsonFields(support::json::Type<TargetIssue>) {
  using support::json::field;
  return std::tuple{field("iid", &TargetIssue::iid), field("title", &TargetIssue::title),
                    field("description", &TargetIssue::description)};
}
constexpr auto jsonFields(support::json::Type<CreatedDiscussion>) {
  return std::tuple{support::json::field("id", &CreatedDiscussion::id)};
}
constexpr auto jsonFields(support::json::Type<CreatedUpload>) {
  return std::tuple{support::json::field("url", &CreatedUpload::url)};
}

}  // namespace gitlab
