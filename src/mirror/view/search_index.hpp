#pragma once
// The view's full-text index (-html -database), html/search/: the shards
// the index page's search box loads as a word needs them (search_shard.hpp),
// the script that cuts and folds a query as the index was cut, and the
// index's record of the items it holds (search_manifest.hpp): the times of
// the files each was made from and the shards its terms are in.
//
// Kept up to date incrementally: an item whose item or comments file is not
// the one the index was made from (or that is new, or gone) has its
// postings taken out of the shards it was in and its new ones put in, and
// only the shards whose files come out different are written. The record
// of the items changing is written before the shards, each with no time
// and every shard it was or will be in, then again once they are written:
// a kill at any moment leaves an index the next update repairs, each of
// whose files is whole. The new postings wait in a scratch file
// (search_spill.hpp), so that a first index of a large mirror need not
// hold them all.

#include <string>
#include <vector>

#include "mirror/store/kind.hpp"
#include "support/error.hpp"

namespace mirror {

// Brings the index of `kinds` in the view of `dest` up to date with the
// item files and their comments, read through the store's catalogue.
// Fails with the first read's or write's error.
support::Status updateSearchIndex(const std::string& dest, const std::vector<const Kind*>& kinds);

// Whether the view of `dest` has a full-text index, whole or to repair.
bool hasSearchIndex(const std::string& dest);

// The view's search script, in the view's directory.
inline constexpr const char* kSearchScriptFile = "search.js";
// The index's directory in the view's.
inline constexpr const char* kSearchDirectory = "search";

}  // namespace mirror
