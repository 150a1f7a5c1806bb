/*
 * Turns one issue's discussions into the text of its file and tallies their notes, not their
 * threads, as the items.
 */
#include "mirror/comments.hpp"

#include "gitlab/discussion_json.hpp"
#include "mirror/messages.hpp"

namespace mirror {
namespace {

// Two threads holding three notes and one note give 4; an empty list gives 0.
std::size_t countNotes(const std::vector<gitlab::Discussion>& discussions) {
  std::size_t notes = 0;
  for (const gitlab::Discussion& discussion : discussions) notes += discussion.notes.size();
  return notes;
}

support::Result<CompanionContent> fetchComments(const IssueWork& work) {
  auto discussions = work.client.fetchDiscussions(work.connection, work.iid, work.observer);
  if (!discussions.ok()) return failedFetch(kCommentsName, work.iid, discussions.error());
  return CompanionContent{gitlab::encodeDiscussions(discussions.value()),
                          {.items = countNotes(discussions.value())}};
}

}  // namespace

Companion commentsCompanion() {
  return {.name = kCommentsName, .fetch = fetchComments, .synced = messages::syncedOf};
}

}  // namespace mirror
