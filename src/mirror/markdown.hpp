#pragma once
// Issue and comment texts, written in GitLab Flavored Markdown, as HTML that
// is safe to open: anyone who could comment on the project wrote them, so
// nothing in a text may run script or load anything when a page is opened.
//
// CommonMark with tables, strikethrough, autolinks and task lists. Raw HTML
// shows as the text it is. A link or image whose target has a scheme other
// than http:, https: and mailto: loses its target (a link keeps its text,
// an image shows its description). An image that is not a local file is
// shown as a link to it, never loaded. Links and images to uploads the
// mirror keeps point at the local copy; those it could not keep are marked.
// "#123" links to the page of issue 123 where the view has one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirror {

// The mirror's copy of an upload a text links to.
struct UploadCopy {
  std::string path;  // relative to the page, when kept
  bool kept = false;
};

struct MarkdownLinks {
  // The copy of the upload at `url`, none where `url` is not an upload of
  // the project.
  std::function<std::optional<UploadCopy>(std::string_view url)> upload;
  // The page of issue `iid` relative to the page, none where it has none.
  std::function<std::optional<std::string>(std::int64_t iid)> issuePage;
};

// `text` as an HTML fragment.
std::string renderMarkdown(std::string_view text, const MarkdownLinks& links);

}  // namespace mirror
