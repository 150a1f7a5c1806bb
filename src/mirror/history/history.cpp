#include "mirror/history/history.hpp"

#include <set>

#include "mirror/history/changed_files.hpp"
#include "mirror/history/commit_writer.hpp"
#include "mirror/history/git_command.hpp"
#include "mirror/history/messages.hpp"
#include "mirror/history/packs.hpp"
#include "mirror/history/repository.hpp"
#include "mirror/store/catalogue.hpp"
#include "support/paths.hpp"

namespace mirror::history {
namespace {

using support::Result;
using support::Status;

// The summary, a blank line (so that git shows the summary as the
// subject), and the items' lines, the last of them counted.
std::string messageOf(std::string_view summary, const std::vector<std::string>& itemLines) {
  std::string message(summary);
  message.append("\n");
  if (!itemLines.empty()) message.append("\n");
  for (std::size_t i = 0; i < itemLines.size() && i < messages::kMostItemLines; ++i) {
    message.append(itemLines[i]).append("\n");
  }
  if (itemLines.size() > messages::kMostItemLines) {
    message.append(messages::moreItems(itemLines.size() - messages::kMostItemLines)).append("\n");
  }
  return message;
}

Status saved(const std::string& gitDir, const std::string& commit, const FileTable& table) {
  if (Status kept = saveFileTable(gitDir, commit, table); !kept.ok()) {
    return kept.error().wrap(messages::kSavingStamps);
  }
  return {};
}

BlobReader blobReaderOf(const std::string& gitDir) {
  return [&gitDir](const std::string& blob) { return runGit(gitDir, {"cat-file", "blob", blob}); };
}

// The files `changes` names (both places of a move) and the single kept
// files whose stamps are not those of `mark`: every file the run may have
// changed, as no other has written since the mark was left.
std::set<std::string> pathsChangedSince(const std::string& dest, const CleanMark& mark,
                                        const RunChanges& changes) {
  std::set<std::string> paths;
  for (const mirror::ChangedFile& file : changes.files()) {
    paths.insert(file.file);
    if (!file.from.empty()) paths.insert(file.from);
  }
  const auto now = keptPlaceStamps(dest);
  for (const KeptPlace& place : keptPlaces()) {
    if (isKeptDirectory(place)) continue;
    const auto known = mark.stamps.find(place.path);
    if (known == mark.stamps.end() || known->second != now.at(place.path)) {
      paths.insert(place.path);
    }
  }
  return paths;
}

// The files of the run's record against the last commit's, none where the
// index of the last commit is not at hand.
Result<std::optional<ChangedFiles>> changesOfRun(const std::string& dest,
                                                 const Repository& repository,
                                                 const CleanMark& mark, const RunChanges& changes) {
  const std::set<std::string> paths = pathsChangedSince(dest, mark, changes);
  if (paths.empty()) return std::optional<ChangedFiles>(ChangedFiles{});
  auto committed = committedFilesAmong(repository.gitDir, *repository.head, paths);
  if (!committed.ok()) return committed.error().wrap(messages::kReadingHistory);
  if (!committed.value()) return std::optional<ChangedFiles>();
  std::vector<KeptFile> disk;
  for (const std::string& path : paths) {
    if (auto stamp = stampOf(support::joinPath(dest, path))) disk.push_back({path, *stamp});
  }
  auto changed = compareFiles(dest, disk, *committed.value(), blobReaderOf(repository.gitDir));
  if (!changed.ok()) return changed.error();
  return std::optional<ChangedFiles>(std::move(changed).value());
}

Status record(const std::string& dest, std::string_view summary, const support::Timestamp& start,
              const HistoryStart& begun, const RunChanges* changes) {
  auto repository = openHistory(dest);
  if (!repository.ok()) return repository.error();
  const std::string& gitDir = repository.value().gitDir;
  const std::optional<std::string>& head = repository.value().head;
  std::optional<ChangedFiles> changed;
  if (begun.mark && changes != nullptr && head) {
    auto ofRun = changesOfRun(dest, repository.value(), *begun.mark, *changes);
    if (!ofRun.ok()) return ofRun.error();
    changed = std::move(ofRun).value();
  }
  // The whole table, its stamps kept for the next comparison of every file.
  const bool whole = !changed;
  FileTable table;
  if (whole) {
    auto loaded = loadFileTable(repository.value());
    if (!loaded.ok()) return loaded.error().wrap(messages::kReadingHistory);
    table = std::move(loaded).value();
    auto compared = compareWithHistory(dest, table, blobReaderOf(gitDir));
    if (!compared.ok()) return compared.error();
    changed = std::move(compared).value();
  }
  if (changed->files.empty()) {
    if (!head) return {};
    // Nothing to commit, but what was read need not be read again.
    if (whole && changed->stampsLearned) {
      if (Status kept = saved(gitDir, *head, table); !kept.ok()) return kept;
    }
    return leaveCleanMark(dest, gitDir, *head);
  }
  const CommitText text{messageOf(summary, changed->itemLines), start};
  auto committed = writeCommit(dest, repository.value(), text, changed->files, table);
  if (!committed.ok()) return committed.error();
  if (whole) {
    if (Status kept = saved(gitDir, committed.value(), table); !kept.ok()) return kept;
  }
  if (Status marked = leaveCleanMark(dest, gitDir, committed.value()); !marked.ok()) {
    return marked;
  }
  const bool many = changed->files.size() >= kFilesOfAKeptPack;
  if (Status packed = packHistory(gitDir, committed.value(), many); !packed.ok()) return packed;
  return tidyHistory(gitDir);
}

}  // namespace

Result<HistoryStart> startHistory(const std::string& dest) {
  auto mark = takeCleanMark(dest);
  if (!mark.ok()) return mark.error().wrap(messages::kReadingHistory);
  return HistoryStart{std::move(mark).value()};
}

Status recordHistory(const std::string& dest, std::string_view summary,
                     const support::Timestamp& start, const HistoryStart& begun,
                     const RunChanges* changes) {
  if (Status recorded = record(dest, summary, start, begun, changes); !recorded.ok()) {
    return recorded.error().wrap(messages::kRecordingHistory);
  }
  return {};
}

}  // namespace mirror::history
