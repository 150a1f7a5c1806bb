#pragma once
// The rows of the mirror's objects: an item with its notes, events, links,
// attachments and approvals, written and removed together, and the
// project's labels and milestones. Each statement is prepared once for all
// the items of a rebuild.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/database/sqlite.hpp"
#include "mirror/store/catalogue.hpp"
#include "mirror/store/deleted_items.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/vocabulary.hpp"
#include "support/error.hpp"

namespace mirror::database {

// "issues", "merge_requests": the table of a kind's items, the FTS
// table's name with "_fts" after it.
std::string_view tableOf(const Kind& kind);
// "issue", "merge_request": the kind as the rows of its companions name it.
std::string_view kindNameOf(const Kind& kind);

class ItemRows {
 public:
  static support::Result<ItemRows> prepare(Connection& db);

  // Writes `item` of `kind`, whose item file is `file` under the mirror,
  // with each companion's rows: the item's rows must not be there yet.
  support::Status insert(const Kind& kind, const StoredItem& item, std::string_view file,
                         bool deleted);
  // Removes item `iid` of `kind` and its companions' rows; none there is
  // no error.
  support::Status remove(const Kind& kind, std::int64_t iid);
  // Marks as deleted exactly the items of `kind` that `deleted` lists.
  support::Status markDeleted(const Kind& kind, const DeletedItems& deleted);
  // The labels and milestones as `vocabulary` holds them, in place of
  // those there were.
  support::Status replaceVocabulary(const Vocabulary& vocabulary);

 private:
  explicit ItemRows(Connection& db) : db_(&db) {}
  support::Status insertCompanions(const Kind& kind, const StoredItem& item);
  support::Status insertNotes(const Kind& kind, const StoredItem& item);
  support::Status insertEvents(const Kind& kind, const StoredItem& item);

  Connection* db_;
  Statement issue_;
  Statement mergeRequest_;
  Statement note_;
  Statement event_;
  Statement link_;
  Statement attachment_;
  Statement approval_;
};

}  // namespace mirror::database
