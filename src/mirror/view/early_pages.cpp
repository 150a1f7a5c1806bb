#include "mirror/view/early_pages.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "mirror/store/catalogue.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/view/item_page.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/parallel.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

// Batches waiting for a renderer, some 4,000 items: enough that the
// renderers, behind the listing, still have pages to make while the run
// stores what it listed (half a second of one core for 50,000 issues), few
// enough that memory holds a bounded number of texts whatever the
// project's size; beyond that the keeper waits.
constexpr std::size_t kBatchesAhead = 128;

// Whether an item of `kind` in `dest` may have a companion's file.
bool hasCompanionFiles(const std::string& dest, const Kind& kind) {
  const std::string root = kindRoot(dest, kind);
  const auto& entries = Catalogue::of(kind).entries();
  return std::any_of(entries.begin(), entries.end(), [&](const CatalogueEntry& entry) {
    return !entry.inStateDirectory &&
           !numbersWithFiles(companionDirectory(root, entry.name)).empty();
  });
}

// Whether the directory at `path` is missing or holds nothing but what a
// killed writer left, read only up to the first page: the pages' directory
// of a mirror that has its view holds hundreds of thousands.
bool holdsOnlyLeftovers(const std::string& path) {
  DIR* const directory = opendir(path.c_str());
  if (directory == nullptr) return errno == ENOENT;
  bool only = true;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || support::isTemporaryName(name)) continue;
    only = false;
    break;
  }
  closedir(directory);
  return only;
}

}  // namespace

std::unique_ptr<EarlyPages> EarlyPages::start(const std::string& dest, const ViewKind& view) {
  const std::string pagesPath = itemPagesDirectory(dest, view.kind);
  if (!holdsOnlyLeftovers(pagesPath) || hasCompanionFiles(dest, view.kind)) return nullptr;
  auto vocabulary = readVocabulary(dest);
  if (!vocabulary.ok()) return nullptr;
  if (!support::createDirectories(viewDirectory(dest)).ok()) return nullptr;
  auto html = support::Directory::open(viewDirectory(dest));
  if (!html.ok()) return nullptr;
  removeLeftoverPageFolders(viewDirectory(dest));
  auto pages = html.value().openSubdirectory(std::string(view.kind.pages));
  if (!pages.ok()) return nullptr;
  removeLeftovers(pagesPath);
  std::unique_ptr<EarlyPages> early(new EarlyPages(view, kindDirectories(dest, view.kind),
                                                   std::move(html).value(),
                                                   std::move(vocabulary).value()));
  auto folder =
      PageFolder::open(early->html_, std::string(view.kind.pages), std::move(pages).value(), true);
  if (!folder.ok()) return nullptr;
  early->folder_.emplace(std::move(folder).value());
  // Each renderer takes whole batches from the one pipe.
  for (std::size_t i = 0; i < support::usableCores(); ++i) {
    early->renderers_.emplace_back([page = early.get()] { page->renderTaken(); });
  }
  return early;
}

EarlyPages::EarlyPages(const ViewKind& view, std::vector<std::string> directories,
                       support::Directory html, Vocabulary vocabulary)
    : view_(view),
      directories_(std::move(directories)),
      html_(std::move(html)),
      vocabulary_(std::move(vocabulary)),
      taken_(1, kBatchesAhead) {}

EarlyPages::~EarlyPages() {
  stopping_.store(true, std::memory_order_relaxed);
  finish();
  // Pages never put in place go with their folder, as a killed view's do.
  if (folder_) folder_.reset();
  removeLeftoverPageFolders(html_.path());
}

void EarlyPages::take(KeptBatch&& batch) {
  for (const KeptItem& item : batch.items) {
    std::int64_t highest = highest_.load(std::memory_order_relaxed);
    while (item.iid > highest &&
           !highest_.compare_exchange_weak(highest, item.iid, std::memory_order_relaxed)) {
    }
  }
  taken_.send(std::move(batch));
}

void EarlyPages::renderTaken() {
  std::vector<Rendered> rendered;
  while (std::optional<std::vector<KeptBatch>> batches = taken_.receiveBatch()) {
    for (KeptBatch& batch : *batches) {
      for (KeptItem& item : batch.items) {
        if (!stopping_.load(std::memory_order_relaxed)) render(item, rendered);
      }
    }
    {
      const std::lock_guard lock(mutex_);
      std::move(rendered.begin(), rendered.end(), std::back_inserter(rendered_));
    }
    rendered.clear();
    taken_.done();
  }
}

// The page of `item`, where no other renderer took its number: a number
// listed twice keeps the page of one of its copies, which the end checks.
void EarlyPages::render(KeptItem& item, std::vector<Rendered>& rendered) {
  {
    const std::lock_guard lock(mutex_);
    if (!claimed_.insert(item.iid).second) return;
  }
  const std::string path = support::joinPath(directories_[item.directory], issueFileName(item.iid));
  ShownItem shown =
      std::visit([](auto& record) { return shownItemOf(std::move(record)); }, item.record);
  Rendered page{
      .iid = item.iid, .directory = item.directory, .file = item.file, .writtenAt = 0, .asked = {}};
  const std::int64_t highest = highest_.load(std::memory_order_relaxed);
  const bool ofIssues = &view_.kind == &kIssueKind;
  const auto ask = [&page, highest](bool mergeRequest, bool ours, std::int64_t iid) {
    const bool answer = ours && iid >= 1 && iid <= highest;
    page.asked.push_back({mergeRequest, iid, answer});
    return answer;
  };
  const PageContext context{
      .hasIssuePage = [&](std::int64_t iid) { return ask(false, ofIssues, iid); },
      .hasMergeRequestPage = [&](std::int64_t iid) { return ask(true, !ofIssues, iid); },
      .vocabulary = vocabulary_};
  const std::string html =
      renderItemPage(view_, std::move(shown), PageSources{.itemFile = path}, context);
  auto written = folder_->writeStamped(issuePageName(item.iid), html);
  if (!written.ok()) {
    (void)folder_->remove(issuePageName(item.iid));
    return;
  }
  page.writtenAt = written.value();
  rendered.push_back(std::move(page));
}

void EarlyPages::settle(std::span<const ItemSpool::Entry> entries) {
  for (const ItemSpool::Entry& entry : entries) {
    stored_[entry.iid] = entry.unchanged ? std::nullopt : std::optional(entry.file);
  }
}

void EarlyPages::finish() {
  if (finished_) return;
  finished_ = true;
  taken_.finish();
  renderers_.clear();
  // In order of number, so that the kept ones make their set in one pass.
  std::sort(rendered_.begin(), rendered_.end(),
            [](const Rendered& a, const Rendered& b) { return a.iid < b.iid; });
}

bool EarlyPages::holds(const Rendered& page, const FinalPages& final) const {
  const auto stored = stored_.find(page.iid);
  if (stored == stored_.end() || stored->second != page.file) return false;
  if (final.directoryOf(page.iid) != page.directory || final.isMissing(page.iid)) return false;
  // Not newer than its item file, as a file system that gives the same time
  // twice leaves a page written just after, the next view would make it
  // again: it is made now.
  const std::optional<std::int64_t> written = final.modifiedAt(page.iid);
  if (!written || *written >= page.writtenAt) return false;
  return std::all_of(page.asked.begin(), page.asked.end(), [&](const Asked& asked) {
    const bool has =
        asked.mergeRequest ? final.hasMergeRequestPage(asked.iid) : final.hasIssuePage(asked.iid);
    return has == asked.answer;
  });
}

support::Result<std::set<std::int64_t>> EarlyPages::keptPages(const FinalPages& final) {
  finish();
  // One file time a page, the item file's, asked on every core: the page's
  // was read as it was written.
  std::vector<char> holding(rendered_.size(), 0);
  support::forEachRange(rendered_.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) holding[i] = holds(rendered_[i], final) ? 1 : 0;
  });
  std::set<std::int64_t> kept;
  for (std::size_t i = 0; i < rendered_.size(); ++i) {
    if (holding[i] != 0) {
      kept.insert(kept.end(), rendered_[i].iid);
      continue;
    }
    if (support::Status removed = folder_->remove(issuePageName(rendered_[i].iid)); !removed.ok()) {
      return removed.error();
    }
  }
  return kept;
}

}  // namespace mirror
