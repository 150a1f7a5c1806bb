#include "mirror/run/group_changes.hpp"

#include <vector>

#include "mirror/run/dest_lock.hpp"
#include "mirror/run/enabled_companions.hpp"
#include "mirror/run/messages.hpp"
#include "mirror/store/companion_window.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/store/sync_state.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;
using support::Timestamp;

// The server does not move an item's updated_at for a comment made within
// a minute of its last update; twice that, to be sure.
constexpr std::int64_t kUpdateMarginSeconds = 120;

// A window the run keeps: its directory and the form its files take.
struct KeptWindow {
  std::string directory;
  bool allFields = false;
};

// Every window a run with `config` keeps besides the state: each
// companion's, and with merge requests their listing's.
std::vector<KeptWindow> keptWindows(const Config& config) {
  std::vector<KeptWindow> windows;
  const auto addCompanions = [&](const Kind& kind) {
    for (const Companion& companion : enabledCompanions(config, kind)) {
      windows.push_back({companionDirectory(kindRoot(config.dest, kind), companion.name),
                         companion.form == Form::Whole});
    }
  };
  if (config.issues) addCompanions(kIssueKind);
  if (config.mergeRequests) {
    windows.push_back({kindRoot(config.dest, kMergeRequestKind), config.allFields});
    addCompanions(kMergeRequestKind);
  }
  return windows;
}

bool keepsUp(const KeptWindow& kept, Timestamp lastSync) {
  auto window = loadWindow(kept.directory);
  return window.ok() && window.value() && window.value()->allFields == kept.allFields &&
         window.value()->lastSync.unixSeconds >= lastSync.unixSeconds;
}

}  // namespace

std::optional<Timestamp> quietSince(const Config& config) {
  if (config.sweep || config.labels) return std::nullopt;
  auto state = loadState(config.dest);
  if (!state.ok() || state.value().lastSync.isZero()) return std::nullopt;
  if (!mirrorsSameProject(state.value(), config.project, config.gitLabURL) ||
      state.value().allFields != config.allFields) {
    return std::nullopt;
  }
  for (const KeptWindow& kept : keptWindows(config)) {
    if (!keepsUp(kept, state.value().lastSync)) return std::nullopt;
  }
  return state.value().lastSync;
}

Result<std::optional<std::set<std::int64_t>>> changedProjects(
    const gitlab::GitLabClient& client, const Config& config, Timestamp since,
    const gitlab::FetchObserver& observer) {
  Timestamp from = since;
  from.unixSeconds -= kUpdateMarginSeconds;
  std::vector<const gitlab::ItemList*> lists{&gitlab::kIssueList};
  if (config.mergeRequests) lists.push_back(&gitlab::kMergeRequestList);
  std::set<std::int64_t> changed;
  for (const gitlab::ItemList* list : lists) {
    auto named = client.fetchGroupChanges(config.group, *list, from, observer);
    if (!named.ok()) {
      const long status = named.error().status();
      if (status == 403 || status == 404) return std::optional<std::set<std::int64_t>>();
      return named.error().wrap(messages::listingGroupChanges(config.group));
    }
    changed.merge(named.value());
  }
  return std::optional(std::move(changed));
}

Status markUnchanged(const Config& config, Timestamp start) {
  const auto lock = lockDest(config.dest);
  if (!lock.ok()) return lock.error();
  for (const KeptWindow& kept : keptWindows(config)) {
    auto window = loadWindow(kept.directory);
    if (!window.ok()) return window.error().wrap(messages::kMovingWindowOn);
    CompanionWindow moved = window.value().value_or(CompanionWindow{});
    moved.lastSync = start;
    if (Status saved = saveWindow(kept.directory, moved); !saved.ok()) {
      return saved.error().wrap(messages::kMovingWindowOn);
    }
  }
  auto state = loadState(config.dest);
  if (!state.ok()) return state.error().wrap(messages::kLoadingState);
  state.value().lastSync = start;
  if (Status saved = saveState(config.dest, state.value()); !saved.ok()) {
    return saved.error().wrap(messages::kSavingState);
  }
  return {};
}

}  // namespace mirror
