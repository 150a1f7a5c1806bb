#include "mirror/run/sync_run.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "gitlab/gitlab_client.hpp"
#include "gitlab/retry_warnings.hpp"
#include "mirror/companions/companion_step.hpp"
#include "mirror/database/database.hpp"
#include "mirror/history/history.hpp"
#include "mirror/run/dest_lock.hpp"
#include "mirror/run/enabled_companions.hpp"
#include "mirror/run/kind_sync.hpp"
#include "mirror/run/labels.hpp"
#include "mirror/run/merge_requests.hpp"
#include "mirror/run/messages.hpp"
#include "mirror/store/deleted_items.hpp"
#include "mirror/store/group_projects.hpp"
#include "mirror/store/issue_files.hpp"
#include "mirror/store/issue_index.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/store/summary_index.hpp"
#include "mirror/store/sync_state.hpp"
#include "mirror/view/view.hpp"
#include "support/console.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/stop_signal.hpp"
#include "support/url.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;
using support::Timestamp;

// With -database the view's search box finds the words of the texts too.
ViewOptions viewOptionsOf(const Config& config) {
  return {.fullTextSearch = config.database};
}

// The state the last successful run left, none before the first. A state
// that names another project or instance ends the run: issue numbers are
// per project, so continuing would overwrite its files with another's.
Result<std::optional<SyncState>> loadPreviousState(const Config& config) {
  auto state = loadState(config.dest);
  if (!state.ok()) {
    if (state.error().isNotFound()) return std::optional<SyncState>();
    return state.error().wrap(messages::kLoadingState);
  }
  if (!mirrorsSameProject(state.value(), config.project, config.gitLabURL)) {
    return support::Error(messages::mirrorOfAnotherProject(
                              config.dest, state.value().project,
                              support::withoutUserInfo(state.value().gitLabURL), config.project,
                              support::withoutUserInfo(config.gitLabURL)))
        .wrap(messages::kLoadingState);
  }
  return std::optional<SyncState>(std::move(state).value());
}

// Whether the issue files of the mirror whose state this is are in the
// other form: then the run is a full sync, every issue fetched and written
// again, so that a mirror does not mix the two. (Each companion keeps the
// form of its own files in its window.)
bool switchesForm(const SyncState& state, const Config& config) {
  return state.allFields != config.allFields;
}

// The time to continue from, or none for a full sync; prints which it is.
std::optional<Timestamp> announceSyncStart(const std::optional<SyncState>& state,
                                           const Config& config) {
  if (!state || state->lastSync.isZero() || switchesForm(*state, config)) {
    support::printOut(messages::kFullSync);
    return std::nullopt;
  }
  // A sweep lists everything; the window still tells the companions which
  // items are new to them.
  if (config.sweep) {
    support::printOut(messages::kFullSync);
    return state->lastSync;
  }
  support::printOut(messages::incrementalSync(support::formatTimestampSeconds(state->lastSync)));
  return state->lastSync;
}

// A project once listed by keyset is listed so from the start: its instance
// refuses offset pages past its limit.
gitlab::Paging pagingOf(const std::optional<SyncState>& state) {
  return state && state->keysetPaging ? gitlab::Paging::Keyset : gitlab::Paging::Offset;
}

// The kinds the run mirrors: the issues, and the merge requests where asked.
std::vector<const Kind*> mirroredKinds(const Config& config) {
  std::vector<const Kind*> kinds{&kIssueKind};
  if (config.mergeRequests) kinds.push_back(&kMergeRequestKind);
  return kinds;
}

// -offline: what a run derives from the files, made again from them alone,
// with no request: index.json, with -html the view and with -database
// mirror.sqlite where it does not hold the files. The sync state and
// the companions' windows stay as they are.
Result<RunEnd> rebuild(const Config& config) {
  const Timestamp start = support::localNow();
  const auto lock = lockDest(config.dest);
  if (!lock.ok()) return lock.error();
  auto state = loadState(config.dest);
  if (!state.ok()) {
    if (auto group = loadGroupProjects(config.dest); state.error().isNotFound() && group.ok()) {
      return support::Error(messages::mirrorOfAGroup(config.dest, recordedGroup(group.value())));
    }
    return state.error().wrap(messages::kLoadingState);
  }
  std::optional<history::HistoryStart> begun;
  if (config.history) {
    if (Status ours = history::checkHistory(config.dest); !ours.ok()) return ours.error();
    auto started = history::startHistory(config.dest);
    if (!started.ok()) return started.error();
    begun = std::move(started).value();
  }
  for (const Kind* kind : mirroredKinds(config)) {
    // A mirror first asked for merge requests here has no directory of them.
    if (Status made = support::createDirectories(kindRoot(config.dest, *kind)); !made.ok()) {
      return made.error().wrap(messages::ofKind(messages::kBuildingSummary, *kind));
    }
    auto deleted = loadDeleted(config.dest, *kind);
    if (!deleted.ok()) {
      return deleted.error().wrap(messages::ofKind(messages::kLoadingDeleted, *kind));
    }
    auto summaries = buildSummaryIndex(config.dest, *kind, {&deleted.value(), rewriteOf(config)});
    if (!summaries.ok()) {
      return summaries.error().wrap(messages::ofKind(messages::kBuildingSummary, *kind));
    }
    support::printOut(messages::rebuiltIndex(*kind, summaries.value().size()));
  }
  if (begun) {
    // Files changed by hand are in no run's record: every file is compared.
    if (Status recorded = history::recordHistory(config.dest, messages::kRecordedOutsideRun, start,
                                                 *begun, nullptr);
        !recorded.ok()) {
      return recorded.error();
    }
  }
  if (config.database) {
    const database::FilesMark mark{state.value().project, state.value().lastSync};
    if (Status brought = database::bringUpToDate(config.dest, mark); !brought.ok()) {
      return brought.error();
    }
  }
  if (config.html) {
    if (Status viewed = updateView(config.dest, mirroredKinds(config), viewOptionsOf(config));
        !viewed.ok()) {
      return viewed.error();
    }
  }
  return RunEnd::Complete;
}

std::string syncedLine(const Kind& kind, const KindSync& synced) {
  return messages::synced(kind, synced.fetched, synced.counts.added, synced.counts.updated,
                          synced.counts.moved, synced.total);
}

void printSynced(const Kind& kind, const KindSync& synced) {
  support::printOut(syncedLine(kind, synced));
}

// -history: the kept files as the run left them, its issues' summary line
// the commit's first.
Status recordRun(const Config& config, const KindSync& issues, const Timestamp& start,
                 const std::optional<history::HistoryStart>& begun, const RunChanges& changes) {
  if (!begun) return {};
  std::string summary = syncedLine(kIssueKind, issues);
  if (summary.ends_with('\n')) summary.pop_back();
  return history::recordHistory(config.dest, summary, start, *begun, &changes);
}

// The kinds' sweeps: the items newly missing, where any are, then a
// warning for each kind whose marking was refused. Whether one was.
bool printSweeps(const std::vector<std::pair<const Kind*, const SweepOutcome*>>& kinds) {
  std::vector<messages::NewlyMissing> missing;
  bool anyMissing = false;
  for (const auto& [kind, swept] : kinds) {
    missing.push_back({kind, &swept->newlyMissing});
    anyMissing = anyMissing || !swept->newlyMissing.empty();
  }
  if (anyMissing) support::printOut(messages::noLongerOnServer(missing));
  bool refused = false;
  for (const auto& [kind, swept] : kinds) {
    if (!swept->refused) continue;
    support::printWarning(messages::markingRefused(*kind, swept->named, swept->stored));
    refused = true;
  }
  return refused;
}

// With -html, the issues' pages rendered while they are listed, where
// nothing but the issues' own files goes into them: no companion is
// fetched and no labels, which the view at the end would otherwise find
// changed under every page, and no full-text index, whose anchors the
// pages would lack.
std::unique_ptr<EarlyPages> earlyIssuePages(const Config& config,
                                            const std::vector<Companion>& companions) {
  if (!config.html || config.labels || config.database || !companions.empty()) return nullptr;
  return EarlyPages::start(config.dest, kIssueView);
}

// The view, with the pages rendered early.
Status updateViewAfterRun(const Config& config, EarlyPages* early) {
  std::vector<EarlyPages*> rendered;
  if (early != nullptr) rendered.push_back(early);
  return updateView(config.dest, mirroredKinds(config), viewOptionsOf(config), rendered);
}

void printCompanions(const std::vector<CompanionOutcome>& outcomes) {
  for (const CompanionOutcome& outcome : outcomes) {
    support::printOut(outcome.companion->synced(outcome.companion->name, *outcome.kind,
                                                outcome.issues, outcome.tally));
  }
}

// Ends a run whose companions were stopped: what each kept, in one line.
RunEnd stop(const std::vector<CompanionOutcome>& outcomes) {
  std::vector<messages::StoppedCompanion> companions;
  companions.reserve(outcomes.size());
  for (const CompanionOutcome& outcome : outcomes) {
    companions.push_back(
        {outcome.kind, outcome.companion->name, outcome.resumed + outcome.issues, outcome.needed});
  }
  support::printOut(messages::stopped(companions));
  return RunEnd::Stopped;
}

Result<RunEnd> syncProject(const Config& config, RunChanges& changes) {
  const std::string& dest = config.dest;

  if (Status made = support::createDirectories(dest); !made.ok()) {
    return made.error().wrap(messages::kCreatingDest);
  }
  const auto lock = lockDest(dest);
  if (!lock.ok()) return lock.error();

  // Full or incremental: decided by the state the last successful run left.
  auto previous = loadPreviousState(config);
  if (!previous.ok()) return previous.error();
  std::optional<history::HistoryStart> begun;
  if (config.history) {
    if (Status ours = history::checkHistory(dest); !ours.ok()) return ours.error();
    auto started = history::startHistory(dest);
    if (!started.ok()) return started.error();
    begun = std::move(started).value();
  }
  // Before any file changes: a run that ends before the database is
  // brought up to date leaves it marked as not holding the files.
  std::optional<database::RunStart> databaseStart;
  if (config.database) {
    auto marked = database::beginRun(
        dest, previous.value() ? std::optional(previous.value()->lastSync) : std::nullopt);
    if (!marked.ok()) return marked.error();
    databaseStart = marked.value();
  }
  removeLeftovers(dest);
  const std::optional<Timestamp> syncStart = announceSyncStart(previous.value(), config);

  // Taken before the first request, so that consecutive windows overlap.
  const Timestamp start = support::localNow();

  const gitlab::GitLabClient client(config.gitLabURL, config.token, config.project, config.retries,
                                    config.pacer);
  const std::optional<Timestamp> sweepStart = config.sweep ? std::optional(start) : std::nullopt;
  // A project with its issues off is asked nothing about them.
  const std::vector<Companion> enabled =
      config.issues ? enabledCompanions(config, kIssueKind) : std::vector<Companion>();
  const std::unique_ptr<EarlyPages> early = earlyIssuePages(config, enabled);
  auto issues = syncKind(client, config, kIssueKind,
                         {syncStart, pagingOf(previous.value()), sweepStart}, changes, early.get());
  if (!issues.ok()) return issues.error();
  auto companions = runCompanions(client, dest, kIssueKind, enabled, issues.value().items, start,
                                  changes, rewriteOf(config));
  if (!companions.ok()) return companions.error();
  if (anyStopped(companions.value())) return stop(companions.value());

  std::optional<MergeRequestPass> mergeRequests;
  if (config.mergeRequests) {
    auto pass = syncMergeRequests(client, config, start, changes);
    if (!pass.ok()) return pass.error();
    if (anyStopped(pass.value().companions)) return stop(pass.value().companions);
    mergeRequests = std::move(pass).value();
  }

  std::optional<VocabularyCounts> vocabulary;
  if (config.labels) {
    auto synced = syncVocabulary(client, dest);
    if (!synced.ok()) return synced.error();
    vocabulary = synced.value();
  }

  // Only a run that got this far moves the next run's window on, and only
  // once every file it wrote is on the disk: after a power loss the window
  // either stays (and the next run writes the same files again) or moves on
  // over files that are whole.
  // A password in the instance URL is a secret: it stays out of the file.
  const SyncState state{start,
                        config.project,
                        support::withoutUserInfo(config.gitLabURL),
                        static_cast<std::int64_t>(issues.value().total),
                        config.allFields,
                        issues.value().paging == gitlab::Paging::Keyset};
  if (Status flushed = support::flushFileSystem(dest); !flushed.ok()) {
    return flushed.error().wrap(messages::kSavingState);
  }
  if (Status kept = saveWindows(dest, companions.value()); !kept.ok()) return kept.error();
  if (mergeRequests) {
    if (Status kept = saveMergeRequestWindows(config, *mergeRequests, start); !kept.ok()) {
      return kept.error();
    }
  }
  if (Status saved = saveState(dest, state); !saved.ok()) {
    return saved.error().wrap(messages::kSavingState);
  }
  // Dated as the state is, so that a commit is found by the window it closed.
  if (Status recorded = recordRun(config, issues.value(), start, begun, changes); !recorded.ok()) {
    return recorded.error();
  }
  if (databaseStart) {
    if (Status kept = database::finishRun(dest, *databaseStart, changes, {config.project, start});
        !kept.ok()) {
      return kept.error();
    }
  }

  printSynced(kIssueKind, issues.value());
  if (mergeRequests) printSynced(kMergeRequestKind, mergeRequests->synced);
  std::vector<std::pair<const Kind*, const SweepOutcome*>> sweeps{
      {&kIssueKind, &issues.value().sweep}};
  if (mergeRequests) sweeps.emplace_back(&kMergeRequestKind, &mergeRequests->synced.sweep);
  const bool refused = printSweeps(sweeps);
  printCompanions(companions.value());
  if (mergeRequests) printCompanions(mergeRequests->companions);
  if (vocabulary) {
    support::printOut(messages::syncedVocabulary(vocabulary->labels, vocabulary->milestones));
  }
  // The view is made from the files, after the run is complete (the pages
  // rendered early are kept only where they are what the files make now):
  // a page it could not write is older than its issue's files, and the next
  // run writes it.
  if (config.html) {
    if (Status viewed = updateViewAfterRun(config, early.get()); !viewed.ok()) {
      return viewed.error();
    }
  }
  return refused ? RunEnd::MarkingRefused : RunEnd::Complete;
}

}  // namespace

Status statusOf(const Result<RunEnd>& end) {
  if (!end.ok()) return end.error();
  if (end.value() == RunEnd::MarkingRefused)
    return support::Error(std::string(messages::kMarkingRefused));
  if (end.value() == RunEnd::Stopped) return support::Error(std::string(messages::kStoppedProject));
  return {};
}

Result<RunEnd> run(const Config& config) {
  RunChanges changes;
  return run(config, changes);
}

Result<RunEnd> run(const Config& config, RunChanges& changes) {
  if (config.offline) return rebuild(config);
  std::optional<support::StopSignals> signals;
  if (keepsCompanions(config)) signals.emplace();
  auto end = syncProject(config, changes);
  // A request the stop cut short fails its step; the stop is what to tell.
  if (!end.ok() && support::stopRequested()) return stop({});
  return end;
}

}  // namespace mirror
