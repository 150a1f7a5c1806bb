#pragma once
// The URLs the client asks: a page of a project's list of items (by
// offset or by keyset) and of an item's own lists, the project itself, a
// group's projects, an upload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/timestamp.hpp"

namespace gitlab {

struct IssueFilters {
  bool openOnly = false;
  std::optional<support::Timestamp> updatedAfter;
  std::string after;   // YYYY-MM-DD, not checked; empty when not given
  std::string before;  // YYYY-MM-DD, not checked; empty when not given
};

inline constexpr int kPerPage = 100;

// `text` as one URL path segment: letters, digits and - _ . ~ $ & + : = @
// stay, every other byte becomes %XX with upper-case hex ("a/b" -> "a%2Fb").
std::string escapePathSegment(std::string_view text);

// `text` form-escaped: letters, digits and - _ . ~ stay, space becomes "+",
// every other byte %XX with upper-case hex.
std::string escapeQueryComponent(std::string_view text);

// "<baseURL>/api/v4/projects/<project>/<segment>" ("issues"), the list's
// address without a query.
std::string itemsPath(std::string_view baseURL, std::string_view project, std::string_view segment);

// "<baseURL>/api/v4/projects/<project>/<segment>?<query>" with the query's
// parameters sorted by name: page `page` by offset.
std::string itemsPageURL(std::string_view baseURL, std::string_view project,
                         std::string_view segment, const IssueFilters& filters, int page);

// The same list's first page by keyset, by ascending ID; the next pages are
// the addresses the answers name.
std::string itemsKeysetURL(std::string_view baseURL, std::string_view project,
                           std::string_view segment, const IssueFilters& filters);

// "<baseURL>/api/v4/projects/<project>", the project as one path segment.
std::string projectURL(std::string_view baseURL, std::string_view project);

// "<projectURL>/<resource>?<query>": page `page` of the project's list
// `resource` ("labels"), with `parameters` and the page's, sorted by name.
std::string projectListPageURL(std::string_view baseURL, std::string_view project,
                               std::string_view resource,
                               std::vector<std::pair<std::string_view, std::string>> parameters,
                               int page);

// Which projects of a group its listing asks for: those with issues
// enabled, or every one (the server has no filter for issues or merge
// requests enabled; the caller keeps those it wants).
enum class GroupListing { WithIssues, All };

// "<baseURL>/api/v4/groups/<group>/projects?<query>", the group as one path
// segment: the projects of `listing` of the group and its subgroups,
// archived ones too, by ascending ID.
std::string groupProjectsPageURL(std::string_view baseURL, std::string_view group, int page,
                                 GroupListing listing);

// "<baseURL>/api/v4/groups/<group>/<segment>?<query>" ("issues",
// "merge_requests"), the group as one path segment: page `page` of the
// group's items, those of its subgroups too, updated after `updatedAfter`,
// whoever made them.
std::string groupItemsPageURL(std::string_view baseURL, std::string_view group,
                              std::string_view segment, support::Timestamp updatedAfter, int page);

// "<projectURL>/uploads/<secret>/<filename>", the name as one path segment.
std::string uploadURL(std::string_view baseURL, std::string_view project, std::string_view secret,
                      std::string_view filename);

// "<baseURL>/api/v4/projects/<project>/<segment>/<iid>/<resource>?page=<page>&per_page=100",
// with `resource` such as "discussions" or "resource_label_events".
std::string itemResourcePageURL(std::string_view baseURL, std::string_view project,
                                std::string_view segment, std::int64_t iid,
                                std::string_view resource, int page);

}  // namespace gitlab
