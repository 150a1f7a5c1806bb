#include "mirror/view.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "mirror/attachments.hpp"
#include "mirror/comments.hpp"
#include "mirror/events.hpp"
#include "mirror/index_page.hpp"
#include "mirror/issue_page.hpp"
#include "mirror/layout.hpp"
#include "mirror/messages.hpp"
#include "mirror/view_page.hpp"
#include "support/console.hpp"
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

// The modification time of `path` in nanoseconds, none where it has none.
std::optional<std::int64_t> modifiedAt(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  constexpr std::int64_t kNanos = 1000000000;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanos + status.st_mtim.tv_nsec;
}

// The issue file of every issue, open/ before closed/ as the summary index
// reads them.
std::map<std::int64_t, std::string> issueFiles(const std::string& dest) {
  const IssueDirectories directories = issueDirectories(dest);
  std::map<std::int64_t, std::string> files;
  for (const std::string* directory : {&directories.closed, &directories.open}) {
    for (const std::int64_t iid : numbersWithFiles(*directory)) {
      files[iid] = support::joinPath(*directory, issueFileName(iid));
    }
  }
  return files;
}

// A companion's directory and the issues that have a file in it, listed
// once, so that deciding which pages are stale asks for the time of no file
// that is not there.
struct CompanionFiles {
  std::string directory;
  std::set<std::int64_t> issues;
};

std::vector<CompanionFiles> companionFiles(const std::string& dest) {
  std::vector<CompanionFiles> companions;
  for (const std::string_view name : {kCommentsName, kEventsName, kAttachmentsName}) {
    std::string directory = companionDirectory(dest, name);
    std::set<std::int64_t> issues = numbersWithFiles(directory);
    companions.push_back({std::move(directory), std::move(issues)});
  }
  return companions;
}

// Whether the page at `page` is missing or not newer than one of its
// sources; a time the file system gives twice counts as not newer.
bool isStale(std::int64_t iid, const std::string& issueFile,
             const std::vector<CompanionFiles>& companions, const std::string& page) {
  const std::optional<std::int64_t> rendered = modifiedAt(page);
  if (!rendered) return true;
  std::vector<std::string> sources = {issueFile};
  for (const CompanionFiles& companion : companions) {
    if (companion.issues.contains(iid)) {
      sources.push_back(support::joinPath(companion.directory, issueFileName(iid)));
    }
  }
  return std::any_of(sources.begin(), sources.end(), [&](const std::string& source) {
    const std::optional<std::int64_t> changed = modifiedAt(source);
    return changed && *changed >= *rendered;
  });
}

Status prepareDirectories(const std::string& dest) {
  for (const std::string& directory : {viewDirectory(dest), issuePagesDirectory(dest)}) {
    if (Status made = support::createDirectories(directory); !made.ok()) return made;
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
Status removeOrphans(const std::string& pages, const std::map<std::int64_t, std::string>& files) {
  auto entries = support::listDirectory(pages);
  if (!entries.ok()) return entries.error();
  for (const support::DirectoryEntry& entry : entries.value()) {
    const std::optional<std::int64_t> iid = issueNumberOfPageName(entry.name);
    if (!iid || files.contains(*iid)) continue;
    if (Status removed = support::removePath(support::joinPath(pages, entry.name)); !removed.ok()) {
      return removed;
    }
  }
  return {};
}

// Renders the pages of `stale`, a step of them at a time over every core,
// with a progress line after each step.
Status renderPages(const std::string& dest, const std::vector<std::int64_t>& stale,
                   const std::map<std::int64_t, std::string>& files) {
  const std::string pages = issuePagesDirectory(dest);
  const auto hasPage = [&files](std::int64_t iid) { return files.contains(iid); };
  support::printOut(messages::renderedOf(0, stale.size()));
  for (std::size_t step = 0; step < stale.size(); step += kPagesPerStep) {
    const std::size_t end = std::min(stale.size(), step + kPagesPerStep);
    std::mutex mutex;
    std::optional<Error> failure;
    support::forEachRange(end - step, [&](std::size_t begin, std::size_t stop) {
      for (std::size_t i = step + begin; i < step + stop; ++i) {
        const std::int64_t iid = stale[i];
        auto page = renderIssuePage(dest, iid, files.at(iid), hasPage);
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

Status update(const std::string& dest) {
  if (Status prepared = prepareDirectories(dest); !prepared.ok()) return prepared;
  const std::map<std::int64_t, std::string> files = issueFiles(dest);
  const std::string pages = issuePagesDirectory(dest);
  if (Status removed = removeOrphans(pages, files); !removed.ok()) return removed;
  const std::vector<CompanionFiles> companions = companionFiles(dest);
  std::vector<std::int64_t> stale;
  for (const auto& [iid, file] : files) {
    if (isStale(iid, file, companions, support::joinPath(pages, issuePageName(iid)))) {
      stale.push_back(iid);
    }
  }
  if (Status rendered = renderPages(dest, stale, files); !rendered.ok()) return rendered;
  if (Status indexed = writeIndexPage(dest); !indexed.ok()) return indexed;
  support::printOut(messages::renderedInto(stale.size(), viewDirectory(dest)));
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
