#pragma once
// mirror.sqlite's tables: plain tables, one row per object under its
// natural key, that any SQLite client reads, and three FTS5 indexes over
// their texts that the stock sqlite3 shell queries with nothing loaded.
//
//   issues           iid INTEGER PRIMARY KEY; each member of an issue file
//                    (id, title, description, state, created_at,
//                    updated_at, closed_at, labels, author, assignees,
//                    milestone, web_url, and the settings confidential,
//                    due_date, weight, issue_type, discussion_locked);
//                    arrays and objects as JSON text; then file (the item
//                    file under the mirror, "closed/5.json"), deleted (1
//                    while deleted.json lists it) and search_extra (the
//                    CJK bigrams of title and description, cjk_bigrams.hpp)
//   merge_requests   the same of a merge request file's members
//   notes            note_id INTEGER PRIMARY KEY; kind ("issue",
//                    "merge_request"), iid, discussion_id, author (the
//                    username), created_at, updated_at, system, internal,
//                    body, position (a diff note's, JSON), search_extra
//   events           (kind, iid, list, seq): list "label", "milestone" or
//                    "state", seq its place in the list; created_at, user
//                    (the username), event (the event whole, JSON)
//   links            (iid, issue_link_id): the linked issue's linked_iid,
//                    title, state, web_url, link_type, reference
//   attachments      (kind, iid, url): each member of the record
//   approvals        (iid, user_id): username, approved_at
//   labels           name PRIMARY KEY; color, text_color, description
//   milestones       id PRIMARY KEY; title, start_date, due_date,
//                    description, state
//   meta             key PRIMARY KEY, value: "schema_version" (also the
//                    file's PRAGMA user_version), "project", "last_run"
//                    (the start of the run that last brought it up to
//                    date) and "files_as_of" (database.cpp)
//
//   issues_fts, merge_requests_fts (title, description, search_extra) and
//   notes_fts (body, search_extra): FTS5 over the tables' own text
//   (content="issues", the FTS rowid the table's), the unicode61 tokenizer
//   folding accents, with prefix indexes of 2 and 3 characters; kept in
//   step by triggers on the tables.

#include <cstdint>

#include "mirror/database/sqlite.hpp"
#include "support/error.hpp"

namespace mirror::database {

// Raised whenever a table changes its columns: a file of another version
// is rebuilt, not read.
inline constexpr std::int64_t kSchemaVersion = 1;

// Creates every table and text index, with no rows, in the empty
// database `db`.
support::Status createTables(Connection& db);
// Fills the text indexes from the rows the tables hold, each merged into
// one segment, then creates the indexes and the triggers that keep the
// text indexes in step. Indexing every row at once, after they are all
// in, takes less than half the time of a trigger a row.
support::Status indexRows(Connection& db);

}  // namespace mirror::database
