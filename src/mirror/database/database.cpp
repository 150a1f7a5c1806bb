#include "mirror/database/database.hpp"

#include <set>
#include <utility>

#include "mirror/database/filling.hpp"
#include "mirror/database/messages.hpp"
#include "mirror/database/schema.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror::database {
namespace {

using support::Result;
using support::Status;

// Whether `db` has this schema and holds the files of `dest` as they are,
// whose sync state's last_sync is `lastSync`.
bool holds(Connection& db, const std::string& dest, const support::Timestamp& lastSync) {
  auto version = db.integerOf("PRAGMA user_version");
  if (!version.ok() || version.value() != kSchemaVersion) return false;
  if (metaValue(db, "schema_version") != std::to_string(kSchemaVersion)) return false;
  return metaValue(db, kFilesAsOf) == filesMarkOf(dest, lastSync);
}

// The items `changes` names, once each: their rows are read again.
std::set<std::pair<const Kind*, std::int64_t>> changedItems(const RunChanges& changes) {
  std::set<std::pair<const Kind*, std::int64_t>> items;
  for (const ChangedFile& file : changes.files()) items.emplace(file.kind, file.iid);
  return items;
}

// The rows of the items `changes` names, and the rest, in `db`; its
// statements are gone when it returns, so that the connection can close.
Status refillChanged(Connection& db, const std::string& dest, const RunChanges& changes,
                     const FilesMark& mark) {
  auto rows = ItemRows::prepare(db);
  if (!rows.ok()) return rows.error();
  for (const auto& [kind, iid] : changedItems(changes)) {
    if (Status filled = refillItem(rows.value(), dest, *kind, iid); !filled.ok()) return filled;
  }
  return finishFilling(db, rows.value(), dest, mark);
}

Status update(const std::string& dest, const RunChanges& changes, const FilesMark& mark) {
  auto db = Connection::open(databasePath(dest));
  if (!db.ok()) return db.error();
  if (Status begun = db.value().execute("BEGIN IMMEDIATE"); !begun.ok()) return begun;
  if (Status filled = refillChanged(db.value(), dest, changes, mark); !filled.ok()) return filled;
  if (Status committed = db.value().execute("COMMIT"); !committed.ok()) return committed;
  return db.value().close();
}

}  // namespace

std::string databasePath(const std::string& dest) {
  return support::joinPath(dest, messages::kDatabaseFile);
}

bool isInStep(const std::string& dest, const support::Timestamp& lastSync) {
  if (!support::pathExists(databasePath(dest))) return false;
  auto db = Connection::open(databasePath(dest), true);
  return db.ok() && holds(db.value(), dest, lastSync);
}

Result<RunStart> beginRun(const std::string& dest,
                          const std::optional<support::Timestamp>& previousSync) {
  if (!previousSync || !isInStep(dest, *previousSync)) return RunStart{};
  auto db = Connection::open(databasePath(dest));
  if (!db.ok()) return db.error().wrap(messages::kOpening);
  if (Status emptied = setMeta(db.value(), kFilesAsOf, ""); !emptied.ok()) {
    return emptied.error().wrap(messages::kOpening);
  }
  if (Status closed = db.value().close(); !closed.ok())
    return closed.error().wrap(messages::kOpening);
  return RunStart{.inStep = true};
}

Status finishRun(const std::string& dest, const RunStart& start, const RunChanges& changes,
                 const FilesMark& mark) {
  if (!start.inStep) return rebuild(dest, mark);
  if (Status updated = update(dest, changes, mark); !updated.ok()) {
    return updated.error().wrap(messages::kUpdating);
  }
  return {};
}

Status bringUpToDate(const std::string& dest, const FilesMark& mark) {
  if (isInStep(dest, mark.lastSync)) return {};
  return rebuild(dest, mark);
}

}  // namespace mirror::database
