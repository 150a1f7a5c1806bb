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
  for (const std::string& path : paths) removeLeftovers(path);
  ItemDirectories directories;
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
  // A project with its issues off answers no listing of them; its mirror
  // keeps the issues it has.
  if (&kind == &kIssueKind && !config.issues) {
    if (Status kept = spool.complete(); !kept.ok()) {
      return kept.error().wrap(messages::fetchingItems(kind));
    }
    return start.paging;
  }
  const gitlab::IssueFilters filters{config.openOnly, start.updatedAfter, config.after,
                                     config.before};
  const gitlab::FetchObserver observer{
      .onPage =
          [&kind](std::size_t fetched) {
            support::printOut(messages::fetchedItems(kind, fetched));
          },
      .onRetry = gitlab::messages::warnOfRetry,
      .onHold = gitlab::messages::warnOfHold};
  auto fetched = kind.listItems(client, filters, start.paging, observer, config.allFields, spool);
  if (!fetched.ok()) return fetched.error().wrap(messages::fetchingItems(kind));
  if (Status kept = spool.complete(); !kept.ok()) {
    return kept.error().wrap(messages::fetchingItems(kind));
  }
  support::printOut(messages::kFetchDone);
  return fetched.value().paging;
}

// What the companions' selection needs of this run's items: those fetched,
// and every item file with its update time (the summary index read them).
RunIssues itemsOfRun(const ItemSpool& fetched, const IssueIndex& index,
                     const std::vector<SummaryRecord>& summaries) {
  RunIssues items;
  for (const ItemSpool::Entry& entry : fetched.entries()) items.fetched.push_back(entry.iid);
  std::sort(items.fetched.begin(), items.fetched.end());
  items.fetched.erase(std::unique(items.fetched.begin(), items.fetched.end()), items.fetched.end());
  for (const SummaryRecord& summary : summaries) {
    items.stored.push_back({summary.iid, summary.updatedAt, index.contains(summary.iid)});
  }
  return items;
}

}  // namespace

Result<KindSync> syncKind(const gitlab::GitLabClient& client, const Config& config,
                          const Kind& kind, const KindStart& start, RunChanges& changes) {
  const std::string& dest = config.dest;
  auto destDirectory = support::Directory::open(dest);
  if (!destDirectory.ok()) return destDirectory.error().wrap(messages::kCreatingDest);
  const support::StagedFiles files(destDirectory.value());
  support::ScratchSpace summaryTexts(dest);
  ItemSpool items(kind, files, summaryTexts);
  auto paging = listKind(client, config, kind, start, items);
  if (!paging.ok()) return paging.error();

  auto index = loadIndexOrEmpty(dest, kind);
  if (!index.ok()) return index.error();
  auto directories = createItemDirectories(dest, kind);
  if (!directories.ok()) return directories.error();
  auto counts = storeIssues(items, directories.value(), index.value(), changes);
  if (!counts.ok()) return counts.error();
  if (Status saved = saveIndex(dest, kind, index.value()); !saved.ok()) {
    return saved.error().wrap(messages::ofKind(messages::kSavingIndex, kind));
  }
  auto summaries = buildSummaryIndex(dest, kind, summaryTexts, items.writtenSummaries());
  if (!summaries.ok()) {
    return summaries.error().wrap(messages::ofKind(messages::kBuildingSummary, kind));
  }
  return KindSync{items.entries().size(), counts.value(), index.value().size(), paging.value(),
                  itemsOfRun(items, index.value(), summaries.value())};
}

}  // namespace mirror
