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

// What the workers of one companion share: the next issue to take, the
// progress, and the first failure, which stops them all.
struct SharedRun {
  const Companion& companion;
  const std::string& directory;
  const std::vector<std::int64_t>& iids;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cancelled{false};
  std::mutex mutex;  // guards what follows
  CompanionOutcome outcome;
  std::vector<std::int64_t> gone;
  std::size_t done = 0;  // issues written or gone
  std::size_t shownDone = 0;
  std::chrono::steady_clock::time_point shown;
  std::optional<Error> failure;

  void fail(Error error) {
    std::lock_guard lock(mutex);
    if (!cancelled.exchange(true)) failure = std::move(error);
  }
  void written(std::size_t items) {
    std::lock_guard lock(mutex);
    ++outcome.issues;
    outcome.items += items;
    progressed();
  }
  void goneFromServer(std::int64_t iid) {
    std::lock_guard lock(mutex);
    gone.push_back(iid);
    support::printWarning(messages::issueGone(iid, companion.name));
    progressed();
  }
  // Called with the mutex held.
  void progressed() {
    ++done;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < kProgressInterval) return;
    show(now);
  }
  void show(std::chrono::steady_clock::time_point now) {
    shown = now;
    shownDone = done;
    support::printOut(messages::fetchedOf(companion.name, done, iids.size()));
  }
};

// One worker: takes issues until none is left or the run is cancelled.
void takeIssues(const gitlab::GitLabClient& client, SharedRun& run) {
  auto connection = client.connect(&run.cancelled);
  if (!connection.ok()) return run.fail(connection.error());
  const gitlab::FetchObserver observer{
      .onPage = nullptr, .onRetry = messages::warnOfRetry, .onHold = messages::warnOfHold};
  const std::string_view name = run.companion.name;
  for (std::size_t i = run.next++; i < run.iids.size() && !run.cancelled; i = run.next++) {
    const std::int64_t iid = run.iids[i];
    auto content = run.companion.fetch(client, connection.value(), iid, observer);
    if (!content.ok() && content.error().status() == 404) {
      run.goneFromServer(iid);
      continue;
    }
    if (!content.ok()) return run.fail(content.error().wrap(messages::fetchingOf(name, iid)));
    const Status saved = support::writeFileAtomically(
        support::joinPath(run.directory, issueFileName(iid)), content.value().text);
    if (!saved.ok()) return run.fail(saved.error().wrap(messages::writingOf(name, iid)));
    run.written(content.value().items);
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

// Fetches and writes the files of `iids`, four at a time.
Result<CompanionOutcome> fetchFiles(const gitlab::GitLabClient& client, const Companion& companion,
                                    const std::string& directory,
                                    const std::vector<std::int64_t>& iids,
                                    std::vector<std::int64_t>& gone) {
  SharedRun run{.companion = companion, .directory = directory, .iids = iids};
  run.show(std::chrono::steady_clock::now());
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min(kConcurrentIssues, iids.size()); ++i) {
      workers.emplace_back([&] { takeIssues(client, run); });
    }
  }
  if (run.failure) return *run.failure;
  if (run.shownDone != run.done) run.show(std::chrono::steady_clock::now());
  support::printOut(messages::kFetchDone);
  gone = std::move(run.gone);
  std::sort(gone.begin(), gone.end());
  return run.outcome;
}

Result<CompanionOutcome> runCompanion(const gitlab::GitLabClient& client, const std::string& dest,
                                      const Companion& companion, const RunIssues& issues,
                                      support::Timestamp start) {
  const std::string directory = companionDirectory(dest, companion.name);
  if (Status made = support::createDirectories(directory); !made.ok()) {
    return made.error().wrap(messages::creatingDirectoryOf(companion.name));
  }
  removeLeftovers(directory);
  if (Status swept = sweep(dest, directory); !swept.ok()) {
    return swept.error().wrap(messages::removingOf(companion.name));
  }
  auto window = loadWindow(directory);
  if (!window.ok()) return window.error().wrap(messages::loadingWindowOf(companion.name));
  const std::set<std::int64_t> withFile = numbersWithFiles(directory);
  const std::vector<std::int64_t> needed = selectIssues(issues, window.value(), withFile);
  std::vector<std::int64_t> gone;
  auto outcome = fetchFiles(client, companion, directory, needed, gone);
  if (!outcome.ok()) return outcome.error();
  outcome.value().companion = &companion;
  outcome.value().window = nextWindow(window.value(), needed, gone, start);
  return outcome;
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
  std::vector<CompanionOutcome> outcomes;
  for (const Companion* companion : companions) {
    auto outcome = runCompanion(client, dest, *companion, issues, start);
    if (!outcome.ok()) return outcome.error();
    outcomes.push_back(std::move(outcome).value());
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
