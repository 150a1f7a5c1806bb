#pragma once
// Chinese, Japanese and Korean words are written without spaces between
// them, so that SQLite's unicode61 tokenizer takes a whole sentence as one
// token. Indexing each run of those scripts also as overlapping two-letter
// words, as the CJK analysers of search engines do, finds a two-letter word
// inside a sentence with the stock tokenizer, which every SQLite client has.

#include <string>
#include <string_view>

namespace mirror::database {

// Whether code point `c` is Han, Hiragana, Katakana or Hangul.
bool isCjk(char32_t c);

// The runs of CJK letters of `text`, each as its overlapping bigrams (a
// run of one letter as that letter), all separated by spaces, in order:
// "東京都に住む" gives "東京 京都 都に に住 住む". "" where `text` has
// none. Invalid UTF-8 ends a run.
std::string cjkBigrams(std::string_view text);

}  // namespace mirror::database
