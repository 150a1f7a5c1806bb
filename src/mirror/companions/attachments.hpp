#pragma once
// -attachments: the files that an item's description and comments link to,
// each upload kept once under uploads/<secret>/ for both kinds, and for each
// item attachments/<iid>.json of its kind, the array of the uploads it links in order of
// first appearance: "url" as written, "secret", "filename" (decoded), "file"
// (under the destination, or null), "size", "sha256" (or null), "status"
// ("stored" or "unavailable") and "error" (null, or why).

#include <string>

#include <string_view>

#include "mirror/companions/companion.hpp"
#include "mirror/store/layout.hpp"

namespace mirror {

struct AttachmentsSetup {
  std::string dest;
  bool withComments = false;  // the comments files are scanned too
};

// Reads the texts of each issue from its files as stored, the comments file
// among them: it reads the comments companion's.
Companion attachmentsCompanion(AttachmentsSetup setup);

}  // namespace mirror
