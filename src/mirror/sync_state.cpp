#include "mirror/sync_state.hpp"

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {

support::Result<SyncState> decodeState(std::string_view text) {
  return support::json::decodeRecord<SyncState>(text);
}

std::string encodeState(const SyncState& state) {
  return support::json::encodeRecord(state);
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
