#pragma once
// -html: a view of the mirror that a browser opens from the disk, with no
// server and no network, kept in Dest/html and brought up to date from the
// mirror's own files by every run (and by -offline).

#include <string>
#include <vector>

#include "mirror/store/kind.hpp"
#include "mirror/view/early_pages.hpp"
#include "support/error.hpp"

namespace mirror {

struct ViewOptions {
  // The search box matches the words of titles, descriptions and comments
  // too, from the full-text index in html/search/ (search_index.hpp).
  bool fullTextSearch = false;
};

// Renders the page of every item file of `kinds` (the issues first) whose
// page is missing or older than the item's files (its item file and its
// companions'), on every core, removes the pages whose item file is gone,
// and rewrites each kind's index page, its data and the shared stylesheet
// and script. Prints "\rRendered %d of %d pages..." now and then and at the
// end, a line break, then "Rendered %d pages into %s". Fails with "rendering the view: %w" at
// the first failure; the pages written stay. With `options.fullTextSearch`,
// the full-text index is brought up to date too, before the index pages.
// The pages of `early` that still hold are kept as rendered pages and
// counted with the others.
support::Status updateView(const std::string& dest, const std::vector<const Kind*>& kinds,
                           ViewOptions options = {}, const std::vector<EarlyPages*>& early = {});

}  // namespace mirror
