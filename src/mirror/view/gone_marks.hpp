#pragma once
// Which pages of a kind carry the mark of an item no longer on the server,
// as the view last rendered them (html/<pages>/.marked.json): a mark that
// comes or goes makes its page stale even where none of the page's files
// changed, as when a sweep leaves an unchanged item file alone.

#include <cstdint>
#include <set>
#include <string>

#include "mirror/store/deleted_items.hpp"
#include "support/error.hpp"

namespace mirror {

// The numbers of the marked pages in `pagesDirectory`; none where the
// record is missing or cannot be read (the pages of every item marked now
// are then made again).
std::set<std::int64_t> loadMarkedPages(const std::string& pagesDirectory);

// Records the pages of `deleted` as marked, once they are written; removes
// the record where there are none.
support::Status saveMarkedPages(const std::string& pagesDirectory, const DeletedItems& deleted);

}  // namespace mirror
