#include "mirror/database/schema.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "gitlab/issue_json.hpp"
#include "gitlab/merge_request_json.hpp"
#include "mirror/database/record_columns.hpp"
#include "mirror/store/attachment_record.hpp"
#include "mirror/store/reader.hpp"
#include "mirror/store/vocabulary.hpp"

namespace mirror::database {
namespace {

std::string columnList(const std::vector<std::string_view>& columns, std::string_view key) {
  std::string list;
  for (const std::string_view column : columns) {
    if (!list.empty()) list += ", ";
    list.append(column);
    if (column == key) list += " INTEGER PRIMARY KEY";
  }
  return list;
}

template <typename... Records>
std::vector<std::string_view> columnsOfAll() {
  std::vector<std::string_view> all;
  (
      [&] {
        const auto some = columnsOf<Records>();
        all.insert(all.end(), some.begin(), some.end());
      }(),
      ...);
  return all;
}

constexpr std::string_view kItemTail =
    ", file TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, "
    "search_extra TEXT NOT NULL DEFAULT '')";

// The FTS5 index of `table`'s `columns` over the table's own text.
std::string textIndex(std::string_view table, std::string_view columns) {
  const std::string t(table);
  return "CREATE VIRTUAL TABLE " + t + "_fts USING fts5(" + std::string(columns) + ", content=\"" +
         t + "\", tokenize=\"unicode61 remove_diacritics 2\", prefix='2 3');\n";
}

// The triggers that keep `table`'s text index in step with it.
std::string textTriggers(std::string_view table, std::string_view columns,
                         std::string_view oldColumns, std::string_view newColumns) {
  const std::string t(table);
  const std::string fts = t + "_fts";
  const std::string remove = "INSERT INTO " + fts + "(" + fts + ", rowid, " + std::string(columns) +
                             ") VALUES('delete', old.rowid, " + std::string(oldColumns) + ");";
  const std::string add = "INSERT INTO " + fts + "(rowid, " + std::string(columns) +
                          ") VALUES(new.rowid, " + std::string(newColumns) + ");";
  std::string sql =
      "CREATE TRIGGER " + t + "_ai AFTER INSERT ON " + t + " BEGIN " + add + " END;\n";
  sql += "CREATE TRIGGER " + t + "_ad AFTER DELETE ON " + t + " BEGIN " + remove + " END;\n";
  sql += "CREATE TRIGGER " + t + "_au AFTER UPDATE OF " + std::string(columns) + " ON " + t +
         " BEGIN " + remove + " " + add + " END;\n";
  return sql;
}

constexpr std::string_view kItemText = "title, description, search_extra";

std::string tablesText() {
  std::string sql;
  sql += "CREATE TABLE issues (" + columnList(columnsOfAll<gitlab::Issue, IssueSettings>(), "iid") +
         std::string(kItemTail) + ";\n";
  sql += "CREATE TABLE merge_requests (" + columnList(columnsOf<gitlab::MergeRequest>(), "iid") +
         std::string(kItemTail) + ";\n";
  sql +=
      "CREATE TABLE notes (note_id INTEGER PRIMARY KEY, kind TEXT NOT NULL, iid INTEGER NOT "
      "NULL, discussion_id TEXT, author TEXT, created_at TEXT, updated_at TEXT, system INTEGER, "
      "internal INTEGER, body TEXT NOT NULL, position TEXT, search_extra TEXT NOT NULL DEFAULT "
      "'');\n"
      "CREATE TABLE events (kind TEXT NOT NULL, iid INTEGER NOT NULL, list TEXT NOT NULL, seq "
      "INTEGER NOT NULL, created_at TEXT, user TEXT, action TEXT, name TEXT, source_commit "
      "TEXT, source_merge_request INTEGER, PRIMARY KEY (kind, iid, list, seq)) WITHOUT ROWID;\n"
      "CREATE TABLE links (iid INTEGER NOT NULL, issue_link_id INTEGER NOT NULL, linked_iid "
      "INTEGER, title TEXT, state TEXT, web_url TEXT, link_type TEXT, reference TEXT, PRIMARY "
      "KEY (iid, issue_link_id)) WITHOUT ROWID;\n";
  sql += "CREATE TABLE attachments (kind TEXT NOT NULL, iid INTEGER NOT NULL, " +
         columnList(columnsOf<AttachmentRecord>(), "") + ", PRIMARY KEY (kind, iid, url));\n";
  sql +=
      "CREATE TABLE approvals (iid INTEGER NOT NULL, user_id INTEGER NOT NULL, username TEXT, "
      "approved_at TEXT, PRIMARY KEY (iid, user_id)) WITHOUT ROWID;\n";
  sql += "CREATE TABLE labels (" + columnList(columnsOf<LabelRecord>(), "") +
         ", PRIMARY KEY (name));\n";
  sql += "CREATE TABLE milestones (" + columnList(columnsOf<MilestoneRecord>(), "id") + ");\n";
  sql += "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);\n";
  sql += textIndex("issues", kItemText);
  sql += textIndex("merge_requests", kItemText);
  sql += textIndex("notes", "body, search_extra");
  sql += "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";\n";
  return sql;
}

std::string indexingText() {
  std::string sql;
  // Each index is built in memory up to `hashsize` bytes before it is
  // written as a segment: 16 MiB, not 1 MiB, writes far fewer segments and
  // merges them less (a third less time, and a smaller index); then the
  // setting goes back to SQLite's own for the runs' small updates. The
  // segments are then merged into one: left as the rebuild wrote them, the
  // first segments a run adds set off merges of the large ones, and 10
  // issues changed took 0.8 s more instead of 30 ms.
  for (const std::string_view name : {"issues_fts", "merge_requests_fts", "notes_fts"}) {
    const std::string fts(name);
    std::string into = "INSERT INTO ";
    into.append(fts).append("(").append(fts);
    sql += into + ", rank) VALUES('hashsize', 16777216);\n";
    sql += into + ") VALUES('rebuild');\n";
    sql += into + ") VALUES('optimize');\n";
    sql += into + ", rank) VALUES('hashsize', 1048576);\n";
  }
  sql += "CREATE INDEX notes_of_item ON notes (kind, iid);\n";
  // A search of filters alone lists the newest first, and stops at its
  // limit where the index gives that order.
  sql += "CREATE INDEX issues_by_update ON issues (julianday(updated_at));\n";
  sql += "CREATE INDEX merge_requests_by_update ON merge_requests (julianday(updated_at));\n";
  const std::string oldItem = "old.title, old.description, old.search_extra";
  const std::string newItem = "new.title, new.description, new.search_extra";
  sql += textTriggers("issues", kItemText, oldItem, newItem);
  sql += textTriggers("merge_requests", kItemText, oldItem, newItem);
  sql += textTriggers("notes", "body, search_extra", "old.body, old.search_extra",
                      "new.body, new.search_extra");
  return sql;
}

}  // namespace

support::Status createTables(Connection& db) {
  return db.execute(tablesText());
}

support::Status indexRows(Connection& db) {
  return db.execute(indexingText());
}

}  // namespace mirror::database
