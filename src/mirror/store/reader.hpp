#pragma once
// The one reader of the mirror's files: the view, the attachments companion
// and every later reader take an issue's files through it, each read in
// the form its record gives (members it does not know are passed over, so
// a whole file reads as well as a trimmed one).
//
// Each read fails with "reading %s: %w", naming the file; a companion's
// reader gives none where the issue has no such file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gitlab/discussion.hpp"
#include "gitlab/issue.hpp"
#include "mirror/store/attachment_record.hpp"
#include "mirror/store/event_records.hpp"
#include "mirror/store/link_record.hpp"
#include "support/error.hpp"

namespace mirror {

// The issue file at `path` (open/ or closed/ of a mirror).
support::Result<gitlab::Issue> readIssue(const std::string& path);

// Issue `iid`'s comments, with `internal` settled as the files of older
// servers leave it; its events, its attachments, its links.
support::Result<std::optional<std::vector<gitlab::Discussion>>> readComments(
    const std::string& dest, std::int64_t iid);
support::Result<std::optional<IssueEvents>> readEvents(const std::string& dest, std::int64_t iid);
support::Result<std::optional<std::vector<AttachmentRecord>>> readAttachments(
    const std::string& dest, std::int64_t iid);
support::Result<std::optional<std::vector<LinkRecord>>> readLinks(const std::string& dest,
                                                                  std::int64_t iid);

}  // namespace mirror
