#pragma once
// A kind's index page (html/index.html for issues) and its data
// (html/index.js), made from the kind's index.json as it streams by, in
// constant memory: every item, newest first, for the page's filter, and the
// newest thousand as rows for a browser without script. Where the view has
// more than one kind, each index page opens with a switch to the others'.

#include <string>
#include <vector>

#include "mirror/store/deleted_items.hpp"
#include "mirror/view/view_kind.hpp"
#include "support/error.hpp"

namespace mirror {

// Writes both files of `view`'s kind in the view of `dest` atomically from
// its index.json; `views` are the view's kinds, in the switch's order;
// `stylesheets` the view's files the page takes beside its own (the
// labels' colours). The items of `deleted` are marked as no longer on the
// server. With `fullTextSearch`, the page lists beside its rows the items
// whose text matches, from the view's search script. Fails with "reading
// %s: %w" or the write's error.
support::Status writeIndexPage(const std::string& dest, const ViewKind& view,
                               const std::vector<const ViewKind*>& views,
                               const std::vector<std::string>& stylesheets,
                               const DeletedItems& deleted, bool fullTextSearch);

}  // namespace mirror
