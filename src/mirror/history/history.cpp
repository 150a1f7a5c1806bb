#include "mirror/history/history.hpp"

#include "mirror/history/changed_files.hpp"
#include "mirror/history/commit_writer.hpp"
#include "mirror/history/git_command.hpp"
#include "mirror/history/messages.hpp"
#include "mirror/history/repository.hpp"

namespace mirror::history {
namespace {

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

Status record(const std::string& dest, std::string_view summary, const support::Timestamp& start) {
  auto repository = openHistory(dest);
  if (!repository.ok()) return repository.error();
  auto table = loadFileTable(repository.value());
  if (!table.ok()) return table.error().wrap(messages::kReadingHistory);
  const std::string& gitDir = repository.value().gitDir;
  auto changed = compareWithHistory(dest, table.value(), [&gitDir](const std::string& blob) {
    return runGit(gitDir, {"cat-file", "blob", blob});
  });
  if (!changed.ok()) return changed.error();
  const std::optional<std::string>& head = repository.value().head;
  if (changed.value().files.empty()) {
    // Nothing to commit, but what was read need not be read again.
    if (!head || !changed.value().stampsLearned) return {};
    return saved(repository.value().gitDir, *head, table.value());
  }
  const CommitText text{messageOf(summary, changed.value().itemLines), start};
  auto committed =
      writeCommit(dest, repository.value(), text, changed.value().files, table.value());
  if (!committed.ok()) return committed.error();
  if (Status kept = saved(repository.value().gitDir, committed.value(), table.value());
      !kept.ok()) {
    return kept;
  }
  return tidyHistory(repository.value().gitDir);
}

}  // namespace

Status recordHistory(const std::string& dest, std::string_view summary,
                     const support::Timestamp& start) {
  if (Status recorded = record(dest, summary, start); !recorded.ok()) {
    return recorded.error().wrap(messages::kRecordingHistory);
  }
  return {};
}

}  // namespace mirror::history
