#include "mirror/run/merge_requests.hpp"

#include "mirror/run/enabled_companions.hpp"
#include "mirror/run/messages.hpp"
#include "mirror/store/companion_window.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"

namespace mirror {

support::Result<MergeRequestPass> syncMergeRequests(const gitlab::GitLabClient& client,
                                                    const Config& config, support::Timestamp start,
                                                    RunChanges& changes) {
  const Kind& kind = kMergeRequestKind;
  const std::string root = kindRoot(config.dest, kind);
  removeLeftovers(root);
  auto window = loadWindow(root);
  if (!window.ok()) return window.error().wrap(messages::kLoadingMergeRequestWindow);
  KindStart from;
  if (config.sweep) from.sweepStart = start;
  if (window.value() && window.value()->allFields == config.allFields) {
    from.updatedAfter = window.value()->lastSync;
  }
  auto synced = syncKind(client, config, kind, from, changes);
  if (!synced.ok()) return synced.error();
  MergeRequestPass pass{std::move(synced).value(), enabledCompanions(config, kind), {}};
  auto companions = runCompanions(client, config.dest, kind, pass.enabled, pass.synced.items, start,
                                  changes, rewriteOf(config));
  if (!companions.ok()) return companions.error();
  pass.companions = std::move(companions).value();
  return pass;
}

support::Status saveMergeRequestWindows(const Config& config, const MergeRequestPass& pass,
                                        support::Timestamp start) {
  // The companions go first: if one fails, the merge requests' own window stays where it was.
  if (support::Status kept = saveWindows(config.dest, pass.companions); !kept.ok()) return kept;
  const CompanionWindow window{start, {}, config.allFields};
  if (support::Status saved = saveWindow(kindRoot(config.dest, kMergeRequestKind), window);
      !saved.ok()) {
    return saved.error().wrap(messages::kSavingMergeRequestWindow);
  }
  return {};
}

}  // namespace mirror
