#pragma once
// The view's part of a kind's description: how its items are named on the
// pages, and what a page shows of one, read from its file. Issues and merge
// requests share one page and one list; a merge request adds its own facts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/issue.hpp"
#include "gitlab/merge_request.hpp"
#include "mirror/store/kind.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// What a merge request's page shows beside what an issue's does.
struct MergeRequestFacts {
  bool draft = false;
  std::string sourceBranch;
  std::string targetBranch;
  std::optional<std::vector<gitlab::UserRef>> reviewers;
  std::optional<support::Timestamp> mergedAt;
  std::optional<gitlab::UserRef> mergeUser;
};

// What a page shows of an item: the members issues and merge requests
// share, and a merge request's own.
struct ShownItem {
  gitlab::Issue shared;
  std::optional<MergeRequestFacts> mergeRequest;
};

struct ViewKind {
  const Kind& kind;
  std::string_view heading;    // "Issues": the list's title and its name in the switch
  std::string_view reference;  // "#": before an item's number
  // The item file at `path`; fails with "reading %s: %w".
  support::Result<ShownItem> (*read)(const std::string& path);
};

// What a page shows of an item whose file holds `issue`, or `request`.
ShownItem shownItemOf(gitlab::Issue issue);
ShownItem shownItemOf(gitlab::MergeRequest request);

extern const ViewKind kIssueView;
extern const ViewKind kMergeRequestView;

const ViewKind& viewKindOf(const Kind& kind);

// The word the view shows for an item in `state`: the name of the
// directory it is filed in ("open", "closed", "merged"), but "locked" for a
// merge request that is, which is filed as open.
std::string_view shownState(const ViewKind& view, std::string_view state);

// "#12" of an issue, "!12" of a merge request.
std::string itemReference(const ViewKind& view, std::int64_t iid);

}  // namespace mirror
