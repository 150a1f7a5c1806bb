#include "mirror/sync_state.hpp"

#include <array>

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json_targets.hpp"
#include "support/json_writer.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

constexpr std::array<std::string_view, 4> kStateNames = {"last_sync", "project", "gitlab_url",
                                                         "issue_count"};

class SyncStateTarget final : public support::json::RecordTarget {
 public:
  explicit SyncStateTarget(SyncState& state) : RecordTarget(kStateNames), state_(state) {}

 private:
  support::json::ValueTarget* field(std::size_t index) override {
    switch (index) {
      case 0: return &scalars_.timestamp.bind(state_.LastSync);
      case 1: return &scalars_.text.bind(state_.Project);
      case 2: return &scalars_.text.bind(state_.GitLabURL);
      default: return &scalars_.integer.bind(state_.IssueCount);
    }
  }
  SyncState& state_;
  support::json::ScalarTargets scalars_;
};

}  // namespace

support::Result<SyncState> decodeState(std::string_view text) {
  SyncState state;
  SyncStateTarget target(state);
  if (support::Status read = support::json::readJson(text, target); !read.ok()) {
    return read.error();
  }
  return state;
}

std::string encodeState(const SyncState& state) {
  std::string text;
  support::JsonWriter writer(text);
  writer.beginObject();
  writer.key(kStateNames[0]);
  writer.timestamp(state.LastSync);
  writer.key(kStateNames[1]);
  writer.string(state.Project);
  writer.key(kStateNames[2]);
  writer.string(state.GitLabURL);
  writer.key(kStateNames[3]);
  writer.integer(state.IssueCount);
  writer.endObject();
  return text;
}

support::Result<SyncState> loadState(const std::string& dest) {
  auto text = support::readFile(support::joinPath(dest, kStateFileName));
  if (!text.ok()) return text.error();
  return decodeState(text.value());
}

support::Status saveState(const std::string& dest, const SyncState& state) {
  return support::writeFileAtomically(support::joinPath(dest, kStateFileName), encodeState(state),
                                      support::Durability::Durable);
}

}  // namespace mirror
