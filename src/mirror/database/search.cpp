#include "mirror/database/search.hpp"

#include "mirror/database/database.hpp"
#include "mirror/database/messages.hpp"
#include "mirror/database/sqlite.hpp"

namespace mirror::database {
namespace {

struct SearchedTable {
  std::string_view table;
  std::string_view kind;    // as the notes name it
  std::string_view filter;  // kind:
};

constexpr SearchedTable kSearchedTables[] = {
    {"issues", "issue", "issue"},
    {"merge_requests", "merge_request", "mr"},
};

// The conditions on the item `i` that the filters ask, as named
// parameters that bindFilters fills.
std::string filterConditions(const SearchFilters& filters) {
  std::string where = "1";
  if (filters.author) where += " AND json_extract(i.author, '$.username') = :author";
  for (std::size_t n = 0; n < filters.labels.size(); ++n) {
    where += " AND EXISTS (SELECT 1 FROM json_each(i.labels) WHERE value = :label" +
             std::to_string(n) + ")";
  }
  if (filters.state) where += " AND i.state = :state";
  if (filters.deleted) where += " AND i.deleted = 1";
  if (filters.after) where += " AND date(i.created_at) >= :after";
  if (filters.before) where += " AND date(i.created_at) <= :before";
  return where;
}

void bindFilters(Statement& statement, const SearchQuery& query) {
  const SearchFilters& filters = query.filters;
  if (filters.author) statement.bind(":author", *filters.author);
  for (std::size_t n = 0; n < filters.labels.size(); ++n) {
    statement.bind(":label" + std::to_string(n), filters.labels[n]);
  }
  if (filters.state) statement.bind(":state", *filters.state);
  if (filters.after) statement.bind(":after", *filters.after);
  if (filters.before) statement.bind(":before", *filters.before);
  if (!query.match.empty()) statement.bind(":match", query.match);
}

// The matches of one kind's items in their own text, then in their notes.
std::string matchesOf(const SearchedTable& searched, const std::string& where) {
  const std::string t(searched.table);
  const std::string fts = t + "_fts";
  const std::string kind = "'" + std::string(searched.kind) + "'";
  return "SELECT " + kind + " AS kind, i.iid, i.state, i.updated_at, i.title, 0 AS tier, bm25(" +
         fts + ", 100.0, 1.0, 1.0) AS score, snippet(" + fts +
         ", -1, char(1), char(2), '…', 16) AS snip, NULL AS author, NULL AS noted FROM " + fts +
         " JOIN " + t + " i ON i.iid = " + fts + ".rowid WHERE " + fts + " MATCH :match AND " +
         where + " UNION ALL SELECT " + kind +
         ", i.iid, i.state, i.updated_at, i.title, 1, bm25(notes_fts), snippet(notes_fts, -1, "
         "char(1), char(2), '…', 16), n.author, n.created_at FROM notes_fts JOIN notes n ON "
         "n.note_id = notes_fts.rowid JOIN " +
         t + " i ON i.iid = n.iid WHERE notes_fts MATCH :match AND n.kind = " + kind + " AND " +
         where;
}

std::string listingOf(const SearchedTable& searched, const std::string& where) {
  return "SELECT '" + std::string(searched.kind) +
         "' AS kind, i.iid, i.state, i.updated_at, i.title, 0 AS tier, 0 AS score, '' AS snip, "
         "NULL AS author, NULL AS noted FROM " +
         std::string(searched.table) + " i WHERE " + where;
}

std::string searchSql(const SearchQuery& query) {
  const std::string where = filterConditions(query.filters);
  std::string parts;
  for (const SearchedTable& searched : kSearchedTables) {
    if (query.filters.kind && *query.filters.kind != searched.filter) continue;
    if (!parts.empty()) parts += " UNION ALL ";
    parts += query.match.empty() ? listingOf(searched, where) : matchesOf(searched, where);
  }
  // An item matched more than once (its title, two comments) is listed
  // once, at its best.
  return "SELECT kind, iid, state, updated_at, title, snip, author, noted FROM (SELECT *, "
         "row_number() OVER (PARTITION BY kind, iid ORDER BY tier, score) AS place FROM (" +
         parts +
         ")) WHERE place = 1 ORDER BY tier, score, julianday(updated_at) DESC, iid DESC LIMIT "
         ":limit";
}

SearchHit hitOf(const Statement& row) {
  SearchHit hit{.mergeRequest = row.text(0) == "merge_request",
                .iid = row.integer(1),
                .state = std::string(row.text(2)),
                .updatedAt = std::string(row.text(3)),
                .title = std::string(row.text(4)),
                .snippet = std::string(row.text(5))};
  if (!row.isNull(6)) {
    hit.commentAuthor = std::string(row.text(6));
    hit.commentCreatedAt = std::string(row.text(7));
  }
  return hit;
}

}  // namespace

support::Result<std::vector<SearchHit>> search(const std::string& dest, const SearchQuery& query,
                                               int limit) {
  auto db = Connection::open(databasePath(dest), true);
  if (!db.ok()) return db.error().wrap(messages::kSearching);
  auto statement = db.value().prepare(searchSql(query));
  if (!statement.ok()) return statement.error().wrap(messages::kSearching);
  bindFilters(statement.value(), query);
  statement.value().bind(":limit", std::int64_t{limit});
  std::vector<SearchHit> hits;
  for (;;) {
    auto row = statement.value().step();
    if (!row.ok()) return row.error().wrap(messages::kSearching);
    if (!row.value()) break;
    hits.push_back(hitOf(statement.value()));
  }
  return hits;
}

}  // namespace mirror::database
