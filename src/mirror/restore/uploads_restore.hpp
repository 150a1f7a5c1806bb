#pragma once
// The files an issue's texts link to, uploaded to the target once each.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mirror/restore/context.hpp"
#include "mirror/store/attachment_record.hpp"
#include "support/error.hpp"

namespace mirror {

// Uploads each stored file of an issue's `attachments` that no earlier
// issue uploaded (`POST /uploads`, multipart) and returns, for each stored
// one, its path "/uploads/<secret>/<name>" (that every form of its links
// ends with) and its new address; unavailable files keep their old links. An upload whose answer
// was lost cannot be found again: it is sent again, and the link uses the copy that answered.
support::Result<std::vector<std::pair<std::string, std::string>>> restoreUploads(
    RestoreContext& context, const std::vector<AttachmentRecord>& attachments);

}  // namespace mirror
