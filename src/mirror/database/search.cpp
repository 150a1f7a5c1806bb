#include "mirror/database/search.hpp"

#include <utility>

#include "mirror/database/database.hpp"
#include "mirror/database/messages.hpp"
#include "mirror/database/sqlite.hpp"

namespace mirror::database {
namespace {

using support::Status;

struct SearchedTable {
  std::string_view table;
  std::string_view kind;    // as the notes name it
  std::string_view filter;  // kind:
};

constexpr SearchedTable kSearchedTables[] = {
    {"issues", "issue", "issue"},
    {"merge_requests", "merge_request", "mr"},
};

// A hit, with where its snippet is: its row of the item's text index, or
// of the notes' where a note matched.
struct RankedHit {
  SearchHit hit;
  std::int64_t rowid = 0;
  bool inNotes = false;
};

// No filter: the condition filterConditions gives where none is asked.
constexpr std::string_view kNoFilter = "1";

// The conditions on the item `i` that the filters ask, as named
// parameters that bindFilters fills.
std::string filterConditions(const SearchFilters& filters) {
  std::string where(kNoFilter);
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
  if (query.match.empty()) return;
  statement.bind(":match", query.match);
  statement.bind(":inTitle", "{title} : (" + query.match + ")");
}

std::string quotedKind(const SearchedTable& searched) {
  std::string quoted = "'";
  return quoted.append(searched.kind).append("'");
}

// The columns every part gives: kind, iid, state, updated_at, title,
// score, hit (the row of the snippet's text), a note's author and day, and
// tier: 0 for a match in the title, 1 in the description, 2 in a note.
// Each table's bm25 weighs its words by that table's own counts, so that
// only the tiers order matches of different tables for certain.
std::string columnsOf(const SearchedTable& searched, std::string_view score, std::string_view hit,
                      std::string_view note, std::string_view tier) {
  std::string columns = "SELECT ";
  columns.append(quotedKind(searched)).append(" AS kind, i.iid, i.state, i.updated_at, i.title, ");
  columns.append(score).append(" AS score, ").append(hit).append(" AS hit, ").append(note);
  return columns.append(", ").append(tier).append(" AS tier");
}

// The items of one kind whose text index's `match` (a parameter) finds
// them, and `beside`, a further condition on the index's rowid, at `tier`.
// Where no filter asks for the item's own columns, the index alone ranks
// the matches, and only the best `limit` of them, with any tied with the
// last, are read from the table for their update time: a common word
// matches most items, and reading each of them would take most of the
// search's time.
std::string textMatchesOf(const SearchedTable& searched, const std::string& where,
                          std::string_view match, std::string_view beside, std::string_view tier) {
  const std::string t(searched.table);
  const std::string fts = t + "_fts";
  const std::string score = "bm25(" + fts + ", 100.0, 1.0, 1.0)";
  const std::string matching =
      " WHERE " + fts + " MATCH " + std::string(match) + std::string(beside);
  if (where != kNoFilter) {
    return columnsOf(searched, score, fts + ".rowid", "NULL, NULL", tier) + " FROM " + fts +
           " CROSS JOIN " + t + " i ON i.iid = " + fts + ".rowid" + matching + " AND " + where;
  }
  return "SELECT * FROM (WITH ranked AS MATERIALIZED (SELECT rowid AS hit, " + score +
         " AS score FROM " + fts + matching +
         "), last AS (SELECT score FROM ranked ORDER BY score LIMIT 1 OFFSET :limit - 1) " +
         columnsOf(searched, "r.score", "r.hit", "NULL, NULL", tier) +
         " FROM ranked r CROSS JOIN " + t +
         " i ON i.iid = r.hit WHERE NOT EXISTS (SELECT 1 FROM last) OR r.score <= (SELECT " +
         "score FROM last))";
}

// The items of one kind matched in their title.
std::string titleMatchesOf(const SearchedTable& searched, const std::string& where) {
  return textMatchesOf(searched, where, ":inTitle", "", "0");
}

// The items of one kind matched in their text but not in their title.
std::string descriptionMatchesOf(const SearchedTable& searched, const std::string& where) {
  const std::string fts = std::string(searched.table) + "_fts";
  return textMatchesOf(searched, where, ":match",
                       " AND " + fts + ".rowid NOT IN (SELECT rowid FROM " + fts + " WHERE " + fts +
                           " MATCH :inTitle)",
                       "1");
}

// The items of one kind matched only in a note, with each matching note.
std::string noteMatchesOf(const SearchedTable& searched, const std::string& where) {
  const std::string t(searched.table);
  return columnsOf(searched, "bm25(notes_fts)", "notes_fts.rowid", "n.author, n.created_at", "2") +
         " FROM notes_fts CROSS JOIN notes n ON n.note_id = notes_fts.rowid CROSS JOIN " + t +
         " i ON i.iid = n.iid WHERE notes_fts MATCH :match AND n.kind = " + quotedKind(searched) +
         " AND " + where + " AND i.iid NOT IN (SELECT rowid FROM " + t + "_fts WHERE " + t +
         "_fts MATCH :match)";
}

// The newest items of one kind that pass the filters: each kind's own
// order and limit, so that SQLite walks its index by update time and stops
// at the limit.
std::string listingOf(const SearchedTable& searched, const std::string& where) {
  return "SELECT * FROM (" + columnsOf(searched, "0", "0", "NULL, NULL", "0") + " FROM " +
         std::string(searched.table) + " i WHERE " + where +
         " ORDER BY julianday(i.updated_at) DESC, i.iid DESC LIMIT :limit)";
}

// The part of each kind the query searches, one after the other.
std::string unionOf(const SearchQuery& query,
                    std::string (*part)(const SearchedTable&, const std::string&)) {
  const std::string where = filterConditions(query.filters);
  std::string parts;
  for (const SearchedTable& searched : kSearchedTables) {
    if (query.filters.kind && *query.filters.kind != searched.filter) continue;
    if (!parts.empty()) parts += " UNION ALL ";
    parts += part(searched, where);
  }
  return parts;
}

constexpr std::string_view kBestFirst =
    " ORDER BY tier, score, julianday(updated_at) DESC, iid DESC LIMIT :limit";

// The items that pass the filters, newest first.
std::string listingSql(const SearchQuery& query) {
  return "SELECT * FROM (" + unionOf(query, listingOf) +
         ") ORDER BY julianday(updated_at) DESC, iid DESC LIMIT :limit";
}

// The items the query matches at one tier, best first.
std::string tierSql(const SearchQuery& query,
                    std::string (*part)(const SearchedTable&, const std::string&)) {
  return "SELECT * FROM (" + unionOf(query, part) + ")" + std::string(kBestFirst);
}

// An item matched in several notes is listed once, at its best.
std::string notesSql(const SearchQuery& query) {
  return "SELECT * FROM (SELECT *, row_number() OVER (PARTITION BY kind, iid ORDER BY score) AS "
         "place FROM (" +
         unionOf(query, noteMatchesOf) + ")) WHERE place = 1" + std::string(kBestFirst);
}

RankedHit rankedHitOf(const Statement& row, bool inNotes) {
  RankedHit ranked{.hit = {.mergeRequest = row.text(0) == "merge_request",
                           .iid = row.integer(1),
                           .state = std::string(row.text(2)),
                           .updatedAt = std::string(row.text(3)),
                           .title = std::string(row.text(4))},
                   .rowid = row.integer(6),
                   .inNotes = inNotes};
  if (inNotes) {
    ranked.hit.commentAuthor = std::string(row.text(7));
    ranked.hit.commentCreatedAt = std::string(row.text(8));
  }
  return ranked;
}

// The hits of `sql` after those in `hits`, up to `limit` in all.
Status collect(Connection& db, const std::string& sql, const SearchQuery& query, int limit,
               bool inNotes, std::vector<RankedHit>& hits) {
  auto statement = db.prepare(sql);
  if (!statement.ok()) return statement.error();
  bindFilters(statement.value(), query);
  statement.value().bind(":limit", std::int64_t{limit} - static_cast<std::int64_t>(hits.size()));
  for (;;) {
    auto row = statement.value().step();
    if (!row.ok()) return row.error();
    if (!row.value()) return {};
    hits.push_back(rankedHitOf(statement.value(), inNotes));
  }
}

// The snippet of the text that matched, made of the one row it matched in:
// made for every match, snippets would cost more than the search.
Status addSnippet(Connection& db, const SearchQuery& query, RankedHit& ranked) {
  const std::string fts =
      ranked.inNotes ? std::string("notes_fts")
                     : std::string(ranked.hit.mergeRequest ? "merge_requests" : "issues") + "_fts";
  auto statement = db.prepare("SELECT snippet(" + fts + ", -1, char(1), char(2), '" +
                              std::string(messages::kEllipsis) + "', 16) FROM " + fts + " WHERE " +
                              fts + " MATCH :match AND rowid = :rowid");
  if (!statement.ok()) return statement.error();
  statement.value().bind(":match", query.match);
  statement.value().bind(":rowid", ranked.rowid);
  auto row = statement.value().step();
  if (!row.ok()) return row.error();
  if (row.value()) ranked.hit.snippet = std::string(statement.value().text(0));
  return {};
}

support::Result<std::vector<SearchHit>> searchIn(Connection& db, const SearchQuery& query,
                                                 int limit) {
  std::vector<RankedHit> ranked;
  if (query.match.empty()) {
    if (Status listed = collect(db, listingSql(query), query, limit, false, ranked); !listed.ok()) {
      return listed.error();
    }
  } else {
    // Each tier is searched only for what the tiers above it left: a
    // common word fills the list from the titles alone.
    const std::pair<std::string, bool> tiers[] = {
        {tierSql(query, titleMatchesOf), false},
        {tierSql(query, descriptionMatchesOf), false},
        {notesSql(query), true},
    };
    for (const auto& [sql, inNotes] : tiers) {
      if (static_cast<int>(ranked.size()) >= limit) break;
      if (Status found = collect(db, sql, query, limit, inNotes, ranked); !found.ok()) {
        return found.error();
      }
    }
  }
  std::vector<SearchHit> hits;
  for (RankedHit& one : ranked) {
    if (!query.match.empty()) {
      if (Status snipped = addSnippet(db, query, one); !snipped.ok()) return snipped.error();
    }
    hits.push_back(std::move(one.hit));
  }
  return hits;
}

}  // namespace

support::Result<std::vector<SearchHit>> search(const std::string& dest, const SearchQuery& query,
                                               int limit) {
  auto db = Connection::open(databasePath(dest), true);
  if (!db.ok()) return db.error().wrap(messages::kSearching);
  auto hits = searchIn(db.value(), query, limit);
  if (!hits.ok()) return hits.error().wrap(messages::kSearching);
  return hits;
}

}  // namespace mirror::database
