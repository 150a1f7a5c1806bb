#include "mirror/view/view_kind.hpp"

#include "mirror/store/reader.hpp"

namespace mirror {
namespace {

constexpr std::string_view kLockedState = "locked";

support::Result<ShownItem> shownIssue(support::Result<gitlab::Issue> issue) {
  if (!issue.ok()) return issue.error();
  return ShownItem{.shared = std::move(issue).value()};
}

support::Result<ShownItem> readShownIssue(const std::string& path) {
  return shownIssue(readIssue(path));
}

support::Result<ShownItem> decodeShownIssue(const std::string& text, const std::string& path) {
  return shownIssue(decodeIssue(text, path));
}

support::Result<ShownItem> shownMergeRequest(support::Result<gitlab::MergeRequest> read) {
  if (!read.ok()) return read.error();
  gitlab::MergeRequest& request = read.value();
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

support::Result<ShownItem> readShownMergeRequest(const std::string& path) {
  return shownMergeRequest(readMergeRequest(path));
}

support::Result<ShownItem> decodeShownMergeRequest(const std::string& text,
                                                   const std::string& path) {
  return shownMergeRequest(decodeMergeRequest(text, path));
}

}  // namespace

const ViewKind kIssueView{.kind = kIssueKind,
                          .heading = "Issues",
                          .reference = "#",
                          .read = readShownIssue,
                          .decode = decodeShownIssue};
const ViewKind kMergeRequestView{.kind = kMergeRequestKind,
                                 .heading = "Merge requests",
                                 .reference = "!",
                                 .read = readShownMergeRequest,
                                 .decode = decodeShownMergeRequest};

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
