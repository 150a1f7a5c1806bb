#include <set>

#include "mirror/database/filling.hpp"
#include "mirror/database/messages.hpp"
#include "mirror/database/schema.hpp"
#include "mirror/store/layout.hpp"
#include "support/console.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"

namespace mirror::database {
namespace {

using support::Status;

// Every item of `kind` that has an item file, once each.
std::set<std::int64_t> storedNumbers(const std::string& dest, const Kind& kind) {
  std::set<std::int64_t> numbers;
  for (const std::string& directory : kindDirectories(dest, kind)) {
    numbers.merge(numbersWithFiles(directory));
  }
  return numbers;
}

// Every item's rows, and the rest, in `db`; its statements are gone when
// it returns, so that the connection can close.
Status fillRows(Connection& db, const std::string& dest, const FilesMark& mark) {
  auto rows = ItemRows::prepare(db);
  if (!rows.ok()) return rows.error();
  for (const Kind* kind : {&kIssueKind, &kMergeRequestKind}) {
    for (const std::int64_t iid : storedNumbers(dest, *kind)) {
      if (Status filled = fillItem(rows.value(), dest, *kind, iid); !filled.ok()) return filled;
    }
  }
  return finishFilling(db, rows.value(), dest, mark);
}

// The whole database into the new file `path`. It is no live database
// while it is written, so it keeps no journal: a kill leaves a temporary
// file that the next rebuild, or the next run's tidying, removes. Pages of
// 32 KiB hold a description of a few kilobytes with little left over, where
// 4 KiB pages leave most of an overflow page unused. (A cache of 16 MiB
// instead of SQLite's 2 MiB was tried: the same time, 15 MiB more memory.)
Status fill(const std::string& path, const std::string& dest, const FilesMark& mark) {
  auto db = Connection::open(path);
  if (!db.ok()) return db.error();
  Connection& connection = db.value();
  if (Status set = connection.execute("PRAGMA page_size = 32768; PRAGMA journal_mode = OFF; "
                                      "PRAGMA synchronous = FULL;");
      !set.ok()) {
    return set;
  }
  if (Status made = createTables(connection); !made.ok()) return made;
  if (Status begun = connection.execute("BEGIN"); !begun.ok()) return begun;
  if (Status filled = fillRows(connection, dest, mark); !filled.ok()) return filled;
  if (Status indexed = indexRows(connection); !indexed.ok()) return indexed;
  if (Status committed = connection.execute("COMMIT"); !committed.ok()) return committed;
  // WAL is a mark in the file's header: every later connection opens it so.
  if (Status wal = connection.execute("PRAGMA journal_mode = WAL"); !wal.ok()) return wal;
  return connection.close();
}

// Leaves `path` with no WAL beside it: the old database's (after a kill)
// folded into it, or, where it cannot be opened, both removed. A WAL left
// beside the new file would be read into it as its own.
Status settleOld(const std::string& path) {
  const std::string wal = path + "-wal";
  if (!support::pathExists(wal)) return {};
  if (auto old = Connection::open(path); old.ok()) {
    (void)old.value().integerOf("PRAGMA user_version");
    (void)old.value().close();
  }
  for (const std::string& file : {wal, path + "-shm"}) {
    if (!support::pathExists(file)) continue;
    if (Status removed = support::removePath(file); !removed.ok()) return removed;
  }
  return {};
}

}  // namespace

Status rebuild(const std::string& dest, const FilesMark& mark) {
  support::printOut(messages::kRebuilding);
  const std::string path = databasePath(dest);
  const std::string scratch = support::temporaryPath(path);
  if (Status filled = fill(scratch, dest, mark); !filled.ok()) {
    (void)support::removePath(scratch);
    return filled.error().wrap(messages::kRebuildingError);
  }
  if (Status settled = settleOld(path); !settled.ok()) {
    return settled.error().wrap(messages::kRebuildingError);
  }
  if (Status renamed = support::renamePath(scratch, path); !renamed.ok()) {
    return renamed.error().wrap(messages::kRebuildingError);
  }
  return {};
}

}  // namespace mirror::database
