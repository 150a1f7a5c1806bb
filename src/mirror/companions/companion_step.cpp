#include "mirror/companions/companion_step.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "gitlab/retry_warnings.hpp"
#include "mirror/companions/messages.hpp"
#include "mirror/store/catalogue.hpp"
#include "mirror/store/completed_items.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "support/console.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/stop_signal.hpp"
#include "support/worker_pool.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;

// Requests in flight at once: a distant server answers four issues in about
// the time of one, and a hosted instance's rate limit is not strained.
constexpr std::size_t kConcurrentIssues = 4;
// A comment within a minute of an issue's last update leaves its updated_at
// as it was; twice that, to be sure.
constexpr std::int64_t kUpdateMarginSeconds = 120;
// A log of a scheduled run keeps every progress line it is given.
constexpr std::chrono::milliseconds kProgressInterval{100};

// One companion's part of the step: where its files go, the window it
// had, whose files it needs, and what became of them.
struct CompanionPlan {
  const Companion& companion;
  std::string directory;
  std::optional<CompanionWindow> window;
  std::vector<std::int64_t> needed;
  // The issues with a file before the step wrote any, ascending: a number
  // each, as a project may have hundreds of thousands.
  std::vector<std::int64_t> withFile;
  CompanionOutcome outcome;
  std::vector<std::int64_t> gone;
  // The items completed in this window, written to as files are.
  std::optional<CompletedItemsWriter> record;
};

// Each stored issue's updated_at, by number.
using UpdateTimes = std::unordered_map<std::int64_t, std::int64_t>;

// One issue to fetch files for, and the plans that need it, in the order
// of the companions: an issue's companions are fetched together, one after
// another, so that one may read what an earlier one wrote (attachments read
// the comments file).
struct IssueTask {
  std::int64_t iid = 0;
  std::int64_t updatedAt = 0;  // as stored
  std::vector<std::size_t> plans;
};

// What the workers share: the plans, whose outcomes and gone issues the
// mutex guards, and the tasks, read only.
struct SharedPlans {
  const Kind& kind;
  std::vector<CompanionPlan>& plans;
  const std::vector<IssueTask>& tasks;
  RunChanges& changes;
  Rewrite rewrite;
  std::mutex mutex;

  Status written(std::size_t plan, const IssueTask& issue, std::int64_t fetchedAt,
                 const CompanionTally& tally) {
    const CompanionPlan& done = plans[plan];
    changes.wrote(kind, issue.iid, Catalogue::of(kind).fileOf(done.companion.name, issue.iid),
                  !std::binary_search(done.withFile.begin(), done.withFile.end(), issue.iid));
    std::lock_guard lock(mutex);
    CompanionOutcome& outcome = plans[plan].outcome;
    ++outcome.issues;
    outcome.tally += tally;
    return plans[plan].record->add({issue.iid, issue.updatedAt, fetchedAt});
  }
  void goneFromServer(std::size_t plan, std::int64_t iid) {
    std::lock_guard lock(mutex);
    plans[plan].gone.push_back(iid);
    support::printWarning(messages::issueGone(kind, iid, plans[plan].companion.name));
  }
};

// Fetches and writes the file of plan `p` for `issue`.
Status fetchFile(SharedPlans& shared, std::size_t p, const IssueTask& issue,
                 const IssueWork& work) {
  const CompanionPlan& plan = shared.plans[p];
  // Before the request: what the server changes while it answers may be in
  // the file or not.
  const std::int64_t fetchedAt = support::localNow().unixSeconds;
  auto content = plan.companion.fetch(work);
  if (!content.ok()) return content.error();
  if (content.value().gone) {
    shared.goneFromServer(p, work.iid);
    return {};
  }
  const Status saved =
      writeFileUnlessSame(support::joinPath(plan.directory, issueFileName(work.iid)),
                          content.value().text, support::Durability::Cached, shared.rewrite);
  if (!saved.ok())
    return saved.error().wrap(messages::writingOf(plan.companion.name, shared.kind, work.iid));
  Status recorded = shared.written(p, issue, fetchedAt, content.value().tally);
  if (!recorded.ok())
    return recorded.error().wrap(messages::recordingOf(plan.companion.name, shared.kind));
  return {};
}

// One worker: a connection of its own, over which it fetches each task's
// files, one plan after another, until the run is cancelled.
support::WorkerStart issueWorker(const gitlab::GitLabClient& client, SharedPlans& shared) {
  return [&client, &shared](const std::atomic<bool>& cancelled) -> Result<support::TaskWork> {
    auto connection = client.connect(&cancelled);
    if (!connection.ok()) return connection.error();
    auto held = std::make_shared<gitlab::Connection>(std::move(connection).value());
    return support::TaskWork([&client, &shared, &cancelled, held](std::size_t task) -> Status {
      static const gitlab::FetchObserver kObserver{.onPage = nullptr,
                                                   .onRetry = gitlab::messages::warnOfRetry};
      const IssueTask& issue = shared.tasks[task];
      const IssueWork work{client, *held, kObserver, shared.kind, issue.iid};
      for (const std::size_t p : issue.plans) {
        if (cancelled) return {};
        if (support::stopRequested()) return support::Error(std::string(messages::kStopped));
        if (Status fetched = fetchFile(shared, p, issue, work); !fetched.ok()) return fetched;
      }
      return {};
    });
  };
}

// Removes the companion's files whose issue has no file in open/ or closed/.
Status sweep(const std::string& dest, const Kind& kind, std::string_view name,
             const std::string& directory, RunChanges& changes) {
  for (const std::int64_t iid : numbersWithFiles(directory)) {
    if (itemFilePath(dest, kind, iid)) continue;
    Status removed = support::removePath(support::joinPath(directory, issueFileName(iid)));
    if (!removed.ok()) return removed;
    changes.removed(kind, iid, Catalogue::of(kind).fileOf(name, iid));
  }
  return {};
}

// The window after a run from `start` that carried out `plan`, its files in
// the companion's form: an issue stays gone until it is asked for again, and
// those that answered 404 now join.
CompanionWindow nextWindow(const CompanionPlan& plan, support::Timestamp start) {
  std::set<std::int64_t> gone(plan.gone.begin(), plan.gone.end());
  if (plan.window) {
    for (const std::int64_t iid : plan.window->gone) {
      if (!std::binary_search(plan.needed.begin(), plan.needed.end(), iid)) gone.insert(iid);
    }
  }
  return {start, {gone.begin(), gone.end()}, plan.companion.form == Form::Whole};
}

// Leaves out of `plan.needed` the issues whose file a stopped run fetched
// and which have not changed since, and opens the record to go on with.
Status resume(CompanionPlan& plan, const UpdateTimes& updated) {
  CompletedItems completed;
  auto record = CompletedItemsWriter::open(plan.directory, plan.companion.form, completed);
  if (!record.ok()) return record.error();
  plan.record.emplace(std::move(record).value());
  plan.outcome.needed = plan.needed.size();
  if (completed.empty()) return {};
  std::vector<std::int64_t> left;
  for (const std::int64_t iid : plan.needed) {
    const auto done = completed.find(iid);
    const auto stored = updated.find(iid);
    const bool complete = done != completed.end() && stored != updated.end() &&
                          std::binary_search(plan.withFile.begin(), plan.withFile.end(), iid) &&
                          isStillComplete(done->second, stored->second, kUpdateMarginSeconds);
    if (!complete) left.push_back(iid);
  }
  plan.outcome.resumed = plan.needed.size() - left.size();
  plan.needed = std::move(left);
  return {};
}

// Readies the companion's directory and finds whose files it needs.
Result<CompanionPlan> planCompanion(const std::string& dest, const Kind& kind,
                                    const Companion& companion, const RunIssues& issues,
                                    const UpdateTimes& updated, RunChanges& changes) {
  CompanionPlan plan{.companion = companion,
                     .directory = companionDirectory(kindRoot(dest, kind), companion.name)};
  plan.outcome.companion = &companion;
  plan.outcome.kind = &kind;
  if (Status made = support::createDirectories(plan.directory); !made.ok()) {
    return made.error().wrap(messages::creatingDirectoryOf(companion.name, kind));
  }
  removeLeftovers(plan.directory);
  if (Status swept = sweep(dest, kind, companion.name, plan.directory, changes); !swept.ok()) {
    return swept.error().wrap(messages::removingOf(companion.name, kind));
  }
  auto window = loadWindow(plan.directory);
  if (!window.ok()) return window.error().wrap(messages::loadingWindowOf(companion.name, kind));
  plan.window = std::move(window).value();
  // Files in the other form are all fetched again, as if there were no window.
  if (plan.window && plan.window->allFields != (companion.form == Form::Whole)) plan.window.reset();
  const std::set<std::int64_t> withFile = numbersWithFiles(plan.directory);
  plan.needed = selectIssues(issues, plan.window, withFile);
  plan.withFile.assign(withFile.begin(), withFile.end());
  if (Status resumed = resume(plan, updated); !resumed.ok()) {
    return resumed.error().wrap(messages::recordingOf(companion.name, kind));
  }
  return plan;
}

// The companions in their order, but each after the one it reads.
std::vector<const Companion*> orderedByReads(const std::vector<Companion>& companions) {
  std::vector<const Companion*> ordered;
  const auto placed = [&](const Companion& companion) {
    return std::find(ordered.begin(), ordered.end(), &companion) != ordered.end();
  };
  const std::function<void(const Companion&)> place = [&](const Companion& companion) {
    if (placed(companion)) return;
    for (const Companion& read : companions) {
      if (!companion.reads.empty() && read.name == companion.reads) place(read);
    }
    ordered.push_back(&companion);
  };
  for (const Companion& companion : companions) place(companion);
  return ordered;
}

// The issues any plan needs, ascending, each with the plans that need it.
std::vector<IssueTask> tasksOf(const std::vector<CompanionPlan>& plans,
                               const UpdateTimes& updated) {
  std::map<std::int64_t, std::vector<std::size_t>> byIssue;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    for (const std::int64_t iid : plans[p].needed) byIssue[iid].push_back(p);
  }
  std::vector<IssueTask> tasks;
  tasks.reserve(byIssue.size());
  for (auto& [iid, needing] : byIssue) {
    const auto stored = updated.find(iid);
    tasks.push_back({iid, stored == updated.end() ? 0 : stored->second, std::move(needing)});
  }
  return tasks;
}

// "comments", "comments and events", "comments, events and attachments".
std::string namesOf(const std::vector<CompanionPlan>& plans) {
  std::string names;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    if (p > 0) names.append(p + 1 == plans.size() ? " and " : ", ");
    names.append(plans[p].companion.name);
  }
  return names;
}

// Shows `done` of `all` issues' files: on a terminal where the run is
// paced, with the rate of the last minute and the time left at that rate,
// from the requests an issue took so far; elsewhere as ever.
struct ProgressLine {
  const std::string& what;
  const Kind& kind;
  std::size_t all;
  gitlab::Pacer* pacer;  // none where the line is today's
  std::uint64_t sentBefore;

  void operator()(std::size_t done) const {
    if (pacer == nullptr) {
      support::printOut(messages::fetchedOf(what, kind, done, all));
      return;
    }
    const gitlab::PacerCount count = pacer->count();
    const auto running = std::max<std::int64_t>(count.running.count(), 1);
    const std::uint64_t perMinute =
        count.running >= std::chrono::minutes(1)
            ? count.lastMinute
            : static_cast<std::uint64_t>(static_cast<double>(count.sent) * 60000.0 /
                                         static_cast<double>(running));
    std::optional<std::chrono::seconds> left;
    if (done > 0 && perMinute > 0) {
      const double perIssue =
          static_cast<double>(count.sent - sentBefore) / static_cast<double>(done);
      const double requestsLeft = static_cast<double>(all - done) * perIssue;
      left = std::chrono::seconds(
          static_cast<std::int64_t>(requestsLeft * 60.0 / static_cast<double>(perMinute)));
    }
    support::printOut(messages::progressOf(what, done, all, perMinute, left));
  }
};

// Fetches and writes every plan's files, four issues at a time or as many as
// -jobs lets be in flight.
Status fetchFiles(const gitlab::GitLabClient& client, const Kind& kind,
                  std::vector<CompanionPlan>& plans, const UpdateTimes& updated,
                  RunChanges& changes, Rewrite rewrite) {
  if (plans.empty()) return {};
  const std::vector<IssueTask> tasks = tasksOf(plans, updated);
  SharedPlans shared{
      .kind = kind, .plans = plans, .tasks = tasks, .changes = changes, .rewrite = rewrite};
  const std::string what = namesOf(plans);
  gitlab::Pacer* pacer = client.pacer();
  gitlab::Pacer* shownPacer = support::outIsTerminal() ? pacer : nullptr;
  const support::PoolProgress progress{
      .show = ProgressLine{.what = what,
                           .kind = kind,
                           .all = tasks.size(),
                           .pacer = shownPacer,
                           .sentBefore = shownPacer != nullptr ? shownPacer->count().sent : 0},
      .interval = kProgressInterval};
  // The pacer keeps the requests in flight to -jobs; more workers than four
  // only where it lets more go.
  const std::size_t workers =
      pacer == nullptr ? kConcurrentIssues
                       : std::max(kConcurrentIssues,
                                  static_cast<std::size_t>(std::max(0, pacer->limits().inFlight)));
  Status fetched =
      support::runWorkers(tasks.size(), workers, issueWorker(client, shared), progress);
  // What was completed is kept for the next run, whatever ended this one.
  for (CompanionPlan& plan : plans) {
    Status recorded = plan.record->flush();
    if (fetched.ok() && !recorded.ok()) {
      fetched = recorded.error().wrap(messages::recordingOf(plan.companion.name, kind));
    }
  }
  if (!fetched.ok()) {
    if (support::stopRequested()) support::printOut(messages::kFetchDone);
    return fetched;
  }
  support::printOut(messages::kFetchDone);
  return {};
}

UpdateTimes updateTimesOf(const RunIssues& issues) {
  UpdateTimes updated;
  updated.reserve(issues.stored.size());
  for (const StoredIssue& issue : issues.stored) updated[issue.iid] = issue.updatedAt.unixSeconds;
  return updated;
}

}  // namespace

std::vector<std::int64_t> selectIssues(const RunIssues& issues,
                                       const std::optional<CompanionWindow>& window,
                                       const std::set<std::int64_t>& withFile) {
  std::set<std::int64_t> needed(issues.fetched.begin(), issues.fetched.end());
  const std::set<std::int64_t> gone =
      window ? std::set<std::int64_t>(window->gone.begin(), window->gone.end())
             : std::set<std::int64_t>();
  for (const StoredIssue& issue : issues.stored) {
    const bool missing = issue.indexed && !withFile.contains(issue.iid);
    const bool recent = !window || issue.updatedAt.unixSeconds >=
                                       window->lastSync.unixSeconds - kUpdateMarginSeconds;
    if ((missing || recent) && !gone.contains(issue.iid)) needed.insert(issue.iid);
  }
  return {needed.begin(), needed.end()};
}

Result<std::vector<CompanionOutcome>> runCompanions(const gitlab::GitLabClient& client,
                                                    const std::string& dest, const Kind& kind,
                                                    const std::vector<Companion>& companions,
                                                    const RunIssues& issues,
                                                    support::Timestamp start, RunChanges& changes,
                                                    Rewrite rewrite) {
  const UpdateTimes updated = updateTimesOf(issues);
  std::vector<CompanionPlan> plans;
  for (const Companion* companion : orderedByReads(companions)) {
    auto plan = planCompanion(dest, kind, *companion, issues, updated, changes);
    if (!plan.ok()) return plan.error();
    plans.push_back(std::move(plan).value());
  }
  const Status fetched = fetchFiles(client, kind, plans, updated, changes, rewrite);
  // A request the stop cut short fails as any other; the stop is what it tells.
  const bool stopped = !fetched.ok() && support::stopRequested();
  if (!fetched.ok() && !stopped) return fetched.error();
  std::vector<CompanionOutcome> outcomes;
  for (CompanionPlan& plan : plans) {
    std::sort(plan.gone.begin(), plan.gone.end());
    plan.outcome.window = nextWindow(plan, start);
    plan.outcome.stopped = stopped;
    outcomes.push_back(std::move(plan.outcome));
  }
  return outcomes;
}

Status saveWindows(const std::string& dest, const std::vector<CompanionOutcome>& outcomes) {
  for (const CompanionOutcome& outcome : outcomes) {
    const std::string_view name = outcome.companion->name;
    const std::string directory = companionDirectory(kindRoot(dest, *outcome.kind), name);
    if (Status saved = saveWindow(directory, outcome.window); !saved.ok()) {
      return saved.error().wrap(messages::savingWindowOf(name, *outcome.kind));
    }
    // The window now says it all; a record left by a kill here says it again.
    if (Status dropped = removeCompletedItems(directory); !dropped.ok()) {
      return dropped.error().wrap(messages::savingWindowOf(name, *outcome.kind));
    }
  }
  return {};
}

bool anyStopped(const std::vector<CompanionOutcome>& outcomes) {
  return std::any_of(outcomes.begin(), outcomes.end(),
                     [](const CompanionOutcome& outcome) { return outcome.stopped; });
}

}  // namespace mirror
