#pragma once
// The issues API client: every issue of one project that matches the
// filters, page by page.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/http_session.hpp"
#include "gitlab/issue.hpp"
#include "gitlab/issues_query.hpp"
#include "gitlab/retry_policy.hpp"
#include "support/error.hpp"

namespace gitlab {

// What the client tells while it fetches.
struct FetchObserver {
  // After each page: how many issues have been fetched so far.
  std::function<void(std::size_t fetched)> onPage;
  // Before waiting to try a failed request again.
  std::function<void(const RetryNotice&)> onRetry;
};

class GitLabClient {
 public:
  // `gitLabURL` as configured (it may carry a path); one trailing "/" is
  // dropped for the requests. `token` is sent as PRIVATE-TOKEN, only to that
  // URL's origin. `project` is group/subgroup/name or a numeric ID. A
  // request that fails for a passing reason is sent again up to `retries`
  // times (see RetryPolicy); with retries, a transfer that stalls for two
  // minutes counts as such a failure, and the rate-limit headers pace the
  // requests.
  GitLabClient(std::string_view gitLabURL, std::string token, std::string project, int retries = 0);

  // The issues of all pages in the order received. Paging stops at a page of
  // fewer than 100 issues or one without X-Next-Page. A status other than 200
  // fails with "API error %d: %s"; a transport or decoding failure is
  // returned unchanged; on any failure no issue is returned. After the last
  // try the error is that try's.
  support::Result<std::vector<Issue>> fetchIssues(const IssueFilters& filters,
                                                  const FetchObserver& observer) const;

 private:
  // One page appended to `issues`, tried again as `policy` allows; a failed
  // try's issues are taken back, so that a page counts once.
  support::Result<HttpResponse> fetchPage(HttpSession& session, const std::string& url,
                                          std::vector<Issue>& issues, RetryPolicy& policy,
                                          const FetchObserver& observer) const;

  std::string baseURL_;
  std::string token_;
  std::string project_;
  int retries_;
};

}  // namespace gitlab
