#pragma once
// A project's list of one kind of item, as the API names it and as the
// messages about its requests do, and how a listing of it was paged.

#include <cstddef>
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

// How a project's issues are paged: by offset (page=N), or by keyset (each
// answer names the next page), which instances that refuse deep offset
// pages (GitLab 18.3 and later) offer.
enum class Paging { Offset, Keyset };

struct IssueListing {
  std::size_t fetched = 0;  // the issues accepted
  Paging paging = Paging::Offset;
};

}  // namespace gitlab
