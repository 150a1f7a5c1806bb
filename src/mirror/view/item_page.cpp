#include "mirror/view/item_page.hpp"

#include <algorithm>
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

std::string personOf(const UserRef& user) {
  return "<span class=\"person\">" + isolatedText(user.name) + " <span class=\"username\">@" +
         isolatedText(user.username) + "</span></span>";
}

std::string actorOf(const std::optional<UserRef>& user) {
  return user ? "<b>" + isolatedText(user->username) + "</b>" : std::string("<b>someone</b>");
}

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
  Timestamp at;
  std::string html;
};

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
  html.append("\"><div class=\"note-head\">").append(personOf(note.author));
  html.append(" · ").append(timeElement(note.createdAt));
  if (note.internal.value_or(false)) html.append(" <span class=\"badge\">internal</span>");
  html.append("</div><div class=\"markdown\">").append(renderMarkdown(note.body, links));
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
  if (record.status != kStoredStatus || !record.file) return UploadCopy{};
  std::string path = "../../";
  support::appendURLPathEscaped(path, *record.file);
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

std::string labelChip(const std::string& label) {
  return "<span class=\"label " + labelClass(label) + "\">" + isolatedText(label) + "</span>";
}

// "v2.4 (2026-03-01 to 2026-04-30)", with the dates the mirror knows.
std::string milestoneHtml(const MilestoneRef& milestone, const Vocabulary& vocabulary) {
  std::string html = isolatedText(milestone.title);
  const auto found = vocabulary.milestones.find(milestone.id);
  if (found == vocabulary.milestones.end()) return html;
  const MilestoneRecord& dates = found->second;
  if (dates.startDate && dates.dueDate) {
    html.append(" (").append(escaped(*dates.startDate)).append(" to ");
    return html.append(escaped(*dates.dueDate)).append(")");
  }
  if (dates.dueDate) return html.append(" (due ").append(escaped(*dates.dueDate)).append(")");
  if (dates.startDate) {
    return html.append(" (from ").append(escaped(*dates.startDate)).append(")");
  }
  return html;
}

std::string factHtml(std::string_view name, const std::string& html) {
  return "<dt>" + std::string(name) + "</dt><dd>" + html + "</dd>\n";
}

std::string peopleHtml(const std::vector<UserRef>& users) {
  std::string html;
  for (const UserRef& user : users) html.append(personOf(user)).append(" ");
  return html;
}

// A merge request's facts that come before its dates: its reviewers among
// the people, then its branches.
std::string mergeRequestPeopleHtml(const MergeRequestFacts& request) {
  std::string html;
  if (request.reviewers && !request.reviewers->empty()) {
    html.append(factHtml("Reviewers", peopleHtml(*request.reviewers)));
  }
  return html;
}

std::string branchesHtml(const MergeRequestFacts& request) {
  return factHtml("Branches", "<code>" + isolatedText(request.sourceBranch) +
                                  "</code> into <code>" + isolatedText(request.targetBranch) +
                                  "</code>");
}

std::string mergedHtml(const MergeRequestFacts& request) {
  if (!request.mergedAt) return {};
  std::string html = timeElement(*request.mergedAt);
  if (request.mergeUser) html.append(" by ").append(personOf(*request.mergeUser));
  return factHtml("Merged", html);
}

std::string approvalsHtml(const std::optional<ApprovalsRecord>& approvals) {
  if (!approvals || !approvals->approvedBy || approvals->approvedBy->empty()) return {};
  std::string html;
  for (const Approval& approval : *approvals->approvedBy) {
    html.append(personOf(approval.user));
    if (approval.approvedAt) html.append(" · ").append(timeElement(*approval.approvedAt));
    html.append(" ");
  }
  return factHtml("Approved by", html);
}

std::string factsHtml(const ShownItem& item, const std::optional<ApprovalsRecord>& approvals,
                      const Vocabulary& vocabulary) {
  const gitlab::Issue& issue = item.shared;
  const MergeRequestFacts* request = item.mergeRequest ? &*item.mergeRequest : nullptr;
  std::string html = "<dl class=\"facts\">\n" + factHtml("Author", personOf(issue.author));
  if (issue.assignees && !issue.assignees->empty()) {
    html.append(factHtml("Assignees", peopleHtml(*issue.assignees)));
  }
  if (request) html.append(mergeRequestPeopleHtml(*request));
  if (issue.milestone) {
    html.append(factHtml("Milestone", milestoneHtml(*issue.milestone, vocabulary)));
  }
  if (issue.labels && !issue.labels->empty()) {
    std::string chips;
    for (const std::string& label : *issue.labels) chips.append(labelChip(label)).append(" ");
    html.append(factHtml("Labels", chips));
  }
  if (request) html.append(branchesHtml(*request));
  html.append(factHtml("Created", timeElement(issue.createdAt)));
  html.append(factHtml("Updated", timeElement(issue.updatedAt)));
  if (request) html.append(mergedHtml(*request));
  if (issue.closedAt) html.append(factHtml("Closed", timeElement(*issue.closedAt)));
  html.append(approvalsHtml(approvals));
  if (support::isWebURL(issue.webURL)) {
    html.append(factHtml("On the server", linkOrText(issue.webURL, escaped(issue.webURL))));
  }
  return html.append("</dl>\n");
}

std::string attachmentHtml(const AttachmentRecord& record) {
  const UploadCopy copy = copyOf(record);
  switch (copy.state) {
    case UploadCopy::State::Kept:
      return "<a href=\"" + escaped(copy.path) + "\">" + isolatedText(record.filename) + "</a>";
    case UploadCopy::State::KeptAsText:
      return isolatedText(record.filename) + " (" + std::to_string(record.size.value_or(0)) +
             " bytes, stored as <code>" + escaped(copy.file) + "</code>)";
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
  const bool ours = !project.empty() && projectAddressOf(link.webURL) == project;
  const std::string reference =
      ours || !link.references ? itemReference(kIssueView, link.iid) : link.references->full;
  const std::string named = isolatedText(reference) + " " + isolatedText(link.title);
  std::string html = "<li>" + escaped(linkTypeText(link.linkType)) + " ";
  if (ours && hasPage(link.iid)) {
    html.append("<a href=\"").append(issuePageName(link.iid)).append("\">");
    html.append(named).append("</a>");
  } else {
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
  return present ? read() : Read_t(std::remove_cvref_t<decltype(read().value())>());
}

Result<ItemFiles> readItemFiles(const std::string& dest, const ViewKind& view, std::int64_t iid,
                                const PageSources& sources) {
  auto item = view.read(sources.itemFile);
  if (!item.ok()) return item.error();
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
  return ItemFiles{std::move(item).value(),
                   std::move(discussions).value().value_or(std::vector<gitlab::Discussion>{}),
                   std::move(events).value(),
                   std::move(attachments).value().value_or(std::vector<AttachmentRecord>{}),
                   std::move(links).value().value_or(std::vector<LinkRecord>{}),
                   std::move(approvals).value()};
}

// "Open", with "Draft" beside it for a merge request that is one; in the
// colour of the directory the item is filed in.
std::string stateHtml(const ViewKind& view, const ShownItem& item) {
  const std::string_view directory =
      view.kind.directories[directoryOf(view.kind, item.shared.state)].name;
  const std::string_view shown = shownState(view, item.shared.state);
  std::string html = "<p><span class=\"state ";
  html.append(directory).append("\">");
  html.push_back(static_cast<char>(shown.front() - 'a' + 'A'));
  html.append(shown.substr(1)).append("</span>");
  if (item.mergeRequest && item.mergeRequest->draft) {
    html.append(" <span class=\"badge\">Draft</span>");
  }
  return html.append("</p>\n");
}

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

  std::string body = "<header class=\"bar\"><a href=\"../" + viewIndexPage(view.kind) + "\">All " +
                     std::string(view.kind.plural) + "</a></header>\n";
  body.append("<main>\n<h1>").append(isolatedText(shown.title));
  body.append(" <span class=\"number\">")
      .append(itemReference(view, shown.iid))
      .append("</span></h1>\n");
  body.append(stateHtml(view, files.item));
  if (sources.missingSince) {
    body.append("<p class=\"gone\"><span class=\"badge\">").append(kGoneSince);
    body.append(timeElement(*sources.missingSince)).append("</span></p>\n");
  }
  body.append(factsHtml(files.item, files.approvals, context.vocabulary));
  body.append("<section class=\"description markdown\">\n")
      .append(renderMarkdown(shown.description, links))
      .append("</section>\n");
  body.append(linksHtml(files.links, shown, context.hasIssuePage));
  if (!timeline.empty()) {
    body.append("<section class=\"timeline\">\n<h2>Activity</h2>\n");
    for (const Entry& entry : timeline) body.append(entry.html);
    body.append("</section>\n");
  }
  body.append(attachmentsHtml(files.attachments)).append("</main>\n");
  std::vector<std::string> stylesheets;
  if (context.vocabulary.labels) stylesheets.emplace_back(kLabelStylesFile);
  return viewPage({.title = itemReference(view, shown.iid).append(" ").append(shown.title),
                   .root = "../",
                   .body = body,
                   .stylesheets = stylesheets});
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
