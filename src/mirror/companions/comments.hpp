#pragma once
// -comments: each item's discussions as the server lists them, in
// comments/<iid>.json of its kind, every thread with its notes.

#include "mirror/companions/companion.hpp"
#include "mirror/store/form.hpp"
#include "mirror/store/layout.hpp"

namespace mirror {

// Its files in `form`.
Companion commentsCompanion(Form form);

}  // namespace mirror
