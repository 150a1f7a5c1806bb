#include "mirror/run/kind_sync.hpp"

#include <algorithm>
#include <utility>

#include "gitlab/retry_warnings.hpp"
#include "mirror/run/messages.hpp"
#include "mirror/store/issue_index.hpp"
#include "mirror/store/item_spool.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/store/summary_index.hpp"
#include "support/console.hpp"
#include "support/directory.hpp"
#include "support/files.hpp"
#include "support/scratch_file.hpp"
#include "support/staged_files.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;

// A missing index is normal on a first run and counts as empty. Other errors must stop the run:
// syncKind saves the index later, and starting from an empty one would overwrite the entries that
// could not be read.
Result<IssueIndex> loadIndexOrEmpty(const std::string& dest, const Kind& kind) {
  auto index = loadIndex(dest, kind);
  if (!index.ok() && !index.error().isNotFound()) {
    return index.error().wrap(messages::ofKind(messages::kLoadingIndex, kind));
  }
  return index.ok() ? std::move(index).value() : IssueIndex();
}

// The kind's directories, made where missing, held open for storing.
Result<ItemDirectories> createItemDirectories(const std::string& dest, const Kind& kind) {
  const std::vector<std::string> paths = kindDirectories(dest, kind);
  for (std::size_t d = 0; d < paths.size(); ++d) {
    if (Status made = support::createDirectories(paths[d]); !made.ok()) {
      return made.error().wrap(messages::creatingDirectory(kind, d));
    }
  }
  // Runs once all directories exist and before anything of this run is stored in them, so what it
  // clears is from earlier runs.
  for (const std::string& path : paths) removeLeftovers(path);
  ItemDirectories directories;
  // The handles keep the order of kindDirectories, so position d means the same directory here as
  // in the paths.
  for (std::size_t d = 0; d < paths.size(); ++d) {
    auto directory = support::Directory::open(paths[d]);
    if (!directory.ok()) return directory.error().wrap(messages::creatingDirectory(kind, d));
    directories.push_back(std::move(directory).value());
  }
  return directories;
}

// The listed items, kept in `spool` in the configured form until all pages
// are in; returns how they were paged.
Result<gitlab::Paging> listKind(const gitlab::GitLabClient& client, const Config& config,
                                const Kind& kind, const KindStart& start, ItemSpool& spool) {
  if (!isListed(config, kind)) {
    if (Status kept = spool.complete(); !kept.ok()) {
      return kept.error().wrap(messages::fetchingItems(kind));
    }
    return start.paging;
  }
  const gitlab::IssueFilters filters{config.openOnly,
                                     start.sweepStart ? std::nullopt : start.updatedAfter,
                                     config.after, config.before};
  const gitlab::FetchObserver observer{
      .onPage =
          [&kind](std::size_t fetched) {
            support::printOut(messages::fetchedItems(kind, fetched));
          },
      .onRetry = gitlab::messages::warnOfRetry};
  auto fetched = kind.listItems(client, filters, start.paging, observer, config.allFields, spool);
  if (!fetched.ok()) return fetched.error().wrap(messages::fetchingItems(kind));
  if (Status kept = spool.complete(); !kept.ok()) {
    return kept.error().wrap(messages::fetchingItems(kind));
  }
  support::printOut(messages::kFetchDone);
  return fetched.value().paging;
}

// What the companions' selection needs of this run's items: those fetched
// (of a sweep, those the window's listing would have named), and every
// item file with its update time (the summary index read them).
RunIssues itemsOfRun(const ItemSpool& fetched, const KindStart& start, const IssueIndex& index,
                     const std::vector<SummaryRecord>& summaries) {
  RunIssues items;
  const bool narrowed = start.sweepStart && start.updatedAfter;
  for (const ItemSpool::Entry& entry : fetched.entries()) {
    if (narrowed && entry.summary.updatedAt.unixSeconds < start.updatedAfter->unixSeconds) continue;
    items.fetched.push_back(entry.iid);
  }
  std::sort(items.fetched.begin(), items.fetched.end());
  items.fetched.erase(std::unique(items.fetched.begin(), items.fetched.end()), items.fetched.end());
  for (const SummaryRecord& summary : summaries) {
    items.stored.push_back({summary.iid, summary.updatedAt, index.contains(summary.iid)});
  }
  return items;
}

// The kind's directories that are there, held open, where the run leaves
// unchanged files alone; none else.
ItemSpool::StoredDirectories storedDirectories(const Config& config, const Kind& kind) {
  ItemSpool::StoredDirectories stored;
  if (!leavesUnchangedFiles(config)) return stored;
  for (const std::string& path : kindDirectories(config.dest, kind)) {
    auto directory = support::Directory::open(path);
    stored.push_back(directory.ok() ? std::optional(std::move(directory).value()) : std::nullopt);
  }
  return stored;
}

// The kind's record of the items no longer on the server, brought up to
// this run's listing, and saved.
Result<SweepOutcome> sweepKind(const Config& config, const Kind& kind, const KindStart& start,
                               const IssueIndex& index, const WrittenSummaries& listed) {
  auto previous = loadDeleted(config.dest, kind);
  if (!previous.ok())
    return previous.error().wrap(messages::ofKind(messages::kLoadingDeleted, kind));
  const std::optional<support::Timestamp> sweepStart =
      isListed(config, kind) ? start.sweepStart : std::nullopt;
  SweepOutcome swept = sweepItems(kind, index, listed, previous.value(), sweepStart);
  if (Status saved = saveDeleted(config.dest, kind, swept.deleted, rewriteOf(config));
      !saved.ok()) {
    return saved.error().wrap(messages::ofKind(messages::kSavingDeleted, kind));
  }
  return swept;
}

}  // namespace

Rewrite rewriteOf(const Config& config) {
  return leavesUnchangedFiles(config) ? Rewrite::WhenChanged : Rewrite::Always;
}

bool isListed(const Config& config, const Kind& kind) {
  // A project with its issues off answers no listing of them; its mirror
  // keeps the issues it has.
  return &kind != &kIssueKind || config.issues;
}

Result<KindSync> syncKind(const gitlab::GitLabClient& client, const Config& config,
                          const Kind& kind, const KindStart& start, RunChanges& changes,
                          EarlyPages* early) {
  const std::string& dest = config.dest;
  auto destDirectory = support::Directory::open(dest);
  if (!destDirectory.ok()) return destDirectory.error().wrap(messages::kCreatingDest);
  const support::StagedFiles files(destDirectory.value());
  support::ScratchSpace summaryTexts(dest);
  ItemSpool items(kind, files, summaryTexts, storedDirectories(config, kind), early);
  auto paging = listKind(client, config, kind, start, items);
  if (!paging.ok()) return paging.error();

  auto index = loadIndexOrEmpty(dest, kind);
  if (!index.ok()) return index.error();
  auto directories = createItemDirectories(dest, kind);
  if (!directories.ok()) return directories.error();
  auto counts = storeIssues(items, directories.value(), index.value(), changes);
  if (!counts.ok()) return counts.error();
  if (early != nullptr) early->settle(items.entries());
  if (Status saved = saveIndex(dest, kind, index.value(), rewriteOf(config)); !saved.ok()) {
    return saved.error().wrap(messages::ofKind(messages::kSavingIndex, kind));
  }
  const WrittenSummaries written = items.writtenSummaries();
  auto swept = sweepKind(config, kind, start, index.value(), written);
  if (!swept.ok()) return swept.error();
  auto summaries = buildSummaryIndex(dest, kind, summaryTexts, written,
                                     {&swept.value().deleted, rewriteOf(config)});
  if (!summaries.ok()) {
    return summaries.error().wrap(messages::ofKind(messages::kBuildingSummary, kind));
  }
  return KindSync{items.entries().size(),
                  counts.value(),
                  index.value().size(),
                  paging.value(),
                  itemsOfRun(items, start, index.value(), summaries.value()),
                  std::move(swept).value()};
}

}  // namespace mirror
