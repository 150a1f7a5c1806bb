/*
 * Builds the HTML page of one issue from JSON files on disk. renderIssuePage decodes the issue,
 * which must be there, and its comments, events and attachment records, which may be missing.
 * Threads and events each become an Entry of finished HTML with its time, and one sort merges them
 * into the timeline. The attachment records serve twice: linksOf resolves upload links in the
 * Markdown with them, and attachmentsHtml lists them at the end. Since the helpers return finished
 * HTML, plain text has to be escaped where it is put in, not later.
 */
#include "mirror/issue_page.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "mirror/attachment_record.hpp"
#include "mirror/attachments.hpp"
#include "mirror/comments.hpp"
#include "mirror/events.hpp"
#include "mirror/layout.hpp"
#include "mirror/markdown.hpp"
#include "mirror/view_page.hpp"
#include "support/files.hpp"
#include "support/html.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using gitlab::MilestoneRef;
using gitlab::UserRef;
using support::Result;
using support::Timestamp;

// What the page shows of each kind of event: who, when, and what changed.
struct LabelRef {
  std::string name;
};
// user and label may be empty; the page then says "someone" and "a deleted label" instead of
// dropping the event.
struct LabelEvent {
  Timestamp createdAt;
  std::optional<UserRef> user;
  std::optional<LabelRef> label;
  std::string action;
};
struct MilestoneEvent {
  Timestamp createdAt;
  std::optional<UserRef> user;
  std::optional<MilestoneRef> milestone;
  std::string action;
};
struct StateEvent {
  Timestamp createdAt;
  std::optional<UserRef> user;
  std::string state;
};
struct IssueEvents {
  std::vector<LabelEvent> labelEvents;
  std::vector<MilestoneEvent> milestoneEvents;
  std::vector<StateEvent> stateEvents;
};

// The Type<...> argument carries no data here; it picks the overload, so each struct has its own
// field table.
constexpr auto jsonFields(support::json::Type<LabelRef>) {
  return std::tuple{support::json::field("name", &LabelRef::name)};
}
constexpr auto jsonFields(support::json::Type<LabelEvent>) {
  using support::json::field;
  return std::tuple{field("created_at", &LabelEvent::createdAt), field("user", &LabelEvent::user),
                    field("label", &LabelEvent::label), field("action", &LabelEvent::action)};
}
constexpr auto jsonFields(support::json::Type<MilestoneEvent>) {
  using support::json::field;
  return std::tuple{
      field("created_at", &MilestoneEvent::createdAt), field("user", &MilestoneEvent::user),
      field("milestone", &MilestoneEvent::milestone), field("action", &MilestoneEvent::action)};
}
constexpr auto jsonFields(support::json::Type<StateEvent>) {
  using support::json::field;
  return std::tuple{field("created_at", &StateEvent::createdAt), field("user", &StateEvent::user),
                    field("state", &StateEvent::state)};
}
// These member names must match the ones kEventLists in events.cpp writes, as that is where the
// file's lists get their names.
constexpr auto jsonFields(support::json::Type<IssueEvents>) {
  using support::json::field;
  return std::tuple{field("label_events", &IssueEvents::labelEvents),
                    field("milestone_events", &IssueEvents::milestoneEvents),
                    field("state_events", &IssueEvents::stateEvents)};
}

// Reads the files of the pages a thread renders, keeping its memory from one
// file to the next.
support::json::FastReader& quickReader() {
  // One reader per thread needs no lock, but the reference must stay on the thread that asked for
  // it.
  thread_local support::json::FastReader reader;
  return reader;
}

template <typename T>
Result<T> decodeFile(const std::string& path) {
  auto text = support::readFile(path);
  if (!text.ok()) return text.error();
  return support::json::decodeQuickly<T>(quickReader(), text.value());
}

// The decoded content of `path` where `present`; none where it is not, or
// where there is no such file after all.
template <typename T>
Result<std::optional<T>> readOptional(bool present, const std::string& path) {
  // An ok result around an empty optional means "nothing to show", which callers keep apart from
  // an error.
  if (!present) return std::optional<T>();
  auto decoded = decodeFile<T>(path);
  if (decoded.ok()) return std::optional<T>(std::move(decoded).value());
  // The caller's `present` may be out of date by now, so a missing file counts as absent. Other
  // failures, such as broken JSON, still stop the page.
  if (decoded.error().isNotFound()) return std::optional<T>();
  return decoded.error().wrap("reading " + path);
}

// Used for element text and for attribute values alike.
std::string escaped(std::string_view text) {
  std::string out;
  support::appendHtmlEscaped(out, text);
  return out;
}

std::string timeOf(const Timestamp& at) {
  const std::string text = support::formatTimestampSeconds(at);
  return "<time datetime=\"" + text + "\">" + text + "</time>";
}

std::string personOf(const UserRef& user) {
  return "<span class=\"person\">" + escaped(user.name) + " <span class=\"username\">@" +
         escaped(user.username) + "</span></span>";
}

// The result is already HTML, name escaped, so callers insert it unchanged.
std::string actorOf(const std::optional<UserRef>& user) {
  return user ? "<b>" + escaped(user->username) + "</b>" : std::string("<b>someone</b>");
}

// One entry of the timeline: a thread or an event, at its time.
struct Entry {
  Timestamp at;
  std::string html;
};

// Seconds decide first and nanos break ties: (100, 5) comes before (100, 9), which comes before
// (101, 0). Equal times compare false both ways, as the sort requires.
bool earlier(const Entry& a, const Entry& b) {
  return std::tie(a.at.unixSeconds, a.at.nanos) < std::tie(b.at.unixSeconds, b.at.nanos);
}

// internal is optional, and an unset value counts as not internal. The note's body is the one text
// not escaped here: it goes through renderMarkdown.
std::string noteHtml(const gitlab::Note& note, const MarkdownLinks& links) {
  std::string html = "<div class=\"note";
  if (note.system) html.append(" system");
  if (note.internal.value_or(false)) html.append(" internal");
  html.append("\"><div class=\"note-head\">").append(personOf(note.author));
  html.append(" · ").append(timeOf(note.createdAt));
  if (note.internal.value_or(false)) html.append(" <span class=\"badge\">internal</span>");
  html.append("</div><div class=\"markdown\">").append(renderMarkdown(note.body, links));
  return html.append("</div></div>\n");
}

Entry threadEntry(const gitlab::Discussion& discussion, const MarkdownLinks& links) {
  // One note that is both resolvable and resolved marks the whole thread as resolved, even if
  // other notes in it are not.
  const bool resolved =
      std::any_of(discussion.notes.begin(), discussion.notes.end(),
                  [](const gitlab::Note& note) { return note.resolvable && note.resolved; });
  std::string html = "<article class=\"thread";
  if (resolved) html.append(" resolved");
  html.append("\">\n");
  if (resolved) html.append("<div class=\"badge\">resolved thread</div>\n");
  for (const gitlab::Note& note : discussion.notes) html.append(noteHtml(note, links));
  html.append("</article>\n");
  // A thread stands at the time of its first note, so later replies do not move it: one begun at
  // 10:00 and answered at 12:00 comes before an event of 11:00. A thread without notes has no time
  // to take and gets a default Timestamp; calling front() on the empty list would be undefined.
  return {discussion.notes.empty() ? Timestamp{} : discussion.notes.front().createdAt,
          std::move(html)};
}

// `what` is inserted as HTML, so the caller must have escaped any text from the event in it.
Entry eventEntry(const Timestamp& at, const std::optional<UserRef>& user, const std::string& what) {
  return {at,
          "<div class=\"event\">" + actorOf(user) + " " + what + " · " + timeOf(at) + "</div>\n"};
}

void addEvents(const IssueEvents& events, std::vector<Entry>& entries) {
  for (const LabelEvent& event : events.labelEvents) {
    // Any action other than "remove" reads as "added".
    std::string what = event.action == "remove" ? "removed" : "added";
    what.append(" <span class=\"label\">~")
        .append(event.label ? escaped(event.label->name) : "a deleted label")
        .append("</span>");
    entries.push_back(eventEntry(event.createdAt, event.user, what));
  }
  for (const MilestoneEvent& event : events.milestoneEvents) {
    std::string what = event.action == "remove" ? "removed" : "added";
    // The % is literal text before the title, as ~ is before a label's name.
    what.append(" milestone %")
        .append(event.milestone ? escaped(event.milestone->title) : "a milestone");
    entries.push_back(eventEntry(event.createdAt, event.user, what));
  }
  for (const StateEvent& event : events.stateEvents) {
    // The state itself serves as the verb: "closed" by user ann reads "ann closed".
    entries.push_back(eventEntry(event.createdAt, event.user, escaped(event.state)));
  }
}

// The links of the page's texts: kept uploads by their secret, issues by
// their pages.
MarkdownLinks linksOf(const std::vector<AttachmentRecord>& attachments,
                      const std::function<bool(std::int64_t)>& hasPage) {
  // Both lambdas hold references, so the attachments and hasPage passed in must outlive the
  // returned links. The upload lambda has three answers: nothing for a URL that matches no record,
  // an empty UploadCopy for a recorded upload without a stored file, and a path with true for a
  // stored one.
  return {.upload = [&attachments](std::string_view url) -> std::optional<UploadCopy> {
            for (const AttachmentRecord& record : attachments) {
              // The slash after the secret makes it match as a whole path segment: a record with
              // secret "ab" does not match "/uploads/abc/x.png".
              const std::string marker = "/uploads/" + record.secret + "/";
              if (url.find(marker) == std::string_view::npos) continue;
              if (record.status != kStoredStatus || !record.file) return UploadCopy{};
              // The record's file is taken relative to the directory two levels above the page's
              // own, one above the index that the page links as "../index.html".
              std::string path = "../../";
              support::appendURLPathEscaped(path, *record.file);
              return UploadCopy{std::move(path), true};
            }
            return std::nullopt;
          },
          .issuePage = [&hasPage](std::int64_t iid) -> std::optional<std::string> {
            // An issue without a page gives no target, so the text never points at a page that
            // hasPage denies.
            if (!hasPage(iid)) return std::nullopt;
            return issuePageName(iid);
          }};
}

std::string factsHtml(const gitlab::Issue& issue) {
  std::string html =
      "<dl class=\"facts\">\n<dt>Author</dt><dd>" + personOf(issue.author) + "</dd>\n";
  // Assignees may be absent or present but empty; both leave the row out, and so it is with labels
  // below.
  if (issue.assignees && !issue.assignees->empty()) {
    html.append("<dt>Assignees</dt><dd>");
    for (const UserRef& user : *issue.assignees) html.append(personOf(user)).append(" ");
    html.append("</dd>\n");
  }
  if (issue.milestone) {
    html.append("<dt>Milestone</dt><dd>").append(escaped(issue.milestone->title)).append("</dd>\n");
  }
  if (issue.labels && !issue.labels->empty()) {
    html.append("<dt>Labels</dt><dd>");
    for (const std::string& label : *issue.labels) {
      html.append("<span class=\"label\">").append(escaped(label)).append("</span> ");
    }
    html.append("</dd>\n");
  }
  html.append("<dt>Created</dt><dd>").append(timeOf(issue.createdAt)).append("</dd>\n");
  html.append("<dt>Updated</dt><dd>").append(timeOf(issue.updatedAt)).append("</dd>\n");
  if (issue.closedAt) {
    html.append("<dt>Closed</dt><dd>").append(timeOf(*issue.closedAt)).append("</dd>\n");
  }
  // Escaping keeps the address inside the attribute but says nothing about what kind of URL it is,
  // so this test comes first; a string that fails it gets no row.
  if (support::isWebURL(issue.webURL)) {
    html.append("<dt>On the server</dt><dd><a href=\"")
        .append(escaped(issue.webURL))
        .append("\">")
        .append(escaped(issue.webURL))
        .append("</a></dd>\n");
  }
  return html.append("</dl>\n");
}

std::string attachmentsHtml(const std::vector<AttachmentRecord>& attachments) {
  // Without records the whole section is left out, heading included.
  if (attachments.empty()) return {};
  std::string html = "<section class=\"attachments\">\n<h2>Attached files</h2>\n<ul>\n";
  for (const AttachmentRecord& record : attachments) {
    html.append("<li>");
    // The same condition as in linksOf, so the list and the Markdown links agree on which uploads
    // have a copy. The others are listed by name without a link.
    if (record.status == kStoredStatus && record.file) {
      std::string path = "../../";
      support::appendURLPathEscaped(path, *record.file);
      html.append("<a href=\"").append(escaped(path)).append("\">");
      html.append(escaped(record.filename)).append("</a>");
    } else {
      html.append(escaped(record.filename)).append(" <span class=\"badge\">unavailable</span>");
    }
    html.append("</li>\n");
  }
  return html.append("</ul>\n</section>\n");
}

// A companion file bears the same name as the issue's file, in the companion's own directory:
// 12.json for issue 12.
std::string companionFile(const std::string& dest, std::string_view name, std::int64_t iid) {
  return support::joinPath(companionDirectory(dest, name), issueFileName(iid));
}

}  // namespace

Result<std::string> renderIssuePage(const std::string& dest, std::int64_t iid,
                                    const PageSources& sources,
                                    const std::function<bool(std::int64_t)>& hasPage) {
  // The issue goes through decodeFile rather than readOptional: without it there is no page, so a
  // missing file is an error here.
  auto issue = decodeFile<gitlab::Issue>(sources.issueFile);
  if (!issue.ok()) return issue.error().wrap("reading " + sources.issueFile);
  auto discussions = readOptional<std::vector<gitlab::Discussion>>(
      sources.comments, companionFile(dest, kCommentsName, iid));
  if (!discussions.ok()) return discussions.error();
  // Has to come before the threads are rendered, since noteHtml reads each note's internal flag.
  if (discussions.value()) gitlab::settleInternal(*discussions.value());
  auto events = readOptional<IssueEvents>(sources.events, companionFile(dest, kEventsName, iid));
  if (!events.ok()) return events.error();
  auto attachments = readOptional<std::vector<AttachmentRecord>>(
      sources.attachments, companionFile(dest, kAttachmentsName, iid));
  if (!attachments.ok()) return attachments.error();
  // links refers to this vector, so it must live, unchanged, until the last Markdown text is
  // rendered.
  const std::vector<AttachmentRecord> kept =
      attachments.value().value_or(std::vector<AttachmentRecord>{});
  const MarkdownLinks links = linksOf(kept, hasPage);

  std::vector<Entry> timeline;
  // value_or returns a copy that lives as long as the loop; the entries own their HTML and need
  // nothing from it afterwards.
  for (const gitlab::Discussion& discussion :
       discussions.value().value_or(std::vector<gitlab::Discussion>{})) {
    timeline.push_back(threadEntry(discussion, links));
  }
  if (events.value()) addEvents(*events.value(), timeline);
  // A stable sort keeps entries of equal time in the order they were added: threads first, then
  // label, milestone and state events. An unstable one could change the page from one run to the
  // next.
  std::stable_sort(timeline.begin(), timeline.end(), earlier);

  const gitlab::Issue& shown = issue.value();
  // Uses the rule that files the issue, so any state other than "opened" shows as Closed.
  const bool open = isFiledAsOpen(shown.state);
  std::string body = "<header class=\"bar\"><a href=\"../index.html\">All issues</a></header>\n";
  body.append("<main>\n<h1>").append(escaped(shown.title));
  body.append(" <span class=\"number\">#")
      .append(std::to_string(shown.iid))
      .append("</span></h1>\n");
  body.append("<p><span class=\"state ").append(open ? "open" : "closed").append("\">");
  body.append(open ? "Open" : "Closed").append("</span></p>\n");
  body.append(factsHtml(shown));
  body.append("<section class=\"description markdown\">\n")
      .append(renderMarkdown(shown.description, links))
      .append("</section>\n");
  // An issue without threads and events gets no empty Activity section.
  if (!timeline.empty()) {
    body.append("<section class=\"timeline\">\n<h2>Activity</h2>\n");
    for (const Entry& entry : timeline) body.append(entry.html);
    body.append("</section>\n");
  }
  body.append(attachmentsHtml(kept)).append("</main>\n");
  return viewPage(
      {.title = "#" + std::to_string(shown.iid) + " " + shown.title, .root = "../", .body = body});
}

}  // namespace mirror
