#pragma once
// DEST/projects.json of a group run: every project ever seen in the group,
// one entry per project ID, with the outcome of its last run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/error.hpp"
#include "support/json/record.hpp"
#include "support/timestamp.hpp"

namespace mirror {

inline constexpr std::string_view kSyncedStatus = "synced";
inline constexpr std::string_view kFailedStatus = "failed";
inline constexpr std::string_view kGoneStatus = "gone";  // no longer listed in the group

struct GroupEntry {
  std::int64_t id = 0;
  std::string path;  // path_with_namespace
  std::string webURL;
  bool archived = false;
  // Its mirror, relative to the group's destination; none where no folder
  // was made (a path refused as unsafe, a first run that failed).
  std::optional<std::string> dir;
  std::string status;  // kSyncedStatus, kFailedStatus or kGoneStatus
  std::optional<std::string> error;
  std::optional<support::Timestamp> lastSync;  // from its sync state
  std::optional<std::int64_t> issueCount;      // from its sync state
};

constexpr auto jsonFields(support::json::Type<GroupEntry>) {
  using support::json::field;
  return std::tuple{field("id", &GroupEntry::id),
                    field("path", &GroupEntry::path),
                    field("web_url", &GroupEntry::webURL),
                    field("archived", &GroupEntry::archived),
                    field("dir", &GroupEntry::dir),
                    field("status", &GroupEntry::status),
                    field("error", &GroupEntry::error),
                    field("last_sync", &GroupEntry::lastSync),
                    field("issue_count", &GroupEntry::issueCount)};
}

std::string groupProjectsPath(const std::string& dest);

// The entries of the last group run into `dest`. A missing file is returned
// as the unwrapped file-not-found error.
support::Result<std::vector<GroupEntry>> loadGroupProjects(const std::string& dest);

// The group the entries were listed from, as far as their paths tell: the
// path segments every project's namespace shares ("" for no entry).
std::string recordedGroup(const std::vector<GroupEntry>& entries);

// Whether `group`, as given on the command line, can be the group the
// entries were listed from: every path lies below it, letter case aside. A
// numeric ID cannot be told apart from the files and passes.
bool isRecordedGroup(const std::vector<GroupEntry>& entries, std::string_view group);

// Writes `entries` sorted by path, atomically.
support::Status saveGroupProjects(const std::string& dest, std::vector<GroupEntry> entries);

}  // namespace mirror
