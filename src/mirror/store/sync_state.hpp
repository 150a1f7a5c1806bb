#pragma once
// The sync state, .sync-state.json: when the last successful run started, so
// that the next run asks only for issues updated since then.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "support/error.hpp"
#include "support/json/record.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct SyncState {
  support::Timestamp lastSync;  // wall clock, local offset, before the first request
  std::string project;          // Config::project of that run
  std::string gitLabURL;        // Config::gitLabURL of that run, a trailing slash kept and
                                // a "user:password@" part left out
  std::int64_t issueCount = 0;  // entries in the issue index after that run
  bool allFields = false;       // the files keep every member the server sends
  bool keysetPaging = false;    // the instance refused deep offset pages: list by keyset
};

constexpr auto jsonFields(support::json::Type<SyncState>) {
  using support::json::field;
  return std::tuple{field("last_sync", &SyncState::lastSync),
                    field("project", &SyncState::project),
                    field("gitlab_url", &SyncState::gitLabURL),
                    field("issue_count", &SyncState::issueCount),
                    support::json::fieldUnlessDefault("all_fields", &SyncState::allFields),
                    support::json::fieldUnlessDefault("keyset_paging", &SyncState::keysetPaging)};
}

// Reads the state in `dest`. A missing file is returned as the unwrapped
// file-not-found error; null reads as a state with every field zero.
support::Result<SyncState> loadState(const std::string& dest);
support::Status saveState(const std::string& dest, const SyncState& state);

// Whether the mirror whose state this is may be continued by a run for
// `project` at `gitLabURL`: a member the state leaves empty (an older or
// hand-made file) matches anything; projects are compared ignoring case, as
// GitLab looks them up; URLs without their "user:password@" part and any
// trailing "/", their scheme and host ignoring case.
bool mirrorsSameProject(const SyncState& state, std::string_view project,
                        std::string_view gitLabURL);

support::Result<SyncState> decodeState(std::string_view text);
std::string encodeState(const SyncState& state);

}  // namespace mirror
