/*
 * Keeps the record of the last sync in one file under the destination and decides whether such a
 * record belongs to the configured project and instance. Loading and saving go through the JSON
 * codec pair here.
 */
#include "mirror/sync_state.hpp"

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

#include <algorithm>

namespace mirror {
namespace {

// `url` without one trailing "/", its scheme and host in lower case.
std::string comparableURL(std::string_view url) {
  if (url.ends_with('/')) url.remove_suffix(1);
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  // A URL without a path gives npos here; the clamp to the size keeps the last substr from
  // throwing and makes the path part empty.
  const std::size_t authorityEnd = std::min(url.find('/', schemeEnd + 3), url.size());
  // The search stops at the path, so an @ in the path is not taken for the end of the user part,
  // which keeps its case.
  const std::size_t userEnd = url.substr(0, authorityEnd).rfind('@');
  const std::size_t hostStart = userEnd == std::string_view::npos ? schemeEnd + 3 : userEnd + 1;
  return support::lowerAscii(url.substr(0, schemeEnd)) +
         std::string(url.substr(schemeEnd, hostStart - schemeEnd)) +
         support::lowerAscii(url.substr(hostStart, authorityEnd - hostStart)) +
         std::string(url.substr(authorityEnd));
}

}  // namespace

bool mirrorsSameProject(const SyncState& state, std::string_view project,
                        std::string_view gitLabURL) {
  // A field the state left empty matches whatever is configured.
  const bool sameProject = state.project.empty() || state.project == project;
  const bool sameInstance =
      state.gitLabURL.empty() || comparableURL(state.gitLabURL) == comparableURL(gitLabURL);
  return sameProject && sameInstance;
}

support::Result<SyncState> decodeState(std::string_view text) {
  return support::json::decodeRecord<SyncState>(text);
}

std::string encodeState(const SyncState& state) {
  return support::json::encodeRecord(state);
}

support::Result<SyncState> loadState(const std::string& dest) {
  auto text = support::readFile(support::joinPath(dest, kStateFileName));
  // Passed on unwrapped, because loadSyncStart tests isNotFound to choose a full sync.
  if (!text.ok()) return text.error();
  return decodeState(text.value());
}

support::Status saveState(const std::string& dest, const SyncState& state) {
  return support::writeFileAtomically(support::joinPath(dest, kStateFileName), encodeState(state),
                                      support::Durability::Durable);
}

}  // namespace mirror
