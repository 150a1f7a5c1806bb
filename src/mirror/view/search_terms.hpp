#pragma once
// The words of the view's full-text search, cut and folded the way SQLite's
// unicode61 tokenizer with remove_diacritics 2 does for the scripts a
// mirror mostly holds: letter case and accents go ("Café" is "cafe"), and
// a run of Chinese, Japanese or Korean, written without spaces, gives its
// overlapping pairs of characters, so that a two-character word is found
// inside a sentence. The view's script cuts a query by the same tables,
// which it gets from searchTablesScript.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirror {

struct SearchTerm {
  std::string text;       // folded
  std::size_t start = 0;  // of its first character in the text it was cut from
};

// The terms of `text` in their order, each as often as it occurs; a word
// longer than kLongestSearchTerm bytes, folded, is no term. Invalid UTF-8
// separates words.
std::vector<SearchTerm> searchTerms(std::string_view text);
inline constexpr std::size_t kLongestSearchTerm = 64;

// The shard of `term` among `shards` (a power of two): the low bits of the
// 32-bit FNV-1a hash of its bytes, which the script computes alike.
std::uint32_t shardOf(std::string_view term, std::uint32_t shards);
// A shard's file name without ".js": its number in three hex digits.
std::string shardName(std::uint32_t shard);

// The tables searchTerms cuts and folds by, as the script's data: the
// characters that separate words, those of the scripts cut into pairs and
// each folded character's fold.
std::string searchTablesScript();

}  // namespace mirror
