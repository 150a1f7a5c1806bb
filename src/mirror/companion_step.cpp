#include "mirror/companion_step.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "mirror/layout.hpp"
#include "mirror/messages.hpp"
#include "support/console.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Error;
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
  const Companion* companion = nullptr;
  std::string directory;
  std::optional<CompanionWindow> window;
  std::vector<std::int64_t> needed;
  CompanionOutcome outcome;
  std::vector<std::int64_t> gone;
};

// One file to fetch: issue `iid`'s file of plan `plan`. An issue's tasks lie
// next to one another, so that its companions are fetched together.
struct Task {
  std::int64_t iid = 0;
  std::size_t plan = 0;
  std::size_t issue = 0;  // the issue's place among those the step fetches for
};

// What the workers share. The plans and tasks are set before the workers
// start and read only while they run, but for what the mutex guards.
struct SharedRun {
  std::vector<CompanionPlan>& plans;
  const std::vector<Task>& tasks;
  std::string what;  // the companions' names, for the progress line
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cancelled{false};
  std::mutex mutex;                    // guards what follows and each plan's outcome and gone
  std::vector<std::size_t> tasksLeft;  // per issue
  std::size_t done = 0;                // issues whose every task ended
  std::size_t shownDone = 0;
  std::chrono::steady_clock::time_point shown;
  std::optional<Error> failure;

  void fail(Error error) {
    std::lock_guard lock(mutex);
    if (!cancelled.exchange(true)) failure = std::move(error);
  }
  void written(const Task& task, std::size_t items) {
    std::lock_guard lock(mutex);
    CompanionOutcome& outcome = plans[task.plan].outcome;
    ++outcome.issues;
    outcome.items += items;
    ended(task);
  }
  void goneFromServer(const Task& task) {
    std::lock_guard lock(mutex);
    plans[task.plan].gone.push_back(task.iid);
    support::printWarning(messages::issueGone(task.iid, plans[task.plan].companion->name));
    ended(task);
  }
  // Called with the mutex held.
  void ended(const Task& task) {
    if (--tasksLeft[task.issue] > 0) return;
    ++done;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < kProgressInterval) return;
    show(now);
  }
  void show(std::chrono::steady_clock::time_point now) {
    shown = now;
    shownDone = done;
    support::printOut(messages::fetchedOf(what, done, tasksLeft.size()));
  }
};

// One worker: takes tasks until none is left or the run is cancelled.
void takeTasks(const gitlab::GitLabClient& client, SharedRun& run) {
  auto connection = client.connect(&run.cancelled);
  if (!connection.ok()) return run.fail(connection.error());
  const gitlab::FetchObserver observer{
      .onPage = nullptr, .onRetry = messages::warnOfRetry, .onHold = messages::warnOfHold};
  for (std::size_t i = run.next++; i < run.tasks.size() && !run.cancelled; i = run.next++) {
    const Task& task = run.tasks[i];
    const CompanionPlan& plan = run.plans[task.plan];
    const std::string_view name = plan.companion->name;
    auto content = plan.companion->fetch(client, connection.value(), task.iid, observer);
    if (!content.ok() && content.error().status() == 404) {
      run.goneFromServer(task);
      continue;
    }
    if (!content.ok()) {
      return run.fail(content.error().wrap(messages::fetchingOf(name, task.iid)));
    }
    const Status saved = support::writeFileAtomically(
        support::joinPath(plan.directory, issueFileName(task.iid)), content.value().text);
    if (!saved.ok()) return run.fail(saved.error().wrap(messages::writingOf(name, task.iid)));
    run.written(task, content.value().items);
  }
}

// Removes the companion's files whose issue has no file in open/ or closed/.
Status sweep(const std::string& dest, const std::string& directory) {
  for (const std::int64_t iid : numbersWithFiles(directory)) {
    if (hasIssueFile(dest, iid)) continue;
    Status removed = support::removePath(support::joinPath(directory, issueFileName(iid)));
    if (!removed.ok()) return removed;
  }
  return {};
}

// The window after a run from `start` that asked for `asked`: an issue stays
// gone until it is asked for again, and those that answered 404 now join.
CompanionWindow nextWindow(const std::optional<CompanionWindow>& previous,
                           const std::vector<std::int64_t>& asked,
                           const std::vector<std::int64_t>& goneNow, support::Timestamp start) {
  std::set<std::int64_t> gone(goneNow.begin(), goneNow.end());
  if (previous) {
    for (const std::int64_t iid : previous->gone) {
      if (!std::binary_search(asked.begin(), asked.end(), iid)) gone.insert(iid);
    }
  }
  return {start, {gone.begin(), gone.end()}};
}

// Readies the companion's directory and finds whose files it needs.
Result<CompanionPlan> planCompanion(const std::string& dest, const Companion& companion,
                                    const RunIssues& issues) {
  CompanionPlan plan{.companion = &companion,
                     .directory = companionDirectory(dest, companion.name)};
  plan.outcome.companion = &companion;
  if (Status made = support::createDirectories(plan.directory); !made.ok()) {
    return made.error().wrap(messages::creatingDirectoryOf(companion.name));
  }
  removeLeftovers(plan.directory);
  if (Status swept = sweep(dest, plan.directory); !swept.ok()) {
    return swept.error().wrap(messages::removingOf(companion.name));
  }
  auto window = loadWindow(plan.directory);
  if (!window.ok()) return window.error().wrap(messages::loadingWindowOf(companion.name));
  plan.window = std::move(window).value();
  plan.needed = selectIssues(issues, plan.window, numbersWithFiles(plan.directory));
  return plan;
}

// Every plan's files, issue by issue in ascending order; `issues` becomes
// how many issues they are for.
std::vector<Task> tasksOf(const std::vector<CompanionPlan>& plans, std::size_t& issues) {
  std::vector<Task> tasks;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    for (const std::int64_t iid : plans[p].needed) tasks.push_back({iid, p, 0});
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.iid < b.iid; });
  issues = 0;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (i > 0 && tasks[i].iid != tasks[i - 1].iid) ++issues;
    tasks[i].issue = issues;
  }
  if (!tasks.empty()) ++issues;
  return tasks;
}

// "comments", "comments and events", "comments, events and attachments".
std::string namesOf(const std::vector<CompanionPlan>& plans) {
  std::string names;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    if (p > 0) names.append(p + 1 == plans.size() ? " and " : ", ");
    names.append(plans[p].companion->name);
  }
  return names;
}

// Fetches and writes every plan's files, four at a time.
Status fetchFiles(const gitlab::GitLabClient& client, std::vector<CompanionPlan>& plans) {
  if (plans.empty()) return {};
  std::size_t issues = 0;
  const std::vector<Task> tasks = tasksOf(plans, issues);
  SharedRun run{.plans = plans, .tasks = tasks, .what = namesOf(plans)};
  run.tasksLeft.assign(issues, 0);
  for (const Task& task : tasks) ++run.tasksLeft[task.issue];
  run.show(std::chrono::steady_clock::now());
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min(kConcurrentIssues, tasks.size()); ++i) {
      workers.emplace_back([&] { takeTasks(client, run); });
    }
  }
  if (run.failure) return *run.failure;
  if (run.shownDone != run.done) run.show(std::chrono::steady_clock::now());
  support::printOut(messages::kFetchDone);
  return {};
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
                                                    const std::string& dest,
                                                    const std::vector<const Companion*>& companions,
                                                    const RunIssues& issues,
                                                    support::Timestamp start) {
  std::vector<CompanionPlan> plans;
  for (const Companion* companion : companions) {
    auto plan = planCompanion(dest, *companion, issues);
    if (!plan.ok()) return plan.error();
    plans.push_back(std::move(plan).value());
  }
  if (Status fetched = fetchFiles(client, plans); !fetched.ok()) return fetched.error();
  std::vector<CompanionOutcome> outcomes;
  for (CompanionPlan& plan : plans) {
    std::sort(plan.gone.begin(), plan.gone.end());
    plan.outcome.window = nextWindow(plan.window, plan.needed, plan.gone, start);
    outcomes.push_back(std::move(plan.outcome));
  }
  return outcomes;
}

Status saveWindows(const std::string& dest, const std::vector<CompanionOutcome>& outcomes) {
  for (const CompanionOutcome& outcome : outcomes) {
    const std::string_view name = outcome.companion->name;
    if (Status saved = saveWindow(companionDirectory(dest, name), outcome.window); !saved.ok()) {
      return saved.error().wrap(messages::savingWindowOf(name));
    }
  }
  return {};
}

}  // namespace mirror
