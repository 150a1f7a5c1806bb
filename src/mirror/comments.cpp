#include "mirror/comments.hpp"

#include "gitlab/discussion_json.hpp"

namespace mirror {
namespace {

std::size_t countNotes(const std::vector<gitlab::Discussion>& discussions) {
  std::size_t notes = 0;
  for (const gitlab::Discussion& discussion : discussions) notes += discussion.notes.size();
  return notes;
}

support::Result<CompanionContent> fetchComments(const gitlab::GitLabClient& client,
                                                gitlab::Connection& connection, std::int64_t iid,
                                                const gitlab::FetchObserver& observer) {
  auto discussions = client.fetchDiscussions(connection, iid, observer);
  if (!discussions.ok()) return discussions.error();
  return CompanionContent{gitlab::encodeDiscussions(discussions.value()),
                          countNotes(discussions.value())};
}

}  // namespace

const Companion& commentsCompanion() {
  static const Companion companion{.name = "comments", .fetch = fetchComments};
  return companion;
}

}  // namespace mirror
