/*
 * Loads and saves the sync state as JSON and decides whether a stored state belongs to the project
 * and instance of the present run. Both URLs are brought to one comparable form first, so
 * differences in spelling alone do not count.
 */
#include "mirror/store/sync_state.hpp"

#include <algorithm>

#include "mirror/store/layout.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/strings.hpp"
#include "support/url.hpp"

namespace mirror {
namespace {

// `url` without its user part and trailing "/"s, scheme and host in lower
// case: the forms in which one instance may be configured.
std::string comparableURL(std::string_view configured) {
  const std::string url = support::withoutUserInfo(configured);
  // For an empty or all-slash text the search gives npos, and adding 1 wraps to 0, leaving an
  // empty result.
  const std::size_t end = url.find_last_not_of('/') + 1;
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return url.substr(0, end);
  // Without a path the search gives npos and `end` is taken; the minimum also keeps end - hostEnd
  // from wrapping. With scheme HTTPS, host Host and path /Git/, hostEnd is 12 and `end` 16: the
  // path keeps its case and loses its last slash.
  const std::size_t hostEnd = std::min(url.find_first_of("/?#", schemeEnd + 3), end);
  return support::lowerAscii(url.substr(0, hostEnd)) + url.substr(hostEnd, end - hostEnd);
}

}  // namespace

bool mirrorsSameProject(const SyncState& state, std::string_view project,
                        std::string_view gitLabURL) {
  const bool sameProject =
      state.project.empty() || support::equalsIgnoringAsciiCase(state.project, project);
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
  auto text = support::readFile(statePath(dest));
  if (!text.ok()) return text.error();
  return decodeState(text.value());
}

support::Status saveState(const std::string& dest, const SyncState& state) {
  return support::writeFileAtomically(statePath(dest), encodeState(state),
                                      support::Durability::Durable);
}

}  // namespace mirror
