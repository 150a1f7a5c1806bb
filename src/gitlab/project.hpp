#pragma once
// The project a mirror is of, as the server names it.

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

// Reads the server's project object.
support::Result<ProjectRef> decodeProject(std::string_view text);

}  // namespace gitlab
