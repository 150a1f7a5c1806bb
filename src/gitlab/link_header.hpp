#pragma once
// The Link header of a paged answer (RFC 8288), which names the next page
// where paging is by keyset.

#include <optional>
#include <string>
#include <string_view>

namespace gitlab {

// The target of the link whose relation types include "next", as written
// between "<" and ">"; none where there is no such link.
std::optional<std::string> nextLinkOf(std::string_view header);

}  // namespace gitlab
