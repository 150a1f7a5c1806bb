#pragma once
// The issues API client: every issue of one project that matches the
// filters, page by page.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/issue.hpp"
#include "gitlab/issues_query.hpp"
#include "support/error.hpp"

namespace gitlab {

// Told after each page how many issues have been fetched so far.
using FetchProgress = std::function<void(std::size_t fetched)>;

class GitLabClient {
 public:
  // `gitLabURL` as configured (it may carry a path); one trailing "/" is
  // dropped for the requests. `token` is sent as PRIVATE-TOKEN, only to that
  // URL's origin. `project` is group/subgroup/name or a numeric ID.
  GitLabClient(std::string_view gitLabURL, std::string token, std::string project);

  // The issues of all pages in the order received. Paging stops at a page of
  // fewer than 100 issues or one without X-Next-Page. A status other than 200
  // fails with "API error %d: %s"; a transport or decoding failure is
  // returned unchanged; on any failure no issue is returned.
  support::Result<std::vector<Issue>> fetchIssues(const IssueFilters& filters,
                                                  const FetchProgress& progress) const;

 private:
  std::string baseURL_;
  std::string token_;
  std::string project_;
};

}  // namespace gitlab
