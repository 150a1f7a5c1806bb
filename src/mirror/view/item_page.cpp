#include "mirror/view/item_page.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "mirror/store/attachment_record.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/link_record.hpp"
#include "mirror/store/reader.hpp"
#include "mirror/view/diff_place.hpp"
#include "mirror/view/label_styles.hpp"
#include "mirror/view/markdown.hpp"
#include "mirror/view/view_page.hpp"
#include "support/files.hpp"
#include "support/html.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {

using gitlab::MilestoneRef;
using gitlab::UserRef;
using support::Result;
using support::Timestamp;

// Files a browser opens as a page of their own.
constexpr std::string_view kPageExtensions[] = {"html", "htm", "xhtml", "svg", "xml"};

std::string escaped(std::string_view text) {
  std::string out;
  support::appendHtmlEscaped(out, text);
  return out;
}

void appendPerson(std::string& html, const UserRef& user) {
  html.append("<span class=\"person\">");
  appendIsolatedText(html, user.name);
  html.append(" <span class=\"username\">@");
  appendIsolatedText(html, user.username);
  html.append("</span></span>");
}

// Events can come without a user, and such an entry reads "someone" so that the sentence still has
// a subject.
std::string actorOf(const std::optional<UserRef>& user) {
  return user ? "<b>" + isolatedText(user->username) + "</b>" : std::string("<b>someone</b>");
}

// Escapes the address but not `html`, which must already be markup. An address that is not a web
// URL gives `html` back without a link, so callers need not check first.
std::string linkOrText(const std::string& url, const std::string& html) {
  if (!support::isWebURL(url)) return html;
  return "<a href=\"" + escaped(url) + "\">" + html + "</a>";
}

// What a state event did, and what did it where the server names it: a
// merge request (its page where the view has it), or a commit.
std::string stateChangeOf(const StateEvent& event, const MarkdownLinks& links) {
  std::string what = escaped(event.state);
  if (event.sourceMergeRequest) {
    const MergeRequestRef& request = *event.sourceMergeRequest;
    const std::string reference = itemReference(kMergeRequestView, request.iid);
    const std::optional<std::string> page = links.mergeRequestPage(request.iid);
    what.append(" with merge request ")
        .append(page ? "<a href=\"" + escaped(*page) + "\">" + reference + "</a>"
                     : linkOrText(request.webURL, reference));
  } else if (event.sourceCommit && !event.sourceCommit->empty()) {
    what.append(" with commit <code>")
        .append(escaped(event.sourceCommit->substr(0, 8)))
        .append("</code>");
  }
  return what;
}

// One entry of the timeline: a thread or an event, at its time.
struct Entry {
  // Serves as the sort key only: `html` already carries its own visible time.
  Timestamp at;
  std::string html;
};

// Compares seconds, then nanoseconds. Entries at the same instant are earlier in neither
// direction, which is what lets the stable sort keep their insertion order.
bool earlier(const Entry& a, const Entry& b) {
  return std::tie(a.at.unixSeconds, a.at.nanos) < std::tie(b.at.unixSeconds, b.at.nanos);
}

// A note's anchor, where `anchored`, is where the search's results for a
// comment lead.
std::string noteHtml(const gitlab::Note& note, const MarkdownLinks& links, bool anchored) {
  std::string html = "<div";
  if (anchored) html.append(" id=\"note-").append(std::to_string(note.id)).append("\"");
  html.append(" class=\"note");
  if (note.system) html.append(" system");
  if (note.internal.value_or(false)) html.append(" internal");
  html.append("\"><div class=\"note-head\">");
  appendPerson(html, note.author);
  html.append(" · ");
  appendTimeElement(html, note.createdAt);
  if (note.internal.value_or(false)) html.append(" <span class=\"badge\">internal</span>");
  html.append("</div><div class=\"markdown\">");
  appendMarkdown(html, note.body, links);
  return html.append("</div></div>\n");
}

Entry threadEntry(const gitlab::Discussion& discussion, const MarkdownLinks& links, bool anchored) {
  const bool resolved =
      std::any_of(discussion.notes.begin(), discussion.notes.end(),
                  [](const gitlab::Note& note) { return note.resolvable && note.resolved; });
  std::string html = "<article class=\"thread";
  if (resolved) html.append(" resolved");
  html.append("\">\n");
  if (resolved) html.append("<div class=\"badge\">resolved thread</div>\n");
  html.append(diffPlaceHtml(discussion));
  for (const gitlab::Note& note : discussion.notes) html.append(noteHtml(note, links, anchored));
  html.append("</article>\n");
  return {discussion.notes.empty() ? Timestamp{} : discussion.notes.front().createdAt,
          std::move(html)};
}

// Inserts `what` unescaped: addEvents and stateChangeOf escape the server's parts before they
// reach this point.
Entry eventEntry(const Timestamp& at, const std::optional<UserRef>& user, const std::string& what) {
  return {at, "<div class=\"event\">" + actorOf(user) + " " + what + " · " + timeElement(at) +
                  "</div>\n"};
}

void addEvents(const IssueEvents& events, const MarkdownLinks& links, std::vector<Entry>& entries) {
  for (const LabelEvent& event : events.labelEvents) {
    std::string what = event.action == "remove" ? "removed" : "added";
    what.append(" <span class=\"label\">~")
        .append(event.label ? isolatedText(event.label->name) : "a deleted label")
        .append("</span>");
    entries.push_back(eventEntry(event.createdAt, event.user, what));
  }
  for (const MilestoneEvent& event : events.milestoneEvents) {
    std::string what = event.action == "remove" ? "removed" : "added";
    what.append(" milestone %")
        .append(event.milestone ? isolatedText(event.milestone->title) : "a milestone");
    entries.push_back(eventEntry(event.createdAt, event.user, what));
  }
  for (const StateEvent& event : events.stateEvents) {
    entries.push_back(eventEntry(event.createdAt, event.user, stateChangeOf(event, links)));
  }
}

// Whether a browser opens `file` as a page that runs its own scripts and
// loads what it names: such a file is never linked.
bool opensAsPage(std::string_view file) {
  // Only what follows the last dot counts: "notes.html.txt" has the extension "txt" and is no
  // page, while "drawing.SVG" is one because case is ignored. A name without a dot, or ending in
  // one, matches nothing.
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = file.substr(dot + 1);
  return std::any_of(std::begin(kPageExtensions), std::end(kPageExtensions),
                     [extension](std::string_view page) {
                       return support::equalsIgnoringAsciiCase(extension, page);
                     });
}

// The view's copy of an attached file.
UploadCopy copyOf(const AttachmentRecord& record) {
  // A copy needs both the stored status and a file name; the second test also guards the
  // dereferences below. Anything else returns a default UploadCopy.
  if (record.status != kStoredStatus || !record.file) return UploadCopy{};
  // Pages lie two levels down, as in html/issues/5.html, so this climbs to the directory that
  // holds html. The file's path is escaped for a URL here, and for HTML only where it is written
  // into an attribute.
  std::string path = "../../";
  support::appendURLPathEscaped(path, *record.file);
  // KeptAsText still carries the path, but the code that handles this state shows the file's name
  // as text and makes no link.
  const UploadCopy::State state =
      opensAsPage(*record.file) ? UploadCopy::State::KeptAsText : UploadCopy::State::Kept;
  return UploadCopy{state, std::move(path), *record.file};
}

// The page of item `iid` of `kind` from a page of `view`'s kind, where
// `hasPage` says the view has it.
auto pageOf(const ViewKind& view, const Kind& kind,
            const std::function<bool(std::int64_t)>& hasPage) {
  std::string pages = &view.kind == &kind ? "" : "../" + std::string(kind.pages) + "/";
  return [&hasPage, pages = std::move(pages)](std::int64_t iid) -> std::optional<std::string> {
    if (!hasPage(iid)) return std::nullopt;
    return pages + issuePageName(iid);
  };
}

// The links of the page's texts: kept uploads by their secret, issues and
// merge requests by their pages, the rest on the server.
MarkdownLinks linksOf(const ViewKind& view, const gitlab::Issue& issue,
                      const std::vector<AttachmentRecord>& attachments,
                      const PageContext& context) {
  return {.upload = [&attachments](std::string_view url) -> std::optional<UploadCopy> {
            for (const AttachmentRecord& record : attachments) {
              const std::string marker = "/uploads/" + record.secret + "/";
              if (url.find(marker) != std::string_view::npos) return copyOf(record);
            }
            return std::nullopt;
          },
          .issuePage = pageOf(view, kIssueKind, context.hasIssuePage),
          .mergeRequestPage = pageOf(view, kMergeRequestKind, context.hasMergeRequestPage),
          .issueURL = issue.webURL};
}

void appendLabelChip(std::string& html, const std::string& label) {
  html.append("<span class=\"label ").append(labelClass(label)).append("\">");
  appendIsolatedText(html, label);
  html.append("</span>");
}

// "v2.4 (2026-03-01 to 2026-04-30)", with the dates the mirror knows.
void appendMilestone(std::string& html, const MilestoneRef& milestone,
                     const Vocabulary& vocabulary) {
  appendIsolatedText(html, milestone.title);
  const auto found = vocabulary.milestones.find(milestone.id);
  if (found == vocabulary.milestones.end()) return;
  const MilestoneRecord& dates = found->second;
  if (dates.startDate && dates.dueDate) {
    html.append(" (").append(escaped(*dates.startDate)).append(" to ");
    html.append(escaped(*dates.dueDate)).append(")");
  } else if (dates.dueDate) {
    html.append(" (due ").append(escaped(*dates.dueDate)).append(")");
  } else if (dates.startDate) {
    html.append(" (from ").append(escaped(*dates.startDate)).append(")");
  }
}

// A fact's name, then what `appendValue` appends, in its place in the list.
template <typename AppendValue>
void appendFact(std::string& html, std::string_view name, const AppendValue& appendValue) {
  html.append("<dt>").append(name).append("</dt><dd>");
  appendValue();
  html.append("</dd>\n");
}

void appendPeople(std::string& html, const std::vector<UserRef>& users) {
  for (const UserRef& user : users) {
    appendPerson(html, user);
    html.append(" ");
  }
}

// A merge request's facts that come before its dates: its reviewers among
// the people, then its branches.
void appendMergeRequestPeople(std::string& html, const MergeRequestFacts& request) {
  if (request.reviewers && !request.reviewers->empty()) {
    appendFact(html, "Reviewers", [&] { appendPeople(html, *request.reviewers); });
  }
}

void appendBranches(std::string& html, const MergeRequestFacts& request) {
  appendFact(html, "Branches", [&] {
    html.append("<code>");
    appendIsolatedText(html, request.sourceBranch);
    html.append("</code> into <code>");
    appendIsolatedText(html, request.targetBranch);
    html.append("</code>");
  });
}

void appendMerged(std::string& html, const MergeRequestFacts& request) {
  if (!request.mergedAt) return;
  appendFact(html, "Merged", [&] {
    appendTimeElement(html, *request.mergedAt);
    if (request.mergeUser) {
      html.append(" by ");
      appendPerson(html, *request.mergeUser);
    }
  });
}

void appendApprovals(std::string& html, const std::optional<ApprovalsRecord>& approvals) {
  if (!approvals || !approvals->approvedBy || approvals->approvedBy->empty()) return;
  appendFact(html, "Approved by", [&] {
    for (const Approval& approval : *approvals->approvedBy) {
      appendPerson(html, approval.user);
      if (approval.approvedAt) {
        html.append(" · ");
        appendTimeElement(html, *approval.approvedAt);
      }
      html.append(" ");
    }
  });
}

void appendFacts(std::string& html, const ShownItem& item,
                 const std::optional<ApprovalsRecord>& approvals, const Vocabulary& vocabulary) {
  const gitlab::Issue& issue = item.shared;
  const MergeRequestFacts* request = item.mergeRequest ? &*item.mergeRequest : nullptr;
  html.append("<dl class=\"facts\">\n");
  appendFact(html, "Author", [&] { appendPerson(html, issue.author); });
  if (issue.assignees && !issue.assignees->empty()) {
    appendFact(html, "Assignees", [&] { appendPeople(html, *issue.assignees); });
  }
  if (request) appendMergeRequestPeople(html, *request);
  if (issue.milestone) {
    appendFact(html, "Milestone", [&] { appendMilestone(html, *issue.milestone, vocabulary); });
  }
  if (issue.labels && !issue.labels->empty()) {
    appendFact(html, "Labels", [&] {
      for (const std::string& label : *issue.labels) {
        appendLabelChip(html, label);
        html.append(" ");
      }
    });
  }
  if (request) appendBranches(html, *request);
  appendFact(html, "Created", [&] { appendTimeElement(html, issue.createdAt); });
  appendFact(html, "Updated", [&] { appendTimeElement(html, issue.updatedAt); });
  if (request) appendMerged(html, *request);
  if (issue.closedAt) appendFact(html, "Closed", [&] { appendTimeElement(html, *issue.closedAt); });
  appendApprovals(html, approvals);
  if (support::isWebURL(issue.webURL)) {
    appendFact(html, "On the server",
               [&] { html.append(linkOrText(issue.webURL, escaped(issue.webURL))); });
  }
  html.append("</dl>\n");
}

std::string attachmentHtml(const AttachmentRecord& record) {
  // Uses the same copyOf as the links in the texts, so the list and the description agree on
  // whether a file is kept, shown as text or unavailable.
  const UploadCopy copy = copyOf(record);
  switch (copy.state) {
    case UploadCopy::State::Kept:
      return "<a href=\"" + escaped(copy.path) + "\">" + isolatedText(record.filename) + "</a>";
    case UploadCopy::State::KeptAsText:
      // An unknown size is shown as 0 bytes. The stored name is given so that a reader can find
      // the file without a link that would open it in the browser.
      return isolatedText(record.filename) + " (" + std::to_string(record.size.value_or(0)) +
             " bytes, stored as <code>" + escaped(copy.file) + "</code>)";
    // Leaves the switch for the shared ending below, which also gives the function a return value
    // on every path.
    case UploadCopy::State::Unavailable: break;
  }
  return isolatedText(record.filename) + " <span class=\"badge\">unavailable</span>";
}

std::string attachmentsHtml(const std::vector<AttachmentRecord>& attachments) {
  if (attachments.empty()) return {};
  std::string html = "<section class=\"attachments\">\n<h2>Attached files</h2>\n<ul>\n";
  for (const AttachmentRecord& record : attachments) {
    html.append("<li>").append(attachmentHtml(record)).append("</li>\n");
  }
  return html.append("</ul>\n</section>\n");
}

// Every type other than the two directed ones, an unknown one included, reads "relates to".
std::string linkTypeText(std::string_view type) {
  if (type == "blocks") return "blocks";
  if (type == "is_blocked_by") return "is blocked by";
  return "relates to";
}

// One linked issue: its page where it is of this project and in the mirror,
// else its address on the server.
std::string linkHtml(const LinkRecord& link, const gitlab::Issue& issue,
                     const std::function<bool(std::int64_t)>& hasPage) {
  const std::string_view project = projectAddressOf(issue.webURL);
  // The test for an empty project matters: without it, two addresses from which no project can be
  // taken would compare equal, and the link would count as ours.
  const bool ours = !project.empty() && projectAddressOf(link.webURL) == project;
  // The condition groups as (ours || no references): the short reference is used within the
  // project, or where the server gave no other. An issue of another project shows its full
  // reference, since a bare number would be ambiguous.
  const std::string reference =
      ours || !link.references ? itemReference(kIssueView, link.iid) : link.references->full;
  const std::string named = isolatedText(reference) + " " + isolatedText(link.title);
  std::string html = "<li>" + escaped(linkTypeText(link.linkType)) + " ";
  if (ours && hasPage(link.iid)) {
    html.append("<a href=\"").append(issuePageName(link.iid)).append("\">");
    html.append(named).append("</a>");
  } else {
    // Reached for another project's issue and for one of ours without a page. linkOrText drops the
    // link where the address is not a web URL.
    html.append(linkOrText(link.webURL, named));
  }
  const bool open = isFiledAsOpen(link.state);
  html.append(" <span class=\"state ").append(open ? "open" : "closed").append("\">");
  return html.append(open ? "Open" : "Closed").append("</span></li>\n");
}

std::string linksHtml(const std::vector<LinkRecord>& links, const gitlab::Issue& issue,
                      const std::function<bool(std::int64_t)>& hasPage) {
  if (links.empty()) return {};
  std::string html = "<section class=\"links\">\n<h2>Linked issues</h2>\n<ul>\n";
  for (const LinkRecord& link : links) html.append(linkHtml(link, issue, hasPage));
  return html.append("</ul>\n</section>\n");
}

// What a page is made of: the item and its companions' files, read where
// they exist.
struct ItemFiles {
  // After reading, a companion without a file is an empty list for discussions, attachments and
  // links, while events and approvals stay optional.
  ShownItem item;
  std::vector<gitlab::Discussion> discussions;
  std::optional<IssueEvents> events;
  std::vector<AttachmentRecord> attachments;
  std::vector<LinkRecord> links;
  std::optional<ApprovalsRecord> approvals;
};

// `read`'s file where `present` says it exists; none where it does not.
template <typename Read>
auto readIf(bool present, const Read& read) -> decltype(read()) {
  using Read_t = decltype(read());
  // The readers return a Result around an optional. Where the file is not present the reader is
  // not called, and a successful Result with an empty optional is built instead, so both cases
  // share one type and one error check. remove_cvref_t is there because value() may return a
  // reference.
  return present ? read() : Read_t(std::remove_cvref_t<decltype(read().value())>());
}

Result<ItemFiles> readItemFiles(const std::string& dest, const ViewKind& view, std::int64_t iid,
                                const PageSources& sources) {
  // The item's own file is required, unlike the companions. The first read that fails ends the
  // function with its error, so no page is made from part of the data.
  auto item = view.read(sources.itemFile);
  if (!item.ok()) return item.error();
  // Companions are looked up under the kind's own root, because an issue and a merge request can
  // have the same number.
  const std::string root = kindRoot(dest, view.kind);
  auto discussions = readIf(sources.comments, [&] { return readComments(root, iid); });
  if (!discussions.ok()) return discussions.error();
  auto events = readIf(sources.events, [&] { return readEvents(root, iid); });
  if (!events.ok()) return events.error();
  auto attachments = readIf(sources.attachments, [&] { return readAttachments(root, iid); });
  if (!attachments.ok()) return attachments.error();
  auto links = readIf(sources.links, [&] { return readLinks(root, iid); });
  if (!links.ok()) return links.error();
  auto approvals = readIf(sources.approvals, [&] { return readApprovals(root, iid); });
  if (!approvals.ok()) return approvals.error();
  // Each value() is reached only after its ok() check above. value_or turns an absent file into an
  // empty list.
  return ItemFiles{std::move(item).value(),
                   std::move(discussions).value().value_or(std::vector<gitlab::Discussion>{}),
                   std::move(events).value(),
                   std::move(attachments).value().value_or(std::vector<AttachmentRecord>{}),
                   std::move(links).value().value_or(std::vector<LinkRecord>{}),
                   std::move(approvals).value()};
}

// "Open", with "Draft" beside it for a merge request that is one; in the
// colour of the directory the item is filed in.
void appendState(std::string& html, const ViewKind& view, const ShownItem& item) {
  const std::string_view directory =
      view.kind.directories[directoryOf(view.kind, item.shared.state)].name;
  const std::string_view shown = shownState(view, item.shared.state);
  html.append("<p><span class=\"state ");
  html.append(directory).append("\">");
  html.push_back(static_cast<char>(shown.front() - 'a' + 'A'));
  html.append(shown.substr(1)).append("</span>");
  if (item.mergeRequest && item.mergeRequest->draft) {
    html.append(" <span class=\"badge\">Draft</span>");
  }
  html.append("</p>\n");
}

// Room for a page's frame and facts, beside its texts, which come out
// about as long as they went in: reserved at once, the page is built in
// one string that never grows.
constexpr std::size_t kPageFrameBytes = 4096;

// The page in one string, each part appended where it goes.
std::string pageOf(const ViewKind& view, const ItemFiles& files, const PageSources& sources,
                   const PageContext& context) {
  const gitlab::Issue& shown = files.item.shared;
  const MarkdownLinks links = linksOf(view, shown, files.attachments, context);

  std::vector<Entry> timeline;
  for (const gitlab::Discussion& discussion : files.discussions) {
    timeline.push_back(threadEntry(discussion, links, context.noteAnchors));
  }
  if (files.events) addEvents(*files.events, links, timeline);
  std::stable_sort(timeline.begin(), timeline.end(), earlier);

  ViewPageParts frame{.title = itemReference(view, shown.iid).append(" ").append(shown.title),
                      .root = "../"};
  if (context.vocabulary.labels) frame.stylesheets.emplace_back(kLabelStylesFile);
  std::string page;
  page.reserve(kPageFrameBytes + 2 * shown.description.size() +
               std::accumulate(timeline.begin(), timeline.end(), std::size_t{0},
                               [](std::size_t bytes, const Entry& entry) {
                                 return bytes + entry.html.size();
                               }));
  appendPageStart(page, frame);
  page.append("<header class=\"bar\"><a href=\"../").append(viewIndexPage(view.kind));
  page.append("\">All ").append(view.kind.plural).append("</a></header>\n");
  page.append("<main>\n<h1>");
  appendIsolatedText(page, shown.title);
  page.append(" <span class=\"number\">")
      .append(itemReference(view, shown.iid))
      .append("</span></h1>\n");
  appendState(page, view, files.item);
  if (sources.missingSince) {
    page.append("<p class=\"gone\"><span class=\"badge\">").append(kGoneSince);
    appendTimeElement(page, *sources.missingSince);
    page.append("</span></p>\n");
  }
  appendFacts(page, files.item, files.approvals, context.vocabulary);
  page.append("<section class=\"description markdown\">\n");
  appendMarkdown(page, shown.description, links);
  page.append("</section>\n");
  page.append(linksHtml(files.links, shown, context.hasIssuePage));
  if (!timeline.empty()) {
    page.append("<section class=\"timeline\">\n<h2>Activity</h2>\n");
    for (const Entry& entry : timeline) page.append(entry.html);
    page.append("</section>\n");
  }
  page.append(attachmentsHtml(files.attachments)).append("</main>\n");
  appendPageEnd(page, frame);
  return page;
}

}  // namespace

Result<std::string> renderItemPage(const std::string& dest, const ViewKind& view, std::int64_t iid,
                                   const PageSources& sources, const PageContext& context) {
  auto files = readItemFiles(dest, view, iid, sources);
  if (!files.ok()) return files.error();
  return pageOf(view, files.value(), sources, context);
}

std::string renderItemPage(const ViewKind& view, ShownItem item, const PageSources& sources,
                           const PageContext& context) {
  return pageOf(view, ItemFiles{.item = std::move(item)}, sources, context);
}

}  // namespace mirror
