#include "mirror/view/view_kind.hpp"

#include "mirror/store/reader.hpp"

namespace mirror {
namespace {

constexpr std::string_view kLockedState = "locked";

support::Result<ShownItem> readShownIssue(const std::string& path) {
  auto issue = readIssue(path);
  if (!issue.ok()) return issue.error();
  return shownItemOf(std::move(issue).value());
}

support::Result<ShownItem> readShownMergeRequest(const std::string& path) {
  auto request = readMergeRequest(path);
  if (!request.ok()) return request.error();
  return shownItemOf(std::move(request).value());
}

}  // namespace

ShownItem shownItemOf(gitlab::Issue issue) {
  return ShownItem{.shared = std::move(issue)};
}

ShownItem shownItemOf(gitlab::MergeRequest request) {
  return ShownItem{
      .shared = {.id = request.id,
                 .iid = request.iid,
                 .title = std::move(request.title),
                 .description = std::move(request.description),
                 .state = std::move(request.state),
                 .createdAt = request.createdAt,
                 .updatedAt = request.updatedAt,
                 .closedAt = request.closedAt,
                 .labels = std::move(request.labels),
                 .author = std::move(request.author),
                 .assignees = std::move(request.assignees),
                 .milestone = std::move(request.milestone),
                 .webURL = std::move(request.webURL)},
      .mergeRequest = MergeRequestFacts{.draft = request.draft,
                                        .sourceBranch = std::move(request.sourceBranch),
                                        .targetBranch = std::move(request.targetBranch),
                                        .reviewers = std::move(request.reviewers),
                                        .mergedAt = request.mergedAt,
                                        .mergeUser = std::move(request.mergeUser)}};
}

const ViewKind kIssueView{
    .kind = kIssueKind, .heading = "Issues", .reference = "#", .read = readShownIssue};
const ViewKind kMergeRequestView{.kind = kMergeRequestKind,
                                 .heading = "Merge requests",
                                 .reference = "!",
                                 .read = readShownMergeRequest};

// Compares addresses, not contents: a copy of kMergeRequestKind would get the issue view, as does
// every other kind.
const ViewKind& viewKindOf(const Kind& kind) {
  return &kind == &kMergeRequestKind ? kMergeRequestView : kIssueView;
}

std::string_view shownState(const ViewKind& view, std::string_view state) {
  if (state == kLockedState) return kLockedState;
  return view.kind.directories[directoryOf(view.kind, state)].name;
}

// Built by appending: GCC 12 at -O3 takes `"#" + std::string&&` for an
// overlapping copy (-Wrestrict), a false alarm that -Werror makes fatal.
std::string itemReference(const ViewKind& view, std::int64_t iid) {
  return std::string(view.reference).append(std::to_string(iid));
}

}  // namespace mirror
