#include "mirror/restore/issue_restore.hpp"

#include <map>
#include <utility>
#include <vector>

#include "gitlab/target_objects.hpp"
#include "mirror/restore/messages.hpp"
#include "mirror/restore/texts.hpp"
#include "mirror/restore/uploads_restore.hpp"
#include "mirror/restore/vocabulary_restore.hpp"
#include "mirror/store/catalogue.hpp"
#include "support/console.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;

using Moves = std::vector<std::pair<std::string, std::string>>;

void member(support::JsonWriter& writer, std::string_view key, std::string_view value) {
  writer.key(key);
  writer.string(value);
}

// The body of the issue's creation: what POST /issues takes.
std::string issueBody(const RestoreContext& context, const gitlab::Issue& issue,
                      const IssueSettings& settings, const Moves& moves) {
  std::string body;
  support::JsonWriter writer(body);
  writer.beginObject();
  writer.key("iid");
  writer.integer(issue.iid);
  member(writer, "title", issue.title);
  member(writer, "description",
         restoredText(issue.author, issue.createdAt, issue.description, moves));
  member(writer, "created_at", support::formatTimestamp(issue.createdAt));
  member(writer, "labels",
         labelsOnTarget(context, issue.labels.value_or(std::vector<std::string>{})));
  if (issue.milestone && context.milestones.contains(issue.milestone->title)) {
    writer.key("milestone_id");
    writer.integer(context.milestones.at(issue.milestone->title));
  }
  writer.key("assignee_ids");
  writer.beginArray();
  for (const gitlab::UserRef& user : issue.assignees.value_or(std::vector<gitlab::UserRef>{})) {
    const auto found = context.users.find(user.username);
    if (found != context.users.end() && found->second) writer.integer(*found->second);
  }
  writer.endArray();
  if (settings.confidential) {
    writer.key("confidential");
    writer.boolean(*settings.confidential);
  }
  if (settings.dueDate) member(writer, "due_date", *settings.dueDate);
  if (settings.weight) {
    writer.key("weight");
    writer.integer(*settings.weight);
  }
  if (settings.issueType) member(writer, "issue_type", *settings.issueType);
  writer.endObject();
  return body;
}

// The issue as the target holds it, none where it has none.
Result<std::optional<std::string>> lookForIssue(const RestoreContext& context, std::int64_t iid) {
  auto text = context.read("/issues/" + std::to_string(iid), messages::restoringIssue(iid));
  if (text.ok()) return std::optional<std::string>(std::move(text).value());
  // Only a 404 means that the issue is not there. Any other failure must stay an error: taken for
  // absence, it would let context.write send the creation again.
  if (text.error().status() == 404) return std::optional<std::string>();
  return text.error();
}

// Warns of each assignee of `issue` that the target has no user for.
void warnOfMissingAssignees(const RestoreContext& context, const gitlab::Issue& issue) {
  for (const gitlab::UserRef& user : issue.assignees.value_or(std::vector<gitlab::UserRef>{})) {
    const auto found = context.users.find(user.username);
    if (found == context.users.end() || !found->second) {
      support::printWarning(messages::userNotFound(user.username, issue.iid));
    }
  }
}

Status createIssue(RestoreContext& context, const gitlab::Issue& issue,
                   const IssueSettings& settings, const Moves& moves,
                   const std::set<std::int64_t>& onTarget) {
  if (context.journal.done({.step = "issue", .iid = issue.iid})) return {};
  // An issue in onTarget is only recorded, without a request or a comparison of its content. For
  // the others the warnings also appear in a dry run, since it is context.write that holds the
  // request back.
  if (!onTarget.contains(issue.iid)) {
    warnOfMissingAssignees(context, issue);
    auto made = context.write(
        {.step = "issue", .iid = issue.iid},
        {"POST", "/issues", "application/json", issueBody(context, issue, settings, moves),
         messages::restoringIssue(issue.iid)},
        [&] { return lookForIssue(context, issue.iid); });
    if (!made.ok()) return made.error();
  }
  return context.journal.record({.step = "issue", .iid = issue.iid});
}

// The target's threads of issue `iid`, for a look.
Result<std::vector<gitlab::Discussion>> targetThreads(const RestoreContext& context,
                                                      std::int64_t iid) {
  return context.client.fetchDiscussions(context.connection, gitlab::kIssueList, iid,
                                         context.observer);
}

// The body is built from the same restoredText arguments as the text that the looks in startThread
// and postReply compare with. If the two came to differ, a note already posted would not be found
// and would be posted twice.
std::string noteBody(const gitlab::Note& note, const Moves& moves) {
  std::string body;
  support::JsonWriter writer(body);
  writer.beginObject();
  member(writer, "body", restoredText(note.author, note.createdAt, note.body, moves));
  member(writer, "created_at", support::formatTimestamp(note.createdAt));
  if (note.internal.value_or(false)) {
    writer.key("internal");
    writer.boolean(true);
  }
  writer.endObject();
  return body;
}

// A comment as the target shows it, and how many equal ones (same author,
// minute and text) come before it where it goes: the mirror's earlier
// ones, made in order, so that its look passes over as many.
struct Wanted {
  std::string text;
  std::size_t equalBefore = 0;
};

// Posts the first note of thread `place`; returns its thread's id.
Result<std::string> startThread(RestoreContext& context, std::int64_t iid, std::int64_t place,
                                const gitlab::Discussion& thread, const gitlab::Note& first,
                                const Wanted& wanted, const Moves& moves) {
  RestoreStep done;
  if (context.journal.done({.step = "thread", .iid = iid, .number = place}, &done)) return done.id;
  const auto look = [&]() -> Result<std::optional<std::string>> {
    auto threads = targetThreads(context, iid);
    if (!threads.ok()) return threads.error();
    std::size_t equal = 0;
    for (const gitlab::Discussion& held : threads.value()) {
      if (held.notes.empty() || held.notes.front().body != wanted.text) continue;
      if (equal++ == wanted.equalBefore) {
        return std::optional<std::string>(
            support::json::encodeRecord(gitlab::CreatedDiscussion{held.id}));
      }
    }
    return std::optional<std::string>();
  };
  const std::string path =
      "/issues/" + std::to_string(iid) + (thread.individualNote ? "/notes" : "/discussions");
  auto made = context.write(
      {.step = "thread", .iid = iid, .number = place},
      {"POST", path, "application/json", noteBody(first, moves), messages::restoringIssue(iid)},
      look);
  if (!made.ok()) return made.error();
  std::string id;
  if (!thread.individualNote && !context.dryRun) {
    auto created = decodeAnswer<gitlab::CreatedDiscussion>(made.value());
    if (!created.ok()) return created.error();
    id = created.value().id;
  }
  if (Status kept =
          context.journal.record({.step = "thread", .iid = iid, .number = place, .id = id});
      !kept.ok()) {
    return kept.error();
  }
  return id;
}

Status postReply(RestoreContext& context, const RestoreStep& step, const std::string& threadId,
                 const gitlab::Note& note, const Wanted& wanted, const Moves& moves) {
  if (context.journal.done(step)) return {};
  const auto look = [&]() -> Result<std::optional<std::string>> {
    auto threads = targetThreads(context, step.iid);
    if (!threads.ok()) return threads.error();
    for (const gitlab::Discussion& held : threads.value()) {
      if (held.id != threadId) continue;
      std::size_t equal = 0;
      for (const gitlab::Note& posted : held.notes) {
        if (posted.body == wanted.text && equal++ == wanted.equalBefore) {
          return std::optional<std::string>("{}");
        }
      }
    }
    return std::optional<std::string>();
  };
  auto made = context.write(
      step,
      {"POST", "/issues/" + std::to_string(step.iid) + "/discussions/" + threadId + "/notes",
       "application/json", noteBody(note, moves), messages::restoringIssue(step.iid)},
      look);
  if (!made.ok()) return made.error();
  return context.journal.record(step);
}

// The restored texts of `notes`, each with the count of equal ones before it.
std::vector<Wanted> wantedOf(const std::vector<const gitlab::Note*>& notes, const Moves& moves) {
  std::vector<Wanted> wanted;
  std::map<std::string, std::size_t> seen;
  for (const gitlab::Note* note : notes) {
    std::string text = restoredText(note->author, note->createdAt, note->body, moves);
    const std::size_t before = seen[text]++;
    wanted.push_back({std::move(text), before});
  }
  return wanted;
}

Status restoreComments(RestoreContext& context, std::int64_t iid,
                       const std::vector<gitlab::Discussion>& discussions, const Moves& moves) {
  std::map<std::string, std::size_t> firstsSeen;
  std::int64_t place = 0;
  for (const gitlab::Discussion& thread : discussions) {
    std::vector<const gitlab::Note*> written;
    for (const gitlab::Note& note : thread.notes) {
      if (note.system) {
        ++context.counts.systemNotes;
      } else {
        written.push_back(&note);
      }
    }
    if (written.empty()) continue;
    const std::vector<Wanted> wanted = wantedOf(written, moves);
    const Wanted first{wanted.front().text, firstsSeen[wanted.front().text]++};
    auto id = startThread(context, iid, place, thread, *written.front(), first, moves);
    if (!id.ok()) return id.error();
    for (std::size_t i = 1; i < written.size(); ++i) {
      const RestoreStep step{
          .step = "reply", .iid = iid, .number = place, .note = static_cast<std::int64_t>(i)};
      Status replied = postReply(context, step, id.value(), *written[i], wanted[i], moves);
      if (!replied.ok()) return replied;
    }
    context.counts.comments += written.size();
    ++place;
  }
  return {};
}

// A PUT of the issue with `member` set to `value` (JSON text), once.
Status updateIssue(RestoreContext& context, std::int64_t iid, const std::string& step,
                   std::string_view key, std::string_view value) {
  if (context.journal.done({.step = step, .iid = iid})) return {};
  // `value` goes in as raw JSON, so a string must bring its own quotes: "close" with its quotes
  // gives {"state_event": "close"}, while true goes in bare.
  std::string body = "{\"";
  body.append(key).append("\": ").append(value).append("}");
  auto made = context.write({.step = step, .iid = iid},
                            {"PUT", "/issues/" + std::to_string(iid), "application/json", body,
                             messages::restoringIssue(iid)},
                            sendAgain);
  if (!made.ok()) return made.error();
  return context.journal.record({.step = step, .iid = iid});
}

Status restoreWhole(RestoreContext& context, std::int64_t iid, const std::string& path,
                    const std::set<std::int64_t>& onTarget) {
  auto item = Catalogue::of(kIssueKind).readItemAt(context.dest, iid, path);
  if (!item.ok()) return item.error();
  const StoredItem& stored = item.value();
  const gitlab::Issue& issue = stored.record;
  auto moves =
      restoreUploads(context, stored.attachments.value_or(std::vector<AttachmentRecord>{}));
  if (!moves.ok()) return moves.error();
  if (Status made = createIssue(context, issue, stored.settings, moves.value(), onTarget);
      !made.ok()) {
    return made;
  }
  if (Status comments = restoreComments(
          context, iid, stored.comments.value_or(std::vector<gitlab::Discussion>{}), moves.value());
      !comments.ok()) {
    return comments;
  }
  if (issue.state != "opened") {
    if (Status closed = updateIssue(context, iid, "closed", "state_event", "\"close\"");
        !closed.ok()) {
      return closed;
    }
  }
  if (stored.settings.discussionLocked.value_or(false)) {
    if (Status locked = updateIssue(context, iid, "locked", "discussion_locked", "true");
        !locked.ok()) {
      return locked;
    }
  }
  if (stored.events) {
    context.counts.events += stored.events->labelEvents.size() +
                             stored.events->milestoneEvents.size() +
                             stored.events->stateEvents.size();
  }
  ++context.counts.issues;
  return {};
}

}  // namespace

Status restoreIssue(RestoreContext& context, std::int64_t iid, const std::string& path,
                    const std::set<std::int64_t>& onTarget) {
  if (Status restored = restoreWhole(context, iid, path, onTarget); !restored.ok()) {
    return restored.error().wrap(messages::restoringIssue(iid));
  }
  return {};
}

}  // namespace mirror
