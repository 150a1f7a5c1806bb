#include "mirror/sync_run.hpp"

#include <optional>

#include "gitlab/gitlab_client.hpp"
#include "mirror/issue_files.hpp"
#include "mirror/issue_index.hpp"
#include "mirror/messages.hpp"
#include "mirror/summary_index.hpp"
#include "mirror/sync_state.hpp"
#include "support/console.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;
using support::Timestamp;

// The time to continue from, or none for a full sync; prints which it is.
Result<std::optional<Timestamp>> loadSyncStart(const std::string& dest) {
  auto state = loadState(dest);
  if (!state.ok()) {
    if (state.error().isNotFound()) {
      support::printOut(messages::kFullSync);
      return std::optional<Timestamp>();
    }
    return state.error().wrap(messages::kLoadingState);
  }
  const Timestamp& lastSync = state.value().lastSync;
  if (lastSync.isZero()) {
    support::printOut(messages::kFullSync);
    return std::optional<Timestamp>();
  }
  support::printOut(messages::incrementalSync(support::formatTimestampSeconds(lastSync)));
  return std::optional<Timestamp>(lastSync);
}

Result<IssueIndex> loadIndexOrEmpty(const std::string& dest) {
  auto index = loadIndex(dest);
  if (!index.ok() && !index.error().isNotFound())
    return index.error().wrap(messages::kLoadingIndex);
  return index.ok() ? std::move(index).value() : IssueIndex();
}

Status createIssueDirectories(const IssueDirectories& directories) {
  if (Status made = support::createDirectories(directories.open); !made.ok()) {
    return made.error().wrap(messages::kCreatingOpen);
  }
  if (Status made = support::createDirectories(directories.closed); !made.ok()) {
    return made.error().wrap(messages::kCreatingClosed);
  }
  // A writer killed mid-write leaves its temporary file behind.
  support::removeLeftoverTemporaryFiles(directories.open);
  support::removeLeftoverTemporaryFiles(directories.closed);
  return {};
}

Result<std::vector<gitlab::Issue>> fetchIssues(const Config& config,
                                               std::optional<Timestamp> updatedAfter) {
  const gitlab::GitLabClient client(config.gitLabURL, config.token, config.project);
  const gitlab::IssueFilters filters{config.openOnly, updatedAfter, config.after, config.before};
  auto issues = client.fetchIssues(
      filters, [](std::size_t fetched) { support::printOut(messages::fetchedIssues(fetched)); });
  if (!issues.ok()) return issues.error().wrap(messages::kFetchingIssues);
  support::printOut(messages::kFetchDone);
  return issues;
}

}  // namespace

Status run(const Config& config) {
  const std::string& dest = config.dest;

  if (Status made = support::createDirectories(dest); !made.ok()) {
    return made.error().wrap(messages::kCreatingDest);
  }
  support::removeLeftoverTemporaryFiles(dest);

  // Full or incremental: decided by the state the last successful run left.
  auto syncStart = loadSyncStart(dest);
  if (!syncStart.ok()) return syncStart.error();

  // Taken before the first request, so that consecutive windows overlap.
  const Timestamp start = support::localNow();

  auto issues = fetchIssues(config, syncStart.value());
  if (!issues.ok()) return issues.error();

  auto index = loadIndexOrEmpty(dest);
  if (!index.ok()) return index.error();

  const IssueDirectories directories = issueDirectories(dest);
  if (Status made = createIssueDirectories(directories); !made.ok()) return made;

  auto counts = storeIssues(issues.value(), directories, index.value());
  if (!counts.ok()) return counts.error();

  if (Status saved = saveIndex(dest, index.value()); !saved.ok()) {
    return saved.error().wrap(messages::kSavingIndex);
  }

  if (Status built = buildSummaryIndex(dest); !built.ok()) {
    return built.error().wrap(messages::kBuildingSummary);
  }

  // Only a run that got this far moves the next run's window on, and only
  // once every file it wrote is on the disk: after a power loss the window
  // either stays (and the next run writes the same files again) or moves on
  // over files that are whole.
  const SyncState state{start, config.project, config.gitLabURL,
                        static_cast<std::int64_t>(index.value().size())};
  Status saved = support::flushFileSystem(dest);
  if (saved.ok()) saved = saveState(dest, state);
  if (!saved.ok()) return saved.error().wrap(messages::kSavingState);

  support::printOut(messages::synced(issues.value().size(), counts.value().added,
                                     counts.value().updated, counts.value().moved,
                                     index.value().size()));
  return {};
}

}  // namespace mirror
