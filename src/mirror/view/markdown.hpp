#pragma once
// Issue and comment texts, written in GitLab Flavored Markdown, as HTML that
// is safe to open: anyone who could comment on the project wrote them, so
// nothing in a text may run script or load anything when a page is opened.
//
// CommonMark with tables, strikethrough, autolinks and task lists. Raw HTML
// is kept to harmless tags (raw_html.hpp). A page is opened from the disk,
// where a relative target would name a local file: relative, root-relative
// and scheme-relative targets are resolved against the item's address, as
// GitLab renders them, and a link keeps its target only where it leads to
// http:, https: or mailto: (else it keeps its text, an image its
// description). Only uploads the mirror keeps are shown as images, by their
// local copy; any other image is a link to its target, never loaded. Links
// to kept uploads point at the local copy, except files a browser would
// open as a page with its own scripts (HTML, SVG, XML), which are named as
// text; uploads the mirror could not keep are marked. "#123" links to the
// page of issue 123 where the view has one, "!123" to that of merge request
// 123.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirror {

// The mirror's copy of an upload a text links to.
struct UploadCopy {
  enum class State {
    Kept,        // linked and shown by its local copy
    KeptAsText,  // kept, but named as text: opened, it would run as a page
    Unavailable,
  };
  State state = State::Unavailable;
  std::string path;  // to the copy, relative to the page, where kept
  std::string file;  // the copy's place in the mirror, where kept
};

struct MarkdownLinks {
  // The copy of the upload at `url`, none where `url` is not an upload of
  // the project.
  std::function<std::optional<UploadCopy>(std::string_view url)> upload;
  // The page of issue `iid` ("#12") relative to the page, none where it has
  // none; `mergeRequestPage` the same of merge request `iid` ("!12").
  std::function<std::optional<std::string>(std::int64_t iid)> issuePage;
  std::function<std::optional<std::string>(std::int64_t iid)> mergeRequestPage;
  // The item's address on the server ("<instance>/<project>/-/issues/<iid>",
  // ".../-/merge_requests/<iid>").
  std::string issueURL;
};

// `text` as an HTML fragment.
std::string renderMarkdown(std::string_view text, const MarkdownLinks& links);
// The same, appended to `html`.
void appendMarkdown(std::string& html, std::string_view text, const MarkdownLinks& links);

}  // namespace mirror
