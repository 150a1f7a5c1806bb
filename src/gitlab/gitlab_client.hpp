#pragma once
// The issues API client: every issue of one project that matches the
// filters, page by page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace gitlab {

struct GitLabClient {
  std::string BaseURL;  // one trailing "/" already removed; may carry a path
  std::string Token;    // sent as PRIVATE-TOKEN, only to BaseURL's origin
  std::string Project;  // group/subgroup/name or a numeric ID

  // The issues of all pages in the order received. Prints
  // "\rFetched %d issues..." after each page and a line break after the last.
  // Paging stops at a page of fewer than 100 issues or one without
  // X-Next-Page. A status other than 200 fails with "API error %d: %s"; a
  // transport or decoding failure is returned unchanged; on any failure no
  // issue is returned.
  support::Result<std::vector<Issue>> FetchIssues(bool openOnly,
                                                  std::optional<support::Timestamp> updatedAfter,
                                                  std::string_view afterDate,
                                                  std::string_view beforeDate) const;
};

}  // namespace gitlab
