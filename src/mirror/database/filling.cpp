#include "mirror/database/filling.hpp"

#include <sys/stat.h>

#include "mirror/database/schema.hpp"
#include "mirror/store/catalogue.hpp"
#include "mirror/store/deleted_items.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/vocabulary.hpp"
#include "support/paths.hpp"

namespace mirror::database {
namespace {

using support::Status;

// The item file of `item` under the mirror, as the summary index and the
// catalogue name it: "closed/5.json".
std::string fileOf(const std::string& dest, const Kind& kind, const StoredItem& item) {
  const std::vector<std::string> directories = kindDirectories(dest, kind);
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (support::joinPath(directories[i], issueFileName(item.iid)) == item.path) {
      return fileUnderDest(kind, itemFile(kind, i, item.iid));
    }
  }
  return item.path;
}

// " <seconds>.<nanoseconds>" of the last change of `path`, " -" where
// there is nothing.
void appendModified(std::string& mark, const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    mark += " -";
    return;
  }
  mark.append(" ").append(std::to_string(status.st_mtim.tv_sec)).append(".");
  mark.append(std::to_string(status.st_mtim.tv_nsec));
}

}  // namespace

std::string filesMarkOf(const std::string& dest, const support::Timestamp& lastSync) {
  std::string mark = support::formatTimestamp(lastSync);
  for (const Kind* kind : {&kIssueKind, &kMergeRequestKind}) {
    for (const std::string& directory : kindDirectories(dest, *kind))
      appendModified(mark, directory);
    for (const CatalogueEntry& entry : Catalogue::of(*kind).entries()) {
      if (entry.inStateDirectory) continue;
      appendModified(mark, support::joinPath(kindRoot(dest, *kind), entry.name));
    }
    appendModified(mark, deletedPath(kindRoot(dest, *kind)));
  }
  appendModified(mark, labelsPath(dest));
  appendModified(mark, milestonesPath(dest));
  return mark;
}

Status refillItem(ItemRows& rows, const std::string& dest, const Kind& kind, std::int64_t iid) {
  if (Status removed = rows.remove(kind, iid); !removed.ok()) return removed;
  return fillItem(rows, dest, kind, iid);
}

Status fillItem(ItemRows& rows, const std::string& dest, const Kind& kind, std::int64_t iid) {
  auto item = Catalogue::of(kind).readItem(dest, iid);
  if (!item.ok()) return item.error();
  if (!item.value()) return {};
  return rows.insert(kind, *item.value(), fileOf(dest, kind, *item.value()), false);
}

Status finishFilling(Connection& db, ItemRows& rows, const std::string& dest,
                     const FilesMark& mark) {
  for (const Kind* kind : {&kIssueKind, &kMergeRequestKind}) {
    auto deleted = loadDeleted(dest, *kind);
    if (!deleted.ok()) return deleted.error();
    if (Status marked = rows.markDeleted(*kind, deleted.value()); !marked.ok()) return marked;
  }
  auto vocabulary = readVocabulary(dest);
  if (!vocabulary.ok()) return vocabulary.error();
  if (Status kept = rows.replaceVocabulary(vocabulary.value()); !kept.ok()) return kept;
  const std::string lastSync = support::formatTimestamp(mark.lastSync);
  const std::string version = std::to_string(kSchemaVersion);
  const std::string filesMark = filesMarkOf(dest, mark.lastSync);
  const std::pair<std::string_view, std::string_view> meta[] = {
      {"schema_version", version},
      {"project", mark.project},
      {"last_run", lastSync},
      {kFilesAsOf, filesMark},
  };
  for (const auto& [key, value] : meta) {
    if (Status set = setMeta(db, key, value); !set.ok()) return set;
  }
  return {};
}

std::optional<std::string> metaValue(Connection& db, std::string_view key) {
  auto statement = db.prepare("SELECT value FROM meta WHERE key = ?");
  if (!statement.ok()) return std::nullopt;
  statement.value().bind(1, key);
  auto row = statement.value().step();
  if (!row.ok() || !row.value()) return std::nullopt;
  return std::string(statement.value().text(0));
}

Status setMeta(Connection& db, std::string_view key, std::string_view value) {
  auto statement = db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
  if (!statement.ok()) return statement.error();
  statement.value().bind(1, key);
  statement.value().bind(2, value);
  return statement.value().run();
}

}  // namespace mirror::database
