#pragma once
// A companion: per-issue data kept beside the issue files, in a directory of
// its own, one file per issue (comments, events, ...). Each is described by
// data; one step (companion_step.hpp) selects the issues, fetches and writes
// their files, sweeps and keeps its window, for every companion alike.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gitlab/gitlab_client.hpp"
#include "support/error.hpp"

namespace mirror {

// One issue's file of a companion, and how many items it holds.
struct CompanionContent {
  std::string text;
  std::size_t items = 0;
};

struct Companion {
  // Its directory under the destination, and the word its texts use for
  // what it keeps: "Fetched comments of ...", "(12 comments)".
  std::string_view name;
  // Fetches the content of issue `iid` over `connection`; an error that
  // carries status 404 when the server no longer has the issue.
  std::function<support::Result<CompanionContent>(const gitlab::GitLabClient& client,
                                                  gitlab::Connection& connection, std::int64_t iid,
                                                  const gitlab::FetchObserver& observer)>
      fetch;
};

}  // namespace mirror
