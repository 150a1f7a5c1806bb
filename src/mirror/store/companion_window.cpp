/*
 * Keeps a directory's window as one JSON record, and tells a file that is not there yet from one
 * that cannot be read or decoded.
 */
#include "mirror/store/companion_window.hpp"

#include "mirror/store/layout.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"

namespace mirror {

support::Result<std::optional<CompanionWindow>> loadWindow(const std::string& directory) {
  auto text = support::readFile(windowPath(directory));
  if (!text.ok()) {
    // An empty optional is a success; syncMergeRequests answers it with a full listing.
    if (text.error().isNotFound()) return std::optional<CompanionWindow>();
    return text.error();
  }
  auto window = support::json::decodeRecord<CompanionWindow>(text.value());
  if (!window.ok()) return window.error();
  return std::optional<CompanionWindow>(std::move(window).value());
}

support::Status saveWindow(const std::string& directory, const CompanionWindow& window) {
  // Replaced atomically, so an interrupted write does not leave half a window.
  return support::writeFileAtomically(windowPath(directory), support::json::encodeRecord(window),
                                      support::Durability::Durable);
}

}  // namespace mirror
