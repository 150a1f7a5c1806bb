#include "mirror/store/run_changes.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace mirror {
namespace {

// The order of the kinds in the lines: issues first.
int kindOrder(const Kind* kind) {
  return kind == &kIssueKind ? 0 : 1;
}

// What an item's line says: what became of its item file, where the run
// changed it, else of its companions' files.
struct ItemOutcome {
  bool itemFile = false;  // its item file changed
  FileChange change = FileChange::Updated;
  std::string movedTo;  // the directory
};

void merge(ItemOutcome& outcome, const ChangedFile& file, bool isItemFile) {
  if (!isItemFile) {
    if (!outcome.itemFile) {
      outcome.change =
          file.change == FileChange::Removed ? FileChange::Removed : FileChange::Updated;
    }
    return;
  }
  // A move stays one whatever is written at its new place after, and a new
  // item stays new when it is written again.
  if (outcome.itemFile &&
      (outcome.change == FileChange::Moved ||
       (outcome.change == FileChange::New && file.change == FileChange::Updated))) {
    return;
  }
  outcome.itemFile = true;
  outcome.change = file.change;
  if (file.change == FileChange::Moved) {
    const std::string_view place = std::string_view(file.file).substr(0, file.file.rfind('/'));
    outcome.movedTo = std::string(place.substr(place.rfind('/') + 1));
  }
}

// Whether `file` is an item file of its kind: in one of its state's
// directories.
bool isItemFile(const ChangedFile& file) {
  std::string_view place = file.file;
  if (!file.kind->root.empty()) place.remove_prefix(file.kind->root.size() + 1);
  place = place.substr(0, place.find('/'));
  return std::any_of(file.kind->directories.begin(), file.kind->directories.end(),
                     [&](const KindDirectory& directory) { return directory.name == place; });
}

std::string_view wordOf(const ItemOutcome& outcome) {
  switch (outcome.change) {
    case FileChange::New: return "new";
    case FileChange::Updated: return "updated";
    case FileChange::Moved: return "moved to ";
    case FileChange::Removed: return "removed";
  }
  return "updated";
}

}  // namespace

void RunChanges::wrote(const Kind& kind, std::int64_t iid, std::string file, bool isNew) {
  add({&kind, iid, isNew ? FileChange::New : FileChange::Updated, std::move(file), {}});
}

void RunChanges::moved(const Kind& kind, std::int64_t iid, std::string from, std::string to) {
  add({&kind, iid, FileChange::Moved, std::move(to), std::move(from)});
}

void RunChanges::removed(const Kind& kind, std::int64_t iid, std::string file) {
  add({&kind, iid, FileChange::Removed, std::move(file), {}});
}

void RunChanges::add(ChangedFile file) {
  const std::lock_guard lock(mutex_);
  files_.push_back(std::move(file));
}

bool RunChanges::touched(std::string_view file) const {
  return std::any_of(files_.begin(), files_.end(), [&](const ChangedFile& changed) {
    return changed.file == file || changed.from == file;
  });
}

std::vector<std::string> RunChanges::itemLines() const {
  std::map<std::pair<int, std::int64_t>, std::pair<const Kind*, ItemOutcome>> items;
  for (const ChangedFile& file : files_) {
    auto& [kind, outcome] = items[{kindOrder(file.kind), file.iid}];
    kind = file.kind;
    merge(outcome, file, isItemFile(file));
  }
  std::vector<std::string> lines;
  lines.reserve(items.size());
  for (const auto& [key, item] : items) {
    std::string line(item.first->singular);
    line.append(" ").append(std::to_string(key.second)).append(": ");
    line.append(wordOf(item.second)).append(item.second.movedTo);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace mirror
