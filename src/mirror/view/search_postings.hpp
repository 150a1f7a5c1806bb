#pragma once
// An item's part of the view's full-text index: each term of its title,
// description and comments once, where it counts most (the title above the
// description above the first comment that holds it), with the text around
// it there.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "mirror/store/catalogue.hpp"
#include "mirror/view/search_shard.hpp"

namespace mirror {

// The number by which the index and the view's script name a kind.
std::int64_t searchKindNumber(const Kind& kind);

// The postings of `item` of the kind numbered `kind`, by term. System
// notes ("changed the description") are left out: they hold no one's words.
std::map<std::string, SearchPosting, std::less<>> itemPostings(std::int64_t kind,
                                                               const StoredItem& item);

// The text of `text` around its byte `at`, about kSnippetLength bytes cut
// at characters, each control character a space, "…" where it is cut.
std::string snippetAround(std::string_view text, std::size_t at);
inline constexpr std::size_t kSnippetLength = 120;

}  // namespace mirror
