#include "mirror/view/index_page.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "gitlab/page_body.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/summary_index.hpp"
#include "mirror/view/view_page.hpp"
#include "support/directory.hpp"
#include "support/file_descriptor.hpp"
#include "support/file_writing.hpp"
#include "support/html.hpp"
#include "support/json/writer.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Status;

constexpr std::size_t kRowsWithoutScript = 1000;
constexpr std::size_t kReadBlock = std::size_t{1} << 16;
constexpr std::size_t kWriteBlock = std::size_t{1} << 16;
constexpr const char* kIndexPage = "index.html";
constexpr const char* kIndexData = "index.js";

// Writes each summary as it is read into the data, a block at a time, and,
// for the first thousand, the rows. The data is one flat array, six values
// an issue (number, title, open as 1 or 0, labels joined, author, updated):
// a browser reads it about twice as fast as an array per issue.
class IndexRows final : public gitlab::PageTaker<IssueSummary> {
 public:
  IndexRows(support::StreamedFile& data, std::string& rows) : data_(data), rows_(rows) {}

  void take(IssueSummary&& summary) override {
    appendData(summary);
    if (pending_.size() >= kWriteBlock) flush();
    if (count_ < kRowsWithoutScript) appendRow(summary);
    ++count_;
  }
  support::Status acceptPage() override { return {}; }
  void discardPage() override {}

  // Writes what is held; the first failure of any write.
  Status finish() {
    flush();
    if (failure_) return *failure_;
    return {};
  }
  std::size_t count() const { return count_; }

 private:
  void flush() {
    if (!failure_ && !pending_.empty()) {
      if (Status appended = data_.append(pending_); !appended.ok()) failure_ = appended.error();
    }
    pending_.clear();
  }

  void appendData(const IssueSummary& summary) {
    pending_.append(count_ == 0 ? "\n" : ",\n").append(std::to_string(summary.iid));
    pending_.push_back(',');
    support::appendJsonString(pending_, summary.title);
    pending_.append(isFiledAsOpen(summary.state) ? ",1," : ",0,");
    support::appendJsonString(pending_, joinedLabels(summary));
    pending_.push_back(',');
    support::appendJsonString(pending_, summary.author);
    pending_.push_back(',');
    support::appendJsonString(pending_, support::formatTimestampSeconds(summary.updatedAt));
  }

  // Each label isolated (U+2068 ... U+2069), so that a right-to-left
  // override in one cannot turn the others around.
  static std::string joinedLabels(const IssueSummary& summary) {
    std::string joined;
    for (const std::string& label : summary.labels.value_or(std::vector<std::string>{})) {
      if (!joined.empty()) joined.append(", ");
      joined.append("\u2068").append(label).append("\u2069");
    }
    return joined;
  }

  void appendRow(const IssueSummary& summary) {
    const std::string number = std::to_string(summary.iid);
    rows_.append("<tr><td class=\"number\">#").append(number);
    rows_.append("</td><td class=\"title\"><a href=\"issues/").append(issuePageName(summary.iid));
    rows_.append("\">");
    rows_.append(isolatedText(summary.title));
    rows_.append("</a></td><td class=\"status\">")
        .append(isFiledAsOpen(summary.state) ? "open" : "closed");
    rows_.append("</td><td class=\"labels\">");
    support::appendHtmlEscaped(rows_, joinedLabels(summary));
    rows_.append("</td><td class=\"author\">");
    support::appendHtmlEscaped(rows_, summary.author);
    rows_.append("</td><td class=\"updated\">")
        .append(timeElement(summary.updatedAt))
        .append("</td></tr>\n");
  }

  support::StreamedFile& data_;
  std::string& rows_;
  std::string pending_;
  std::size_t count_ = 0;
  std::optional<support::Error> failure_;
};

// Streams index.json into `rows`.
Status readSummaries(const std::string& path, IndexRows& rows) {
  const std::string what = "reading " + path;
  const support::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return support::Error::fromErrno(errno, "open", path).wrap(what);
  gitlab::AppendTarget<IssueSummary> target(rows, "an array of summaries");
  support::json::StreamReader reader(target);
  std::string block(kReadBlock, '\0');
  for (;;) {
    const ssize_t got = ::read(file.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return support::Error::fromErrno(errno, "read", path).wrap(what);
    if (got == 0) break;
    const std::string_view bytes(block.data(), static_cast<std::size_t>(got));
    if (Status fed = reader.feed(bytes); !fed.ok()) return fed.error().wrap(what);
  }
  if (Status finished = reader.finish(); !finished.ok()) return finished.error().wrap(what);
  target.handOver();
  return {};
}

std::string indexBody(const std::string& rows, std::size_t count) {
  std::string body =
      "<header class=\"bar\">Issues</header>\n<main>\n<form class=\"filter\">\n"
      "<input id=\"q\" type=\"search\" placeholder=\"Filter by number, title, label or author\" "
      "aria-label=\"Filter\">\n<select id=\"state\" aria-label=\"State\">"
      "<option value=\"all\">all</option><option value=\"open\">open</option>"
      "<option value=\"closed\">closed</option></select>\n<span id=\"count\">";
  body.append(std::to_string(count)).append(count == 1 ? " issue" : " issues");
  body.append(
      "</span>\n</form>\n<table class=\"issues\">\n<thead><tr><th>#</th><th>Title</th>"
      "<th>State</th><th>Labels</th><th class=\"author\">Author</th>"
      "<th class=\"updated\">Updated</th></tr></thead>\n<tbody id=\"rows\">\n");
  body.append(rows).append("</tbody>\n</table>\n<p id=\"none\"");
  body.append(count == 0 ? ">" : " hidden>").append("No issue matches.</p>\n");
  if (count > kRowsWithoutScript) {
    body.append("<p id=\"note\">The newest ")
        .append(std::to_string(kRowsWithoutScript))
        .append(" of ")
        .append(std::to_string(count))
        .append(" issues.</p>\n");
  }
  return body.append("<button id=\"more\" type=\"button\" hidden>Show more</button>\n</main>\n");
}

}  // namespace

Status writeIndexPage(const std::string& dest) {
  auto directory = support::Directory::open(viewDirectory(dest));
  if (!directory.ok()) return directory.error();
  auto data = support::StreamedFile::create(directory.value(), kIndexData);
  if (!data.ok()) return data.error();
  if (Status begun = data.value().append("window.issueIndex = ["); !begun.ok()) return begun;
  std::string rows;
  IndexRows taker(data.value(), rows);
  if (Status read = readSummaries(summaryIndexPath(dest), taker); !read.ok()) return read;
  if (Status finished = taker.finish(); !finished.ok()) return finished;
  if (Status ended = data.value().append("\n];\n"); !ended.ok()) return ended;
  if (Status placed = data.value().place(); !placed.ok()) return placed;
  const std::string page = viewPage({.title = "Issues",
                                     .root = "",
                                     .body = indexBody(rows, taker.count()),
                                     .scripts = {kIndexData, kScriptFile}});
  return support::writeFileAtomically(support::joinPath(viewDirectory(dest), kIndexPage), page);
}

}  // namespace mirror
