#pragma once
// -comments: each issue's discussions as the server lists them, in
// comments/<iid>.json, every thread with its notes.

#include "mirror/companion.hpp"
#include "mirror/config.hpp"

namespace mirror {

inline constexpr std::string_view kCommentsName = "comments";

// Its files in `form`.
Companion commentsCompanion(Form form);

}  // namespace mirror
