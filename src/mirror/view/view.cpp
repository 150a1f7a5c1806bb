#include "mirror/view/view.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "mirror/store/deleted_items.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/view/gone_marks.hpp"
#include "mirror/view/index_page.hpp"
#include "mirror/view/item_page.hpp"
#include "mirror/view/label_styles.hpp"
#include "mirror/view/messages.hpp"
#include "mirror/view/page_folder.hpp"
#include "mirror/view/search_index.hpp"
#include "mirror/view/view_kind.hpp"
#include "mirror/view/view_page.hpp"
#include "support/console.hpp"
#include "support/directory.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/parallel.hpp"
#include "support/paths.hpp"
#include "support/worker_pool.hpp"

namespace mirror {
namespace {

using support::Status;

// A directory of pages' sources, held open, and the items that have a file
// in it, listed once, so that deciding which pages are stale asks for the
// time of no file that is not there.
struct SourceDirectory {
  std::optional<support::Directory> directory;  // none where it does not exist
  std::set<std::int64_t> numbers;

  bool has(std::int64_t iid) const { return directory && numbers.contains(iid); }
};

SourceDirectory sourceDirectory(const std::string& path) {
  auto opened = support::Directory::open(path);
  if (!opened.ok()) return {};
  return {std::move(opened.value()), numbersWithFiles(path)};
}

// Every file a page of one kind can be made from.
struct Sources {
  std::vector<SourceDirectory> items;  // the kind's directories, in order
  SourceDirectory comments;
  SourceDirectory events;
  SourceDirectory attachments;
  SourceDirectory links;
  SourceDirectory approvals;
  DeletedItems deleted;  // the items no longer on the server

  // The directory of the item file of `iid`: the first of the kind's that
  // has one, as the summary index reads them; none without one.
  const SourceDirectory* itemDirectory(std::int64_t iid) const {
    for (const SourceDirectory& directory : items) {
      if (directory.has(iid)) return &directory;
    }
    return nullptr;
  }
  bool hasItem(std::int64_t iid) const { return itemDirectory(iid) != nullptr; }

  // Every item with an item file, in ascending order.
  std::vector<std::int64_t> numbers() const {
    std::vector<std::int64_t> numbers;
    for (const SourceDirectory& directory : items) {
      std::vector<std::int64_t> joined;
      std::set_union(numbers.begin(), numbers.end(), directory.numbers.begin(),
                     directory.numbers.end(), std::back_inserter(joined));
      numbers = std::move(joined);
    }
    return numbers;
  }

  PageSources pageOf(std::int64_t iid) const {
    return {.itemFile = itemDirectory(iid)->directory->pathOf(issueFileName(iid)),
            .comments = comments.has(iid),
            .events = events.has(iid),
            .attachments = attachments.has(iid),
            .links = links.has(iid),
            .approvals = approvals.has(iid),
            .missingSince = missingSince(iid)};
  }
  std::optional<support::Timestamp> missingSince(std::int64_t iid) const {
    const DeletedItem* gone = findDeleted(deleted, iid);
    return gone != nullptr ? std::optional(gone->missingSince) : std::nullopt;
  }
};

support::Result<Sources> listSources(const std::string& dest, const Kind& kind) {
  Sources sources;
  auto deleted = loadDeleted(dest, kind);
  if (!deleted.ok()) return deleted.error();
  sources.deleted = std::move(deleted).value();
  for (const std::string& directory : kindDirectories(dest, kind)) {
    sources.items.push_back(sourceDirectory(directory));
  }
  const std::string root = kindRoot(dest, kind);
  sources.comments = sourceDirectory(companionDirectory(root, kCommentsName));
  sources.events = sourceDirectory(companionDirectory(root, kEventsName));
  sources.attachments = sourceDirectory(companionDirectory(root, kAttachmentsName));
  sources.links = sourceDirectory(companionDirectory(root, kLinksName));
  sources.approvals = sourceDirectory(companionDirectory(root, kApprovalsName));
  return sources;
}

// One kind's part of the view: its sources, where its pages are written,
// held open so that writing each page walks no path, and the items whose
// pages are stale.
struct KindPages {
  const ViewKind* view;
  Sources sources;
  std::optional<PageFolder> pages;  // an early kind's, once its early pages are settled
  std::vector<std::int64_t> stale;
  EarlyPages* early = nullptr;
  std::size_t kept = 0;  // of the stale pages, those rendered early and kept
};

EarlyPages* earlyOf(const std::vector<EarlyPages*>& early, const ViewKind& view) {
  for (EarlyPages* pages : early) {
    if (&pages->view() == &view) return pages;
  }
  return nullptr;
}

// The pages of one kind that are there, listed once, so that a full sync
// asks for the time of no page it has yet to render.
struct RenderedPages {
  const support::Directory& directory;
  const std::set<std::int64_t>& numbers;
  const std::set<std::int64_t>& marked;  // as no longer on the server
};

// Whether the page of `iid` is missing or not newer than one of its
// sources, the vocabulary (`vocabularyAt`) among them; a time the file
// system gives twice counts as not newer.
bool isStale(std::int64_t iid, const Sources& sources, const RenderedPages& pages,
             std::optional<std::int64_t> vocabularyAt) {
  if (!pages.numbers.contains(iid)) return true;
  if (pages.marked.contains(iid) != sources.missingSince(iid).has_value()) return true;
  const std::optional<std::int64_t> rendered = pages.directory.modifiedAt(issuePageName(iid));
  if (!rendered) return true;
  if (vocabularyAt && *vocabularyAt >= *rendered) return true;
  const std::string name = issueFileName(iid);
  const auto changed = [&](const SourceDirectory* source) {
    if (!source->has(iid)) return false;
    const std::optional<std::int64_t> time = source->directory->modifiedAt(name);
    return time && *time >= *rendered;
  };
  return changed(sources.itemDirectory(iid)) || changed(&sources.comments) ||
         changed(&sources.events) || changed(&sources.attachments) || changed(&sources.links) ||
         changed(&sources.approvals);
}

// The items whose pages are stale, in ascending order; the times are asked
// on every core, a run over a large mirror asks for hundreds of thousands.
std::vector<std::int64_t> staleItems(const Sources& sources, const RenderedPages& pages,
                                     std::optional<std::int64_t> vocabularyAt) {
  const std::vector<std::int64_t> numbers = sources.numbers();
  std::vector<char> stale(numbers.size(), 0);
  support::forEachRange(numbers.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      stale[i] = isStale(numbers[i], sources, pages, vocabularyAt) ? 1 : 0;
    }
  });
  std::vector<std::int64_t> staleNumbers;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (stale[i] != 0) staleNumbers.push_back(numbers[i]);
  }
  return staleNumbers;
}

// html/ may be a link a user made; its pages' directories are the tool's
// own and are never followed.
// Where pages were rendered early, their folders are the run's own and the
// leftovers went before.
Status prepareDirectories(const std::string& dest, const std::vector<const ViewKind*>& views,
                          bool early) {
  if (Status made = support::createDirectories(viewDirectory(dest)); !made.ok()) return made;
  auto directory = support::Directory::open(viewDirectory(dest));
  if (!directory.ok()) return directory.error();
  removeLeftovers(viewDirectory(dest));
  if (!early) removeLeftoverPageFolders(viewDirectory(dest));
  for (const ViewKind* view : views) {
    auto pages = directory.value().openSubdirectory(std::string(view->kind.pages));
    if (!pages.ok()) return pages.error();
    removeLeftovers(itemPagesDirectory(dest, view->kind));
  }
  for (const auto& [name, content] :
       {std::pair{kStylesheetFile, kStylesheet}, std::pair{kScriptFile, kScript}}) {
    const std::string path = support::joinPath(viewDirectory(dest), name);
    if (Status written = support::writeFileAtomically(path, content); !written.ok()) {
      return written;
    }
  }
  return {};
}

// The pages of one kind that stay, and whether their directory held
// nothing at all.
struct KeptPages {
  std::set<std::int64_t> numbers;
  bool empty = false;
};

// Removes the pages whose item has no item file.
support::Result<KeptPages> removeOrphans(const std::string& pages, const Sources& sources) {
  auto entries = support::listDirectory(pages);
  if (!entries.ok()) return entries.error();
  KeptPages kept{.numbers = {}, .empty = entries.value().empty()};
  for (const support::DirectoryEntry& entry : entries.value()) {
    const std::optional<std::int64_t> iid = issueNumberOfPageName(entry.name);
    if (!iid) continue;
    if (sources.hasItem(*iid)) {
      kept.numbers.insert(*iid);
      continue;
    }
    if (Status removed = support::removePath(support::joinPath(pages, entry.name)); !removed.ok()) {
      return removed.error();
    }
  }
  return kept;
}

// Each kind's sources, with its orphaned pages removed and its stale pages
// found.
support::Result<std::vector<KindPages>> listKindPages(const std::string& dest,
                                                      const support::Directory& html,
                                                      const std::vector<const ViewKind*>& views,
                                                      const std::vector<EarlyPages*>& early,
                                                      std::optional<std::int64_t> vocabularyAt) {
  std::vector<KindPages> kinds;
  for (const ViewKind* view : views) {
    auto listed = listSources(dest, view->kind);
    if (!listed.ok()) return listed.error();
    Sources sources = std::move(listed).value();
    auto rendered = removeOrphans(itemPagesDirectory(dest, view->kind), sources);
    if (!rendered.ok()) return rendered.error();
    auto pages = support::Directory::open(itemPagesDirectory(dest, view->kind));
    if (!pages.ok()) return pages.error();
    const std::set<std::int64_t> marked = loadMarkedPages(itemPagesDirectory(dest, view->kind));
    std::vector<std::int64_t> stale =
        staleItems(sources, {pages.value(), rendered.value().numbers, marked}, vocabularyAt);
    EarlyPages* const earlyPages = earlyOf(early, *view);
    if (earlyPages != nullptr) {
      kinds.push_back({view, std::move(sources), std::nullopt, std::move(stale), earlyPages});
      continue;
    }
    auto folder = PageFolder::open(html, std::string(view->kind.pages), std::move(pages).value(),
                                   rendered.value().empty);
    if (!folder.ok()) return folder.error();
    kinds.push_back({view, std::move(sources), std::move(folder).value(), std::move(stale)});
  }
  return kinds;
}

// The sources of `kind` where the view has its pages.
const Sources* sourcesOf(const std::vector<KindPages>& kinds, const Kind& kind) {
  for (const KindPages& pages : kinds) {
    if (&pages.view->kind == &kind) return &pages.sources;
  }
  return nullptr;
}

// One page to render: a kind's, and the item's number.
struct PageToRender {
  const KindPages* kind;
  std::int64_t iid;
};

// The early pages of `kind` that hold now are kept, and its folder is the
// one they are in.
Status settleEarly(KindPages& kind, const PageContext& context) {
  const Sources& sources = kind.sources;
  const FinalPages final{
      .hasIssuePage = context.hasIssuePage,
      .hasMergeRequestPage = context.hasMergeRequestPage,
      .directoryOf = [&sources](std::int64_t iid) -> std::optional<std::size_t> {
        const SourceDirectory* directory = sources.itemDirectory(iid);
        if (directory == nullptr) return std::nullopt;
        return static_cast<std::size_t>(directory - sources.items.data());
      },
      .isMissing = [&sources](std::int64_t iid) { return sources.missingSince(iid).has_value(); },
      .modifiedAt = [&sources](std::int64_t iid) -> std::optional<std::int64_t> {
        const SourceDirectory* directory = sources.itemDirectory(iid);
        if (directory == nullptr) return std::nullopt;
        return directory->directory->modifiedAt(issueFileName(iid));
      }};
  auto kept = kind.early->keptPages(final);
  if (!kept.ok()) return kept.error();
  std::erase_if(kind.stale, [&](std::int64_t iid) { return kept.value().contains(iid); });
  kind.kept = kept.value().size();
  kind.pages.emplace(kind.early->takeFolder());
  return {};
}

std::vector<PageToRender> pagesToRender(const std::vector<KindPages>& kinds) {
  std::vector<PageToRender> pages;
  for (const KindPages& kind : kinds) {
    for (const std::int64_t iid : kind.stale) pages.push_back({&kind, iid});
  }
  return pages;
}

Status renderPage(const std::string& dest, const PageToRender& page, const PageContext& context) {
  const KindPages& kind = *page.kind;
  auto rendered =
      renderItemPage(dest, *kind.view, page.iid, kind.sources.pageOf(page.iid), context);
  if (!rendered.ok()) return rendered.error();
  return kind.pages->write(issuePageName(page.iid), rendered.value());
}

// Renders `pages` on every core the run may use, each worker taking the
// next page as it finishes one, so that no core waits for another's slower
// pages, and each keeping its thread (and the Markdown library's memory
// with it) for the whole view.
// Counts the `early` pages kept as rendered before.
Status renderPages(const std::string& dest, const std::vector<PageToRender>& pages,
                   std::size_t early, const PageContext& context) {
  const support::PoolProgress progress{.show = [&pages, early](std::size_t done) {
    support::printOut(messages::renderedOf(early + done, early + pages.size()));
  }};
  const support::WorkerStart start =
      [&](const std::atomic<bool>& /*cancelled*/) -> support::Result<support::TaskWork> {
    return support::TaskWork(
        [&](std::size_t task) { return renderPage(dest, pages[task], context); });
  };
  if (Status rendered = support::runWorkers(pages.size(), support::usableCores(), start, progress);
      !rendered.ok()) {
    return rendered;
  }
  support::printOut(messages::kFetchDone);
  return {};
}

// html/labels.css where the mirror keeps its labels.
Status writeLabelStyles(const std::string& dest, const Vocabulary& vocabulary) {
  if (!vocabulary.labels) return {};
  return support::writeFileAtomically(support::joinPath(viewDirectory(dest), kLabelStylesFile),
                                      labelStylesheet(*vocabulary.labels));
}

// When the pages must all be made again: where the vocabulary changed, or
// where the full-text index is new, since the pages made without it have
// no anchors for its comments.
std::optional<std::int64_t> pagesStaleBefore(const std::string& dest, const Vocabulary& vocabulary,
                                             const ViewOptions& options) {
  if (options.fullTextSearch && !hasSearchIndex(dest)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return vocabulary.modifiedAt;
}

Status update(const std::string& dest, const std::vector<const ViewKind*>& views,
              const std::vector<const Kind*>& kindsViewed, const ViewOptions& options,
              const std::vector<EarlyPages*>& early) {
  if (Status prepared = prepareDirectories(dest, views, !early.empty()); !prepared.ok()) {
    return prepared;
  }
  auto vocabulary = readVocabulary(dest);
  if (!vocabulary.ok()) return vocabulary.error();
  if (Status styled = writeLabelStyles(dest, vocabulary.value()); !styled.ok()) return styled;
  auto directory = support::Directory::open(viewDirectory(dest));
  if (!directory.ok()) return directory.error();
  auto kinds = listKindPages(dest, directory.value(), views, early,
                             pagesStaleBefore(dest, vocabulary.value(), options));
  if (!kinds.ok()) return kinds.error();
  // "#123" in any page links to an issue's page, "!123" to a merge
  // request's, where the view has them.
  const Sources* issues = sourcesOf(kinds.value(), kIssueKind);
  const Sources* mergeRequests = sourcesOf(kinds.value(), kMergeRequestKind);
  const PageContext context{
      .hasIssuePage = [issues](std::int64_t iid) { return issues && issues->hasItem(iid); },
      .hasMergeRequestPage =
          [mergeRequests](std::int64_t iid) {
            return mergeRequests && mergeRequests->hasItem(iid);
          },
      .vocabulary = vocabulary.value(),
      .noteAnchors = options.fullTextSearch};
  std::size_t kept = 0;
  for (KindPages& kind : kinds.value()) {
    if (kind.early == nullptr) continue;
    if (Status settled = settleEarly(kind, context); !settled.ok()) return settled;
    kept += kind.kept;
  }
  const std::vector<PageToRender> pages = pagesToRender(kinds.value());
  if (Status rendered = renderPages(dest, pages, kept, context); !rendered.ok()) return rendered;
  for (KindPages& kind : kinds.value()) {
    if (Status placed = kind.pages->place(); !placed.ok()) return placed;
  }
  if (options.fullTextSearch) {
    if (Status indexed = updateSearchIndex(dest, kindsViewed); !indexed.ok()) return indexed;
  }
  std::vector<std::string> stylesheets;
  if (vocabulary.value().labels) stylesheets.emplace_back(kLabelStylesFile);
  for (const KindPages& kind : kinds.value()) {
    const std::string pagesDirectory = itemPagesDirectory(dest, kind.view->kind);
    if (Status marked = saveMarkedPages(pagesDirectory, kind.sources.deleted); !marked.ok()) {
      return marked;
    }
    if (Status indexed = writeIndexPage(dest, *kind.view, views, stylesheets, kind.sources.deleted,
                                        options.fullTextSearch);
        !indexed.ok()) {
      return indexed;
    }
  }
  support::printOut(messages::renderedInto(kept + pages.size(), viewDirectory(dest)));
  return {};
}

}  // namespace

Status updateView(const std::string& dest, const std::vector<const Kind*>& kinds,
                  ViewOptions options, const std::vector<EarlyPages*>& early) {
  std::vector<const ViewKind*> views;
  views.reserve(kinds.size());
  for (const Kind* kind : kinds) views.push_back(&viewKindOf(*kind));
  if (Status updated = update(dest, views, kinds, options, early); !updated.ok()) {
    return updated.error().wrap(messages::kRenderingView);
  }
  return {};
}

}  // namespace mirror
