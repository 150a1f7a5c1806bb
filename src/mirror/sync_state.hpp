#pragma once
// The sync state, .sync-state.json: when the last successful run started, so
// that the next run asks only for issues updated since then.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct SyncState {
  support::Timestamp LastSync;  // wall clock, local offset, before the first request
  std::string Project;          // for the reader's information only
  std::string GitLabURL;        // as configured, a trailing slash kept
  std::int64_t IssueCount = 0;  // entries in the issue index after that run
};

inline constexpr std::string_view kStateFileName = ".sync-state.json";

// Reads the state in `dest`. A missing file is returned as the unwrapped
// file-not-found error; null reads as a state with every field zero.
support::Result<SyncState> loadState(const std::string& dest);
support::Status saveState(const std::string& dest, const SyncState& state);

support::Result<SyncState> decodeState(std::string_view text);
std::string encodeState(const SyncState& state);

}  // namespace mirror
