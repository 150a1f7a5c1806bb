#include "mirror/run/labels.hpp"

#include "gitlab/retry_warnings.hpp"
#include "mirror/run/messages.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json/record.hpp"
#include "support/json/value.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;

std::string encodeList(const std::vector<support::json::JsonValue>& list) {
  std::string text;
  support::JsonWriter writer(text);
  support::json::writeValue(writer, list);
  return text;
}

// Writes `content` to `path` unless the file already holds exactly it.
Status writeIfChanged(const std::string& path, const std::string& content) {
  // A file that is missing or cannot be read counts as different and is written. The comparison is
  // byte for byte, so it relies on encodeList giving the same text for the same list.
  if (auto old = support::readFile(path); old.ok() && old.value() == content) return {};
  if (Status written = support::writeFileAtomically(path, content); !written.ok()) {
    return written.error().wrap(messages::writingPath(path));
  }
  return {};
}

// Every object of the project's list `resource` into `path`; how many.
Result<std::size_t> syncList(const gitlab::GitLabClient& client, std::string_view resource,
                             const std::vector<std::pair<std::string_view, std::string>>& query,
                             const std::string& path) {
  const gitlab::FetchObserver observer{.onRetry = gitlab::messages::warnOfRetry};
  auto connection = client.connect();
  if (!connection.ok()) return connection.error().wrap(messages::fetchingList(resource));
  auto list = client.fetchProjectList<support::json::JsonValue>(connection.value(), resource, query,
                                                                observer);
  if (!list.ok()) return list.error().wrap(messages::fetchingList(resource));
  if (Status written = writeIfChanged(path, encodeList(list.value())); !written.ok()) {
    return written.error();
  }
  return list.value().size();
}

}  // namespace

Result<VocabularyCounts> syncVocabulary(const gitlab::GitLabClient& client,
                                        const std::string& dest) {
  // Labels inherited from parent groups are included because issues can carry them too. Counts are
  // left out: they change with the issues and would have the file rewritten although no label
  // changed.
  auto labels =
      syncList(client, "labels", {{"include_ancestor_groups", "true"}, {"with_counts", "false"}},
               labelsPath(dest));
  if (!labels.ok()) return labels.error();
  // The labels file is already written at this point, so a failure here leaves new labels beside
  // the old milestones.
  auto milestones = syncList(client, "milestones", {}, milestonesPath(dest));
  if (!milestones.ok()) return milestones.error();
  return VocabularyCounts{labels.value(), milestones.value()};
}

}  // namespace mirror
