#pragma once
// A project's list of one kind of item, as the API names it and as the
// messages about its requests do.

#include <string_view>

namespace gitlab {

struct ItemList {
  std::string_view segment;   // ".../projects/<project>/<segment>"
  std::string_view request;   // a retry's warning: "merge requests, page 3"
  std::string_view page;      // a reading error: "expected an array of issues"
  std::string_view singular;  // a resource's request: "discussions of issue 7"
  // Whether the instance lists it by keyset where it refuses deep offset
  // pages.
  bool keyset = false;
};

inline constexpr ItemList kIssueList{.segment = "issues",
                                     .request = "issues",
                                     .page = "an array of issues",
                                     .singular = "issue",
                                     .keyset = true};
inline constexpr ItemList kMergeRequestList{.segment = "merge_requests",
                                            .request = "merge requests",
                                            .page = "an array of merge requests",
                                            .singular = "merge request",
                                            .keyset = false};

}  // namespace gitlab
