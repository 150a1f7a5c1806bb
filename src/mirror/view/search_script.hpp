#pragma once
// The view's search script (html/search.js), which the index pages load
// after their own where the view has a full-text index: it cuts and folds
// the search box's words as the index was cut, loads each shard a word
// needs by a <script> element (a page opened from the disk may fetch
// nothing), and lists the matching items ranked, each with its snippet, as
// text.

#include <cstdint>
#include <string>

namespace mirror {

// The script for an index of `shards` shards.
std::string searchScript(std::uint32_t shards);

}  // namespace mirror
