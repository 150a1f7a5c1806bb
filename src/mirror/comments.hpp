#pragma once
// -comments: each issue's discussions as the server lists them, in
// comments/<iid>.json, every thread with its notes.

#include "mirror/companion.hpp"

namespace mirror {

const Companion& commentsCompanion();

}  // namespace mirror
