/*
 * Fetches an item's discussions in one of two forms and encodes them with a count of their notes.
 * The form picks the fetch function, and both functions pass their result to one template, which
 * handles failure, counting and encoding alike.
 */
#include "mirror/companions/comments.hpp"

#include "gitlab/discussion_json.hpp"
#include "mirror/companions/messages.hpp"

namespace mirror {
namespace {

// This overload and the next let contentOf count notes without knowing which form it holds.
std::size_t notesOf(const gitlab::Discussion& discussion) {
  return discussion.notes.size();
}
std::size_t notesOf(const support::json::Whole<gitlab::Discussion>& discussion) {
  return discussion.record.notes.size();
}

template <typename T>
support::Result<CompanionContent> contentOf(const IssueWork& work,
                                            const support::Result<std::vector<T>>& discussions) {
  // Must come before value() is used; a 404 leaves here as content marked gone.
  if (!discussions.ok()) return failedFetch(kCommentsName, work, discussions.error());
  std::size_t notes = 0;
  for (const T& discussion : discussions.value()) notes += notesOf(discussion);
  return CompanionContent{gitlab::encodeDiscussions(discussions.value()), {.items = notes}};
}

support::Result<CompanionContent> fetchComments(const IssueWork& work) {
  return contentOf(
      work, work.client.fetchDiscussions(work.connection, work.kind.list, work.iid, work.observer));
}

support::Result<CompanionContent> fetchWholeComments(const IssueWork& work) {
  return contentOf(work, work.client.fetchWholeDiscussions(work.connection, work.kind.list,
                                                           work.iid, work.observer));
}

}  // namespace

Companion commentsCompanion(Form form) {
  // The form is recorded beside the function it selects, so the two must agree.
  return {.name = kCommentsName,
          .fetch = form == Form::Whole ? fetchWholeComments : fetchComments,
          .synced = messages::syncedOf,
          .form = form};
}

}  // namespace mirror
