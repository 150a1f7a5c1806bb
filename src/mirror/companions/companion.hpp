#pragma once
// A companion: per-item data kept beside the item files of a kind, in a
// directory of its own, one file per item (comments, events, links,
// attachments, approvals). Each is described by data; one step
// (companion_step.hpp) selects the items, fetches and writes their files,
// sweeps and keeps its window, for every companion alike.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gitlab/gitlab_client.hpp"
#include "mirror/store/form.hpp"
#include "mirror/store/kind.hpp"
#include "support/error.hpp"

namespace mirror {

// What a companion kept of one issue, or of a run's issues.
struct CompanionTally {
  std::size_t items = 0;        // comments, events, attached files
  std::size_t added = 0;        // attached files new to the mirror
  std::size_t unavailable = 0;  // attached files the server would not give

  CompanionTally& operator+=(const CompanionTally& other) {
    items += other.items;
    added += other.added;
    unavailable += other.unavailable;
    return *this;
  }
};

// One issue's file of a companion; or, marked gone, word that the server no
// longer has the issue (nothing is written then).
struct CompanionContent {
  std::string text;
  CompanionTally tally;
  bool gone = false;
};

// What fetching one issue's content works with: a connection of its own
// worker, used by one issue at a time.
struct IssueWork {
  const gitlab::GitLabClient& client;
  gitlab::Connection& connection;
  const gitlab::FetchObserver& observer;
  const Kind& kind;  // the item's
  std::int64_t iid = 0;
};

struct Companion {
  // Its directory under the destination, and the word its texts use for
  // what it keeps: "Fetched comments of ...", "(12 comments)".
  std::string_view name;
  // The content of one issue; a failure's message is whole ("fetching
  // comments of issue 7: ...").
  std::function<support::Result<CompanionContent>(const IssueWork& work)> fetch;
  // Its line after the run's "Synced ..." line, for `issues` files written.
  std::function<std::string(std::string_view name, const Kind& kind, std::size_t items,
                            const CompanionTally& tally)>
      synced;
  // The form its files take, where they have two (comments); its window
  // records it, and a run in the other form fetches every file again.
  Form form = Form::Trimmed;
  // The companion whose file of the same issue it reads, if any: the step
  // writes that one's first (attachments read the comments file).
  std::string_view reads;
};

// What a failed request for issue `iid`'s `name` gives: content marked gone
// when the server answered 404 (the issue was deleted, or the token no
// longer sees it), else the error as "fetching %s of issue %d: %w".
support::Result<CompanionContent> failedFetch(std::string_view name, const IssueWork& work,
                                              const support::Error& error);

}  // namespace mirror
