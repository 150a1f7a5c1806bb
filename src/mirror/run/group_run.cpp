#include "mirror/run/group_run.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gitlab/gitlab_client.hpp"
#include "gitlab/retry_warnings.hpp"
#include "mirror/run/dest_lock.hpp"
#include "mirror/run/enabled_companions.hpp"
#include "mirror/run/group_changes.hpp"
#include "mirror/run/messages.hpp"
#include "mirror/run/sync_run.hpp"
#include "mirror/store/group_projects.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/store/sync_state.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/stop_signal.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;
using support::Status;

// A project that failed, and why.
struct Failure {
  std::string path;
  Error cause;
};

// What became of the group's projects: those that failed, and whether a
// project's run was stopped by a signal (and so has said what it kept).
struct GroupOutcome {
  std::vector<Failure> failures;
  bool stopTold = false;
};

// Whether the server's `path` can name a directory below the destination:
// segments neither empty nor "." or "..", no control character. The path
// comes from the server, and joining would resolve a ".." out of the
// destination.
bool isSafeProjectPath(std::string_view path) {
  const bool controls = std::any_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (path.empty() || controls) return false;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// A project renamed or moved inside the group since the last run (the same
// ID at a new path): its mirror moves to the new path and its state names
// the new path, so that the run is incremental.
Status followMove(const std::string& dest, const GroupEntry& previous,
                  const gitlab::GroupProject& project) {
  const std::string& path = project.pathWithNamespace;
  if (!previous.dir || previous.dir == path || !isSafeProjectPath(*previous.dir)) return {};
  const std::string from = support::joinPath(dest, *previous.dir);
  if (!support::pathExists(from)) return {};
  const std::string to = support::joinPath(dest, path);
  const std::string what = messages::movingProject(*previous.dir, path);
  if (support::pathExists(to)) return Error(std::string(messages::kMoveTargetExists)).wrap(what);
  if (Status made = support::createDirectories(to.substr(0, to.rfind('/'))); !made.ok()) {
    return made.error().wrap(what);
  }
  if (Status moved = support::renamePath(from, to); !moved.ok()) return moved.error().wrap(what);
  auto state = loadState(to);
  if (!state.ok()) {
    return state.error().isNotFound() ? Status() : state.error().wrap(messages::kLoadingState);
  }
  state.value().project = path;
  if (Status saved = saveState(to, state.value()); !saved.ok()) {
    return saved.error().wrap(messages::kSavingState);
  }
  return {};
}

// The run of one project of the group, whose mirror is Dest/<dir>.
Config projectConfig(const Config& group, const std::string& dir) {
  Config config = group;
  config.group.clear();
  config.dest = support::joinPath(group.dest, dir);
  return config;
}

// Removes the folders of `dir` below `dest` that are empty, from the
// deepest up: a run that failed before it kept anything leaves no folder.
void removeEmptyFolders(const std::string& dest, std::string dir) {
  for (;;) {
    const std::string path = support::joinPath(dest, dir);
    if (!support::removeEmptyDirectory(path).ok()) return;
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return;
    dir.resize(slash);
  }
}

// The run of a listed project, as `issue-mirror -p <path> [options]
// Dest/<path>`.
Config listedProjectConfig(const Config& group, const gitlab::GroupProject& project) {
  Config config = projectConfig(group, project.pathWithNamespace);
  config.project = project.pathWithNamespace;
  // A feature turned off answers no listing: it is not asked for.
  config.issues = project.issuesEnabled;
  config.mergeRequests = config.mergeRequests && project.mergeRequestsEnabled;
  return config;
}

// One project's run; `stopped` set where a signal stopped it.
Status mirrorProject(const Config& group, const gitlab::GroupProject& project,
                     const GroupEntry* previous, bool& stopped) {
  const std::string& path = project.pathWithNamespace;
  if (!isSafeProjectPath(path)) return Error(messages::unsafeProjectPath(path));
  if (previous != nullptr) {
    if (Status moved = followMove(group.dest, *previous, project); !moved.ok()) return moved;
  }
  const Config config = listedProjectConfig(group, project);
  const bool fresh = !support::pathExists(config.dest);
  const Result<RunEnd> end = run(config);
  stopped = end.ok() && end.value() == RunEnd::Stopped;
  Status outcome = statusOf(end);
  if (!outcome.ok() && fresh) removeEmptyFolders(group.dest, path);
  return outcome;
}

// The last run and issue count of the mirror in `entry.dir`, none where it
// has no state.
void readState(const std::string& dest, GroupEntry& entry) {
  entry.lastSync.reset();
  entry.issueCount.reset();
  if (!entry.dir || !isSafeProjectPath(*entry.dir)) return;
  auto state = loadState(support::joinPath(dest, *entry.dir));
  if (!state.ok()) return;
  entry.lastSync = state.value().lastSync;
  entry.issueCount = state.value().issueCount;
}

// Where the project's mirror is after its run: still at the old path where
// it could not be moved; none where it has no folder.
std::optional<std::string> mirrorDir(const std::string& dest, const gitlab::GroupProject& project,
                                     const GroupEntry* previous) {
  const bool left = previous != nullptr && previous->dir &&
                    previous->dir != project.pathWithNamespace &&
                    isSafeProjectPath(*previous->dir) &&
                    support::pathExists(support::joinPath(dest, *previous->dir));
  if (left) return previous->dir;
  const std::string& path = project.pathWithNamespace;
  const bool made = isSafeProjectPath(path) && support::pathExists(support::joinPath(dest, path));
  return made ? std::optional<std::string>(path) : std::nullopt;
}

GroupEntry entryOf(const gitlab::GroupProject& project, std::optional<std::string> dir,
                   const Status& outcome) {
  GroupEntry entry{.id = project.id,
                   .path = project.pathWithNamespace,
                   .webURL = project.webURL,
                   .archived = project.archived,
                   .dir = std::move(dir),
                   .status = std::string(outcome.ok() ? kSyncedStatus : kFailedStatus)};
  if (!outcome.ok()) entry.error = outcome.error().message();
  return entry;
}

Result<std::vector<GroupEntry>> previousEntries(const std::string& dest) {
  auto entries = loadGroupProjects(dest);
  if (entries.ok()) return entries;
  if (entries.error().isNotFound()) return std::vector<GroupEntry>();
  return entries.error().wrap(messages::kLoadingGroupProjects);
}

// Ends a group run: the summary line and an error line per failure.
std::size_t report(std::size_t projects, const std::vector<Failure>& failures) {
  support::printOut(messages::syncedProjects(projects - failures.size(), failures.size()));
  for (const Failure& failure : failures) {
    support::printErr(messages::projectFailed(failure.path, failure.cause.message()));
  }
  return failures.size();
}

// The projects an incremental group run need not sync, each with its last
// run: those whose mirror can go on from the group's answer (at the path it
// had) and that the answer names no change of; and when the run began.
struct QuietProjects {
  std::map<std::int64_t, support::Timestamp> since;
  support::Timestamp start;
};

Result<QuietProjects> quietProjects(const gitlab::GitLabClient& client, const Config& config,
                                    const std::vector<gitlab::GroupProject>& listed,
                                    const std::vector<GroupEntry>& previous,
                                    const gitlab::FetchObserver& observer,
                                    support::Timestamp start) {
  std::map<std::int64_t, const GroupEntry*> entries;
  for (const GroupEntry& entry : previous) entries[entry.id] = &entry;
  QuietProjects quiet{.since = {}, .start = start};
  for (const gitlab::GroupProject& project : listed) {
    // A project archived since may have changed just before, and the
    // group's answer leaves archived projects out.
    const auto known = entries.find(project.id);
    if (known == entries.end() || known->second->dir != project.pathWithNamespace ||
        known->second->archived != project.archived ||
        !isSafeProjectPath(project.pathWithNamespace)) {
      continue;
    }
    if (auto since = quietSince(listedProjectConfig(config, project))) {
      quiet.since[project.id] = *since;
    }
  }
  if (quiet.since.empty()) return quiet;
  support::Timestamp earliest = quiet.since.begin()->second;
  for (const auto& [id, since] : quiet.since) {
    if (since.unixSeconds < earliest.unixSeconds) earliest = since;
  }
  auto changed = changedProjects(client, config, earliest, observer);
  if (!changed.ok()) return changed.error();
  if (!changed.value()) quiet.since.clear();
  for (const std::int64_t id : changed.value().value_or(std::set<std::int64_t>{})) {
    quiet.since.erase(id);
  }
  return quiet;
}

// A project the group names no change of: its files stay, its windows move on.
Status keepUnchanged(const Config& group, const gitlab::GroupProject& project,
                     support::Timestamp since, support::Timestamp start) {
  support::printOut(messages::unchangedProject(support::formatTimestampSeconds(since)));
  return markUnchanged(listedProjectConfig(group, project), start);
}

// Mirrors each listed project in turn; returns the entries of projects.json.
std::vector<GroupEntry> mirrorProjects(const Config& config,
                                       const std::vector<gitlab::GroupProject>& listed,
                                       const std::vector<GroupEntry>& previous,
                                       const QuietProjects& quiet, GroupOutcome& outcomes) {
  std::map<std::int64_t, GroupEntry> entries;
  for (const GroupEntry& entry : previous) entries[entry.id] = entry;
  std::map<std::int64_t, GroupEntry> seen;
  for (std::size_t i = 0; i < listed.size() && !support::stopRequested(); ++i) {
    const gitlab::GroupProject& project = listed[i];
    support::printOut(messages::projectHeader(project.pathWithNamespace, i + 1, listed.size()));
    const auto known = entries.find(project.id);
    const GroupEntry* last = known == entries.end() ? nullptr : &known->second;
    const auto unchanged = quiet.since.find(project.id);
    const Status outcome = unchanged == quiet.since.end()
                               ? mirrorProject(config, project, last, outcomes.stopTold)
                               : keepUnchanged(config, project, unchanged->second, quiet.start);
    // A stopped project keeps its entry, as those after it do.
    if (outcomes.stopTold) break;
    if (!outcome.ok()) outcomes.failures.push_back({project.pathWithNamespace, outcome.error()});
    seen[project.id] = entryOf(project, mirrorDir(config.dest, project, last), outcome);
  }
  if (support::stopRequested()) {
    for (const gitlab::GroupProject& project : listed) {
      if (!seen.contains(project.id) && entries.contains(project.id)) {
        seen[project.id] = entries.at(project.id);
      }
    }
  }
  for (auto& [id, entry] : entries) {
    if (seen.contains(id)) continue;
    entry.status = std::string(kGoneStatus);
    entry.error.reset();
    seen[id] = std::move(entry);
  }
  std::vector<GroupEntry> all;
  for (auto& [id, entry] : seen) {
    readState(config.dest, entry);
    all.push_back(std::move(entry));
  }
  return all;
}

// Whether the project of `entry` has a mirror to rebuild: a folder with a
// sync state.
bool wasMirrored(const std::string& dest, const GroupEntry& entry) {
  return entry.status != kGoneStatus && entry.dir && isSafeProjectPath(*entry.dir) &&
         loadState(support::joinPath(dest, *entry.dir)).ok();
}

// -offline: each project of the last group run rebuilt from its files.
Result<std::size_t> rebuildGroup(const Config& config) {
  auto entries = loadGroupProjects(config.dest);
  if (!entries.ok()) return entries.error().wrap(messages::kLoadingGroupProjects);
  if (!isRecordedGroup(entries.value(), config.group)) {
    return Error(
        messages::mirrorOfAnotherGroup(config.dest, recordedGroup(entries.value()), config.group));
  }
  const auto lock = lockDest(config.dest);
  if (!lock.ok()) return lock.error();
  std::vector<const GroupEntry*> present;
  std::size_t neverMirrored = 0;
  for (const GroupEntry& entry : entries.value()) {
    if (wasMirrored(config.dest, entry)) {
      present.push_back(&entry);
    } else if (entry.status != kGoneStatus) {
      ++neverMirrored;
    }
  }
  std::vector<Failure> failures;
  for (std::size_t i = 0; i < present.size(); ++i) {
    const GroupEntry& entry = *present[i];
    support::printOut(messages::projectHeader(entry.path, i + 1, present.size()));
    const Status outcome = statusOf(run(projectConfig(config, *entry.dir)));
    if (!outcome.ok()) failures.push_back({entry.path, outcome.error()});
  }
  if (neverMirrored > 0) support::printOut(messages::passedOverProjects(neverMirrored));
  return report(present.size(), failures);
}

// The projects of the group that have something to mirror: those with
// issues enabled, and with -merge-requests also those that use only merge
// requests. The server filters by one feature only, so for either the whole
// group is listed and the projects with both off are left out here.
Result<std::vector<gitlab::GroupProject>> listProjects(const gitlab::GitLabClient& client,
                                                       const Config& config,
                                                       const gitlab::FetchObserver& observer) {
  if (!config.mergeRequests) {
    return client.fetchGroupProjects(config.group, gitlab::GroupListing::WithIssues, observer);
  }
  auto listed = client.fetchGroupProjects(config.group, gitlab::GroupListing::All, observer);
  if (!listed.ok()) return listed;
  std::vector<gitlab::GroupProject> kept;
  for (gitlab::GroupProject& project : listed.value()) {
    if (project.issuesEnabled || project.mergeRequestsEnabled) kept.push_back(std::move(project));
  }
  return kept;
}

// The group's projects listed and each mirrored or kept, projects.json
// saved, and the report; none after a stop.
Result<std::size_t> syncGroup(const Config& config, GroupOutcome& outcomes) {
  const bool made = !support::pathExists(config.dest);
  if (Status created = support::createDirectories(config.dest); !created.ok()) {
    return created.error().wrap(messages::kCreatingDest);
  }
  const auto lock = lockDest(config.dest);
  if (!lock.ok()) return lock.error();
  auto previous = previousEntries(config.dest);
  if (!previous.ok()) return previous.error();

  // Before the first request: the windows of the projects found unchanged
  // move on to it.
  const support::Timestamp start = support::localNow();
  const gitlab::GitLabClient client(config.gitLabURL, config.token, "", config.retries,
                                    config.pacer);
  const gitlab::FetchObserver observer{.onPage = [](std::size_t) {},
                                       .onRetry = gitlab::messages::warnOfRetry};
  auto listed = listProjects(client, config, observer);
  if (!listed.ok()) {
    // Nothing changed: not even an empty destination is left behind.
    if (made) static_cast<void>(support::removePath(config.dest));
    return listed.error().wrap(messages::listingGroup(config.group));
  }

  auto quiet = quietProjects(client, config, listed.value(), previous.value(), observer, start);
  if (!quiet.ok()) {
    if (made) static_cast<void>(support::removePath(config.dest));
    return quiet.error();
  }

  const std::vector<GroupEntry> entries =
      mirrorProjects(config, listed.value(), previous.value(), quiet.value(), outcomes);
  if (Status saved = saveGroupProjects(config.dest, entries); !saved.ok()) {
    return saved.error().wrap(messages::kSavingGroupProjects);
  }
  if (support::stopRequested()) return outcomes.failures.size();
  return report(listed.value().size(), outcomes.failures);
}

}  // namespace

Result<std::size_t> runGroup(const Config& config) {
  if (config.offline) return rebuildGroup(config);
  // Between two projects too, a stop ends the run rather than the process.
  std::optional<support::StopSignals> signals;
  if (keepsCompanions(config)) signals.emplace();
  GroupOutcome outcomes;
  auto synced = syncGroup(config, outcomes);
  // Where no project's run said what it kept, the stop is told here.
  if (support::stopRequested() && !outcomes.stopTold) {
    support::printOut(messages::stopped({}));
  }
  return synced;
}

}  // namespace mirror
