#include "mirror/view/view.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/view/index_page.hpp"
#include "mirror/view/issue_page.hpp"
#include "mirror/view/label_styles.hpp"
#include "mirror/view/messages.hpp"
#include "mirror/view/view_page.hpp"
#include "support/console.hpp"
#include "support/directory.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/parallel.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Status;

// Pages rendered between two progress lines, by every core at once.
constexpr std::size_t kPagesPerStep = 256;

// A directory of pages' sources, held open, and the issues that have a file
// in it, listed once, so that deciding which pages are stale asks for the
// time of no file that is not there.
struct SourceDirectory {
  std::optional<support::Directory> directory;  // none where it does not exist
  std::set<std::int64_t> issues;

  bool has(std::int64_t iid) const { return directory && issues.contains(iid); }
};

SourceDirectory sourceDirectory(const std::string& path) {
  auto opened = support::Directory::open(path);
  if (!opened.ok()) return {};
  return {std::move(opened.value()), numbersWithFiles(path)};
}

// Every file a page can be made from.
struct Sources {
  SourceDirectory open;
  SourceDirectory closed;
  SourceDirectory comments;
  SourceDirectory events;
  SourceDirectory attachments;
  SourceDirectory links;

  // The directory of the issue file of `iid`: open/ before closed/, as the
  // summary index reads them; none without one.
  const SourceDirectory* issueDirectory(std::int64_t iid) const {
    if (open.has(iid)) return &open;
    return closed.has(iid) ? &closed : nullptr;
  }
  bool hasIssue(std::int64_t iid) const { return issueDirectory(iid) != nullptr; }

  // Every issue with an issue file, in ascending order.
  std::vector<std::int64_t> issues() const {
    std::vector<std::int64_t> numbers;
    std::set_union(open.issues.begin(), open.issues.end(), closed.issues.begin(),
                   closed.issues.end(), std::back_inserter(numbers));
    return numbers;
  }

  PageSources pageOf(std::int64_t iid) const {
    return {.issueFile = issueDirectory(iid)->directory->pathOf(issueFileName(iid)),
            .comments = comments.has(iid),
            .events = events.has(iid),
            .attachments = attachments.has(iid),
            .links = links.has(iid)};
  }
};

Sources listSources(const std::string& dest) {
  const IssueDirectories directories = issueDirectories(dest);
  return {sourceDirectory(directories.open),
          sourceDirectory(directories.closed),
          sourceDirectory(companionDirectory(dest, kCommentsName)),
          sourceDirectory(companionDirectory(dest, kEventsName)),
          sourceDirectory(companionDirectory(dest, kAttachmentsName)),
          sourceDirectory(companionDirectory(dest, kLinksName))};
}

// Whether the page of `iid` is missing or not newer than one of its
// sources, the vocabulary (`vocabularyAt`) among them; a time the file
// system gives twice counts as not newer.
bool isStale(std::int64_t iid, const Sources& sources, const support::Directory& pages,
             std::optional<std::int64_t> vocabularyAt) {
  const std::optional<std::int64_t> rendered = pages.modifiedAt(issuePageName(iid));
  if (!rendered) return true;
  if (vocabularyAt && *vocabularyAt >= *rendered) return true;
  const std::string name = issueFileName(iid);
  const auto changed = [&](const SourceDirectory* source) {
    if (!source->has(iid)) return false;
    const std::optional<std::int64_t> time = source->directory->modifiedAt(name);
    return time && *time >= *rendered;
  };
  return changed(sources.issueDirectory(iid)) || changed(&sources.comments) ||
         changed(&sources.events) || changed(&sources.attachments) || changed(&sources.links);
}

// The issues whose pages are stale, in ascending order; the times are asked
// on every core, a run over a large mirror asks for hundreds of thousands.
support::Result<std::vector<std::int64_t>> staleIssues(const std::string& dest,
                                                       const Sources& sources,
                                                       std::optional<std::int64_t> vocabularyAt) {
  auto pages = support::Directory::open(issuePagesDirectory(dest));
  if (!pages.ok()) return pages.error();
  const std::vector<std::int64_t> numbers = sources.issues();
  std::vector<char> stale(numbers.size(), 0);
  support::forEachRange(numbers.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      stale[i] = isStale(numbers[i], sources, pages.value(), vocabularyAt) ? 1 : 0;
    }
  });
  std::vector<std::int64_t> staleNumbers;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (stale[i] != 0) staleNumbers.push_back(numbers[i]);
  }
  return staleNumbers;
}

// html/ may be a link a user made; its pages' directory is the tool's own
// and is never followed.
Status prepareDirectories(const std::string& dest) {
  if (Status made = support::createDirectories(viewDirectory(dest)); !made.ok()) return made;
  auto view = support::Directory::open(viewDirectory(dest));
  if (!view.ok()) return view.error();
  auto pages = view.value().openSubdirectory(std::string(kIssuePagesSubdirectory));
  if (!pages.ok()) return pages.error();
  for (const std::string& directory : {viewDirectory(dest), issuePagesDirectory(dest)}) {
    removeLeftovers(directory);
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

// Removes the pages whose issue has no issue file.
Status removeOrphans(const std::string& pages, const Sources& sources) {
  auto entries = support::listDirectory(pages);
  if (!entries.ok()) return entries.error();
  for (const support::DirectoryEntry& entry : entries.value()) {
    const std::optional<std::int64_t> iid = issueNumberOfPageName(entry.name);
    if (!iid || sources.hasIssue(*iid)) continue;
    if (Status removed = support::removePath(support::joinPath(pages, entry.name)); !removed.ok()) {
      return removed;
    }
  }
  return {};
}

// Renders the pages of `stale`, a step of them at a time over every core,
// with a progress line after each step.
Status renderPages(const std::string& dest, const std::vector<std::int64_t>& stale,
                   const Sources& sources, const Vocabulary& vocabulary) {
  const std::string pages = issuePagesDirectory(dest);
  const auto hasPage = [&sources](std::int64_t iid) { return sources.hasIssue(iid); };
  support::printOut(messages::renderedOf(0, stale.size()));
  for (std::size_t step = 0; step < stale.size(); step += kPagesPerStep) {
    const std::size_t end = std::min(stale.size(), step + kPagesPerStep);
    std::mutex mutex;
    std::optional<Error> failure;
    support::forEachRange(end - step, [&](std::size_t begin, std::size_t stop) {
      for (std::size_t i = step + begin; i < step + stop; ++i) {
        const std::int64_t iid = stale[i];
        auto page = renderIssuePage(dest, iid, sources.pageOf(iid), hasPage, vocabulary);
        Status written = page.ok() ? support::writeFileAtomically(
                                         support::joinPath(pages, issuePageName(iid)), page.value())
                                   : Status(page.error());
        if (written.ok()) continue;
        const std::lock_guard lock(mutex);
        if (!failure) failure = written.error();
        return;
      }
    });
    if (failure) return *failure;
    support::printOut(messages::renderedOf(end, stale.size()));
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

Status update(const std::string& dest) {
  if (Status prepared = prepareDirectories(dest); !prepared.ok()) return prepared;
  auto vocabulary = readVocabulary(dest);
  if (!vocabulary.ok()) return vocabulary.error();
  if (Status styled = writeLabelStyles(dest, vocabulary.value()); !styled.ok()) return styled;
  const Sources sources = listSources(dest);
  if (Status removed = removeOrphans(issuePagesDirectory(dest), sources); !removed.ok()) {
    return removed;
  }
  auto stale = staleIssues(dest, sources, vocabulary.value().modifiedAt);
  if (!stale.ok()) return stale.error();
  if (Status rendered = renderPages(dest, stale.value(), sources, vocabulary.value());
      !rendered.ok()) {
    return rendered;
  }
  if (Status indexed = writeIndexPage(dest); !indexed.ok()) return indexed;
  support::printOut(messages::renderedInto(stale.value().size(), viewDirectory(dest)));
  return {};
}

}  // namespace

Status updateView(const std::string& dest) {
  if (Status updated = update(dest); !updated.ok()) {
    return updated.error().wrap(messages::kRenderingView);
  }
  return {};
}

}  // namespace mirror
