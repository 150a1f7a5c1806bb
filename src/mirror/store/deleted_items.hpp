#pragma once
// A kind's record of its stored items that the server no longer lists
// (deleted.json, merge_requests/deleted.json): their files stay where they
// are, and the record says since when each is missing. Kept only while it
// holds an entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "mirror/store/kind.hpp"
#include "mirror/store/unchanged_files.hpp"
#include "support/error.hpp"
#include "support/json/record.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct DeletedItem {
  std::int64_t iid = 0;
  std::string file;                 // as the kind's index.json names it: "open/9.json"
  support::Timestamp missingSince;  // the start of the first run that missed it
};

constexpr auto jsonFields(support::json::Type<DeletedItem>) {
  using support::json::field;
  return std::tuple{field("iid", &DeletedItem::iid), field("file", &DeletedItem::file),
                    field("missing_since", &DeletedItem::missingSince)};
}

// Ascending by number, once each.
using DeletedItems = std::vector<DeletedItem>;

// The record of `kind` in `dest`; none where there is no file (or it holds
// null). A file that cannot be read or decoded is an error.
support::Result<DeletedItems> loadDeleted(const std::string& dest, const Kind& kind);

// Writes the record of `kind`, or removes its file where `items` is empty
// (a file already gone is no error).
support::Status saveDeleted(const std::string& dest, const Kind& kind, const DeletedItems& items,
                            Rewrite rewrite);

support::Result<DeletedItems> decodeDeleted(std::string_view text);
std::string encodeDeleted(const DeletedItems& items);

// The entry of number `iid` in `items`, none where it has none.
const DeletedItem* findDeleted(const DeletedItems& items, std::int64_t iid);

}  // namespace mirror
