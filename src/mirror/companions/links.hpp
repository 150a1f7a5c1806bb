#pragma once
// -links: each issue's links to other issues ("relates_to", "blocks",
// "is_blocked_by"), in links/<iid>.json: the server's array as received,
// each linked issue kept whole with its link's members, [] for none.

#include <string_view>

#include "mirror/companions/companion.hpp"
#include "mirror/store/layout.hpp"

namespace mirror {

Companion linksCompanion();

}  // namespace mirror
