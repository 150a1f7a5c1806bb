#pragma once
// -html: a view of the mirror that a browser opens from the disk, with no
// server and no network, kept in Dest/html and brought up to date from the
// mirror's own files by every run (and by -offline).

#include <string>

#include "support/error.hpp"

namespace mirror {

// Renders the page of every issue file whose page is missing or older than
// the files (its issue file, comments, events, attachments), two
// at a time, removes the pages whose issue file is gone, and rewrites the
// index page, its data and the shared stylesheet and script. Prints
// "\rRendered %d of %d pages..." now and then and at the end, a line break,
// then "Rendered %d pages into %s". Fails with "rendering the view: %w" at
// the first failure; the pages written stay.
support::Status updateView(const std::string& dest);

}  // namespace mirror
