#include "mirror/view/index_page.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/summary_index.hpp"
#include "mirror/store/summary_reader.hpp"
#include "mirror/view/label_styles.hpp"
#include "mirror/view/search_index.hpp"
#include "mirror/view/search_postings.hpp"
#include "mirror/view/view_page.hpp"
#include "support/directory.hpp"
#include "support/file_writing.hpp"
#include "support/html.hpp"
#include "support/json/writer.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Status;

constexpr std::size_t kRowsWithoutScript = 1000;
constexpr std::size_t kWriteBlock = std::size_t{1} << 16;
// The states the data gives as numbers, by the word the view shows; the
// view's script reads them by the same table.
constexpr std::string_view kDataStates[] = {"closed", "open", "merged", "locked"};

// Writes each summary as it is read into the data, a block at a time, and,
// for the first thousand, the rows. The data is one flat array, six values
// an item (number, title, state as a number of kDataStates, labels as
// numbers of the label table, author, updated): a browser reads it about
// twice as fast as an array per item. The label table follows it, each
// label's name and class once. The state of an item no longer on the
// server is the pair of its number and the day since which it is missing.
class IndexRows final : public SummaryTaker {
 public:
  IndexRows(const ViewKind& view, const DeletedItems& deleted, support::StreamedFile& data,
            std::string& rows)
      : view_(view), deleted_(deleted), data_(data), rows_(rows) {}

  void take(IssueSummary&& summary) override {
    appendData(summary);
    if (pending_.size() >= kWriteBlock) flush();
    if (count_ < kRowsWithoutScript) appendRow(summary);
    ++count_;
  }

  // Writes what is held and the label table; the first failure of any
  // write.
  Status finish() {
    pending_.append("\n];\nwindow.issueLabels = [");
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      pending_.append(i == 0 ? "\n" : ",\n");
      support::appendJsonString(pending_, labels_[i]);
      pending_.push_back(',');
      support::appendJsonString(pending_, labelClass(labels_[i]));
    }
    pending_.append("\n];\n");
    flush();
    if (failure_) return *failure_;
    return {};
  }
  std::size_t count() const { return count_; }

 private:
  // take has no way to return an error, so the first one is kept for finish. After it the buffer
  // is still emptied but no longer written, which keeps memory bounded while the rest of the input
  // is read.
  void flush() {
    if (!failure_ && !pending_.empty()) {
      if (Status appended = data_.append(pending_); !appended.ok()) failure_ = appended.error();
    }
    pending_.clear();
  }

  // The number of `label` in the label table, which it joins where new.
  std::size_t labelNumber(const std::string& label) {
    const auto [entry, added] = labelNumbers_.try_emplace(label, labels_.size());
    if (added) labels_.push_back(label);
    return entry->second;
  }

  void appendData(const IssueSummary& summary) {
    pending_.append(count_ == 0 ? "\n" : ",\n").append(std::to_string(summary.iid));
    pending_.push_back(',');
    support::appendJsonString(pending_, summary.title);
    const auto* state =
        std::find(std::begin(kDataStates), std::end(kDataStates), shownState(view_, summary.state));
    pending_.push_back(',');
    const std::string stateNumber = std::to_string(state - std::begin(kDataStates));
    if (const std::optional<std::string> since = goneSince(summary.iid)) {
      pending_.append("[").append(stateNumber).append(",");
      support::appendJsonString(pending_, *since);
      pending_.append("],[");
    } else {
      pending_.append(stateNumber).append(",[");
    }
    bool first = true;
    for (const std::string& label : summary.labels.value_or(std::vector<std::string>{})) {
      if (!std::exchange(first, false)) pending_.push_back(',');
      pending_.append(std::to_string(labelNumber(label)));
    }
    pending_.append("],");
    support::appendJsonString(pending_, summary.author);
    pending_.push_back(',');
    support::appendJsonString(pending_, support::formatTimestampSeconds(summary.updatedAt));
  }

  // Each label a chip in its colours, as on the items' pages.
  static std::string labelChips(const IssueSummary& summary) {
    std::string chips;
    for (const std::string& label : summary.labels.value_or(std::vector<std::string>{})) {
      if (!chips.empty()) chips.push_back(' ');
      chips.append("<span class=\"label ").append(labelClass(label)).append("\">");
      chips.append(isolatedText(label)).append("</span>");
    }
    return chips;
  }

  void appendRow(const IssueSummary& summary) {
    rows_.append("<tr><td class=\"number\">").append(itemReference(view_, summary.iid));
    rows_.append("</td><td class=\"title\"><a href=\"").append(view_.kind.pages).append("/");
    rows_.append(issuePageName(summary.iid)).append("\">");
    rows_.append(isolatedText(summary.title));
    rows_.append("</a></td><td class=\"status\">").append(shownState(view_, summary.state));
    if (const std::optional<std::string> since = goneSince(summary.iid)) {
      rows_.append(" · ").append(kGoneSince).append(*since);
    }
    rows_.append("</td><td class=\"labels\">").append(labelChips(summary));
    rows_.append("</td><td class=\"author\">");
    support::appendHtmlEscaped(rows_, summary.author);
    rows_.append("</td><td class=\"updated\">")
        .append(timeElement(summary.updatedAt))
        .append("</td></tr>\n");
  }

  // The day since which the server no longer lists item `iid`, where it
  // does not.
  std::optional<std::string> goneSince(std::int64_t iid) const {
    const DeletedItem* gone = findDeleted(deleted_, iid);
    if (gone == nullptr) return std::nullopt;
    return support::formatTimestampSeconds(gone->missingSince).substr(0, 10);
  }

  const ViewKind& view_;
  const DeletedItems& deleted_;
  support::StreamedFile& data_;
  std::string& rows_;
  std::string pending_;
  std::size_t count_ = 0;
  std::unordered_map<std::string, std::size_t> labelNumbers_;
  std::vector<std::string> labels_;
  std::optional<support::Error> failure_;
};

// "12 issues", "1 merge request".
std::string countOf(const Kind& kind, std::size_t count) {
  return std::to_string(count).append(" ").append(count == 1 ? kind.singular : kind.plural);
}

// The page's title, or, where the view has more than one kind, the switch
// between their index pages.
std::string barHtml(const ViewKind& view, const std::vector<const ViewKind*>& views) {
  if (views.size() == 1)
    return "<header class=\"bar\">" + std::string(view.heading) + "</header>\n";
  std::string html = "<header class=\"bar\"><nav class=\"kinds\">";
  for (const ViewKind* other : views) {
    if (other != views.front()) html.append(" · ");
    html.append("<a href=\"").append(viewIndexPage(other->kind)).append("\"");
    // Compares addresses, so view must be one of the objects that views points to; an equal copy
    // would leave no link marked as current.
    if (other == &view) html.append(" aria-current=\"page\"");
    html.append(">").append(other->heading).append("</a>");
  }
  return html.append("</nav></header>\n");
}

std::string stateOptions(const Kind& kind) {
  // Comes first, so a browser preselects it and the filter starts with every state.
  std::string html = "<option value=\"all\">all</option>";
  for (const KindDirectory& directory : kind.directories) {
    html.append("<option value=\"").append(directory.name).append("\">");
    html.append(directory.name).append("</option>");
  }
  return html;
}

// The rows' own words and places, for the script; its defaults are the
// issues'.
std::string rowsAttributes(const ViewKind& view) {
  // Recognises the issue kind by its address, not its contents. Issues get no attributes and leave
  // the script on its defaults.
  if (&view.kind == &kIssueKind) return {};
  std::string html = " data-pages=\"";
  html.append(view.kind.pages).append("/\" data-reference=\"").append(view.reference);
  html.append("\" data-one=\"").append(view.kind.singular);
  return html.append("\" data-many=\"").append(view.kind.plural).append("\"");
}

// Where the search script lists the items whose text matches.
std::string foundList(const ViewKind& view) {
  return "<ol id=\"found\" class=\"found\" data-kind=\"" +
         std::to_string(searchKindNumber(view.kind)) + "\" hidden></ol>\n";
}

std::string indexBody(const ViewKind& view, const std::vector<const ViewKind*>& views,
                      const std::string& rows, std::size_t count, bool fullTextSearch) {
  const Kind& kind = view.kind;
  std::string body = barHtml(view, views);
  body.append(
      "<main>\n<form class=\"filter\">\n"
      "<input id=\"q\" type=\"search\" placeholder=\"Filter by number, title, label or author\" "
      "aria-label=\"Filter\">\n<select id=\"state\" aria-label=\"State\">");
  body.append(stateOptions(kind)).append("</select>\n<span id=\"count\">");
  body.append(countOf(kind, count));
  body.append("</span>\n</form>\n");
  if (fullTextSearch) body.append(foundList(view));
  body.append(
      "<table class=\"issues\">\n<thead><tr><th>#</th><th>Title</th>"
      "<th>State</th><th>Labels</th><th class=\"author\">Author</th>"
      "<th class=\"updated\">Updated</th></tr></thead>\n<tbody id=\"rows\"");
  body.append(rowsAttributes(view)).append(">\n");
  body.append(rows).append("</tbody>\n</table>\n<p id=\"none\"");
  body.append(count == 0 ? ">" : " hidden>").append("No ").append(kind.singular);
  body.append(" matches.</p>\n");
  if (count > kRowsWithoutScript) {
    body.append("<p id=\"note\">The newest ")
        .append(std::to_string(kRowsWithoutScript))
        .append(" of ")
        .append(countOf(kind, count))
        .append(".</p>\n");
  }
  return body.append("<button id=\"more\" type=\"button\" hidden>Show more</button>\n</main>\n");
}

}  // namespace

Status writeIndexPage(const std::string& dest, const ViewKind& view,
                      const std::vector<const ViewKind*>& views,
                      const std::vector<std::string>& stylesheets, const DeletedItems& deleted,
                      bool fullTextSearch) {
  auto directory = support::Directory::open(viewDirectory(dest));
  if (!directory.ok()) return directory.error();
  const std::string dataFile = viewIndexData(view.kind);
  auto data = support::StreamedFile::create(directory.value(), dataFile);
  if (!data.ok()) return data.error();
  if (Status begun = data.value().append("window.issueIndex = ["); !begun.ok()) return begun;
  std::string rows;
  IndexRows taker(view, deleted, data.value(), rows);
  const std::string index = summaryIndexPath(kindRoot(dest, view.kind));
  if (Status read = readSummaryIndex(index, taker); !read.ok()) return read;
  if (Status finished = taker.finish(); !finished.ok()) return finished;
  if (Status placed = data.value().place(); !placed.ok()) return placed;
  std::vector<std::string> scripts{dataFile, kScriptFile};
  if (fullTextSearch) scripts.emplace_back(kSearchScriptFile);
  const std::string page =
      viewPage({.title = std::string(view.heading),
                .root = "",
                .body = indexBody(view, views, rows, taker.count(), fullTextSearch),
                .scripts = std::move(scripts),
                .stylesheets = stylesheets});
  return support::writeFileAtomically(
      support::joinPath(viewDirectory(dest), viewIndexPage(view.kind)), page);
}

}  // namespace mirror
