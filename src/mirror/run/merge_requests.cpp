#include "mirror/run/merge_requests.hpp"

#include "mirror/companions/approvals.hpp"
#include "mirror/companions/attachments.hpp"
#include "mirror/companions/comments.hpp"
#include "mirror/companions/events.hpp"
#include "mirror/run/messages.hpp"
#include "mirror/store/companion_window.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"

namespace mirror {
namespace {

// The companions of merge requests, in the order of their lines.
std::vector<Companion> mergeRequestCompanions(const Config& config) {
  std::vector<Companion> companions;
  if (config.comments) {
    companions.push_back(commentsCompanion(config.allFields ? Form::Whole : Form::Trimmed));
  }
  if (config.events) companions.push_back(eventsCompanion());
  if (config.attachments) {
    companions.push_back(
        attachmentsCompanion({.dest = config.dest, .withComments = config.comments}));
  }
  companions.push_back(approvalsCompanion());
  return companions;
}

}  // namespace

support::Result<MergeRequestPass> syncMergeRequests(const gitlab::GitLabClient& client,
                                                    const Config& config,
                                                    support::Timestamp start) {
  const Kind& kind = kMergeRequestKind;
  const std::string root = kindRoot(config.dest, kind);
  removeLeftovers(root);
  auto window = loadWindow(root);
  if (!window.ok()) return window.error().wrap(messages::kLoadingMergeRequestWindow);
  KindStart from;
  if (window.value() && window.value()->allFields == config.allFields) {
    from.updatedAfter = window.value()->lastSync;
  }
  auto synced = syncKind(client, config, kind, from);
  if (!synced.ok()) return synced.error();
  MergeRequestPass pass{std::move(synced).value(), mergeRequestCompanions(config), {}};
  auto companions =
      runCompanions(client, config.dest, kind, pass.enabled, pass.synced.items, start);
  if (!companions.ok()) return companions.error();
  pass.companions = std::move(companions).value();
  return pass;
}

support::Status saveMergeRequestWindows(const Config& config, const MergeRequestPass& pass,
                                        support::Timestamp start) {
  if (support::Status kept = saveWindows(config.dest, pass.companions); !kept.ok()) return kept;
  const CompanionWindow window{start, {}, config.allFields};
  if (support::Status saved = saveWindow(kindRoot(config.dest, kMergeRequestKind), window);
      !saved.ok()) {
    return saved.error().wrap(messages::kSavingMergeRequestWindow);
  }
  return {};
}

}  // namespace mirror
