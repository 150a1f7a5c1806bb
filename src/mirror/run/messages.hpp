#pragma once
// The texts the runs print and the prefixes they put before a cause.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/store/kind.hpp"

namespace mirror::messages {

inline constexpr std::string_view kCreatingDest = "creating dest directory";
// "fetching issues", "fetching merge requests".
inline std::string fetchingItems(const Kind& kind) {
  return "fetching " + std::string(kind.plural);
}
// The issues' steps say "index"; another kind's name it: "loading index of
// merge requests".
inline std::string ofKind(std::string_view step, const Kind& kind) {
  std::string what(step);
  if (!kind.root.empty()) what.append(" of ").append(kind.plural);
  return what;
}
inline constexpr std::string_view kLoadingIndex = "loading index";
// "creating open directory", "creating merge_requests/merged directory".
inline std::string creatingDirectory(const Kind& kind, std::size_t directory) {
  std::string what("creating ");
  if (!kind.root.empty()) what.append(kind.root).append("/");
  return what.append(kind.directories[directory].name).append(" directory");
}
inline constexpr std::string_view kSavingIndex = "saving index";
inline constexpr std::string_view kLoadingDeleted = "loading deleted.json";
inline constexpr std::string_view kSavingDeleted = "saving deleted.json";
inline constexpr std::string_view kBuildingSummary = "building summary index";
inline constexpr std::string_view kSavingState = "saving state";
inline constexpr std::string_view kLoadingMergeRequestWindow = "loading merge requests window";
inline constexpr std::string_view kSavingMergeRequestWindow = "saving merge requests window";
inline constexpr std::string_view kLockingDest = "locking dest directory";
inline std::string inUse(std::string_view dest) {
  return std::string(dest) + " is in use by another run of issue-mirror";
}
// The URLs are shown without their "user:password@" part.
inline std::string mirrorOfAnotherProject(std::string_view dest, std::string_view stateProject,
                                          std::string_view stateURL, std::string_view project,
                                          std::string_view url) {
  return std::string(dest) + " holds a mirror of " + std::string(stateProject) + " at " +
         std::string(stateURL) + ", not " + std::string(project) + " at " + std::string(url) +
         "; mirror this project into another destination";
}
// The progress line, overwritten after each page; the line break ends it
// once the fetch has succeeded.
inline std::string fetchedItems(const Kind& kind, std::size_t fetched) {
  return "\rFetched " + std::to_string(fetched) + " " + std::string(kind.plural) + "...";
}
// "Rebuilt index.json from 12 issue files", "Rebuilt
// merge_requests/index.json from 3 merge request files".
inline std::string rebuiltIndex(const Kind& kind, std::size_t items) {
  std::string line = "Rebuilt ";
  if (!kind.root.empty()) line.append(kind.root).append("/");
  return line.append("index.json from ")
      .append(std::to_string(items))
      .append(" ")
      .append(kind.singular)
      .append(" files\n");
}
// -labels: "fetching labels", "fetching milestones".
inline std::string fetchingList(std::string_view resource) {
  return "fetching " + std::string(resource);
}
inline std::string syncedVocabulary(std::size_t labels, std::size_t milestones) {
  return "Synced " + std::to_string(labels) + " labels and " + std::to_string(milestones) +
         " milestones\n";
}
// A group run's texts.
inline std::string listingGroup(std::string_view group) {
  return "listing projects of group " + std::string(group);
}
inline std::string listingGroupChanges(std::string_view group) {
  return "listing what changed in group " + std::string(group);
}
// A group's project that the group's listing names no change of.
inline std::string unchangedProject(std::string_view since) {
  return "Unchanged since " + std::string(since) + "\n";
}
inline constexpr std::string_view kMovingWindowOn = "moving the window on";
inline constexpr std::string_view kLoadingGroupProjects = "loading projects.json";
inline constexpr std::string_view kSavingGroupProjects = "saving projects.json";
inline std::string projectHeader(std::string_view path, std::size_t number, std::size_t all) {
  return "== " + std::string(path) + " (" + std::to_string(number) + " of " + std::to_string(all) +
         ")\n";
}
inline std::string syncedProjects(std::size_t synced, std::size_t failed) {
  return "Synced " + std::to_string(synced) + " projects (" + std::to_string(failed) + " failed)\n";
}
inline std::string projectFailed(std::string_view path, std::string_view cause) {
  return "error: " + std::string(path) + ": " + std::string(cause) + "\n";
}
inline std::string passedOverProjects(std::size_t count) {
  return "Passed over " + std::to_string(count) + " projects never mirrored\n";
}
inline std::string mirrorOfAnotherGroup(std::string_view dest, std::string_view recorded,
                                        std::string_view group) {
  return std::string(dest) + " holds a mirror of group " + std::string(recorded) + ", not " +
         std::string(group);
}
inline std::string mirrorOfAGroup(std::string_view dest, std::string_view recorded) {
  return std::string(dest) + " holds the mirror of group " + std::string(recorded) +
         ", not of one project; rebuild it with -group " + std::string(recorded) + " -offline";
}
inline std::string unsafeProjectPath(std::string_view path) {
  return "the project path " + std::string(path) + " is not a safe directory name";
}
inline std::string movingProject(std::string_view from, std::string_view to) {
  return "moving " + std::string(from) + " to " + std::string(to);
}
inline constexpr std::string_view kMoveTargetExists = "the new directory is already there";
inline constexpr std::string_view kFullSync = "Full sync\n";
inline std::string incrementalSync(std::string_view since) {
  return "Incremental sync from " + std::string(since) + "\n";
}
// The history's summary of an -offline run, which syncs nothing.
inline constexpr std::string_view kRecordedOutsideRun = "Recorded files changed outside a run";
inline std::string synced(const Kind& kind, std::size_t fetched, std::size_t added,
                          std::size_t updated, std::size_t moved, std::size_t total) {
  return "Synced " + std::to_string(fetched) + " " + std::string(kind.plural) + " (" +
         std::to_string(added) + " new, " + std::to_string(updated) + " updated, " +
         std::to_string(moved) + " moved), " + std::to_string(total) + " total\n";
}

// -sweep: "No longer on the server: 3 issues (9, 41, 77), 0 merge requests".
struct NewlyMissing {
  const Kind* kind = nullptr;
  const std::vector<std::int64_t>* iids = nullptr;
};
inline std::string noLongerOnServer(const std::vector<NewlyMissing>& kinds) {
  std::string line = "No longer on the server: ";
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const std::vector<std::int64_t>& iids = *kinds[k].iids;
    if (k > 0) line.append(", ");
    line.append(std::to_string(iids.size())).append(" ").append(kinds[k].kind->plural);
    for (std::size_t i = 0; i < iids.size(); ++i) {
      line.append(i == 0 ? " (" : ", ").append(std::to_string(iids[i]));
    }
    if (!iids.empty()) line.append(")");
  }
  return line + "\n";
}
inline std::string markingRefused(const Kind& kind, std::size_t named, std::size_t stored) {
  return "warning: the listing names " + std::to_string(named) + " of " + std::to_string(stored) +
         " stored " + std::string(kind.plural) +
         "; nothing marked (is the token still allowed to see them?)\n";
}
// A run stopped by a signal: "Stopped: 8120 of 50000 issues' comments kept,
// 4000 of 50000 issues' events kept; run again to go on", each companion
// under way named; "Stopped; run again to go on" where none was.
struct StoppedCompanion {
  const Kind* kind = nullptr;
  std::string_view name;
  std::size_t kept = 0;
  std::size_t needed = 0;
};
inline std::string stopped(const std::vector<StoppedCompanion>& companions) {
  std::string line = "Stopped";
  for (std::size_t c = 0; c < companions.size(); ++c) {
    const StoppedCompanion& companion = companions[c];
    line.append(c == 0 ? ": " : ", ")
        .append(std::to_string(companion.kept))
        .append(" of ")
        .append(std::to_string(companion.needed))
        .append(" ")
        .append(companion.kind->plural)
        .append("' ")
        .append(companion.name)
        .append(" kept");
  }
  return line + "; run again to go on\n";
}
inline constexpr std::string_view kStoppedProject = "stopped";

// A group's project whose sweep marked nothing, as its failure.
inline constexpr std::string_view kMarkingRefused =
    "the listing names too few of the stored items; nothing marked";

}  // namespace mirror::messages
