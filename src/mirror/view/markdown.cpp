#include "mirror/view/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cctype>
#include <memory>
#include <vector>

#include "mirror/view/markdown_memory.hpp"
#include "mirror/view/raw_html.hpp"
#include "support/strings.hpp"
#include "support/url.hpp"

namespace mirror {
namespace {

struct FreeParser {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
using Parser = std::unique_ptr<cmark_parser, FreeParser>;

constexpr const char* kExtensionNames[] = {"table", "strikethrough", "autolink", "tasklist"};

// The extensions every parser takes, found by name once.
const std::vector<cmark_syntax_extension*>& extensions() {
  static const std::vector<cmark_syntax_extension*> found = [] {
    cmark_gfm_core_extensions_ensure_registered();
    std::vector<cmark_syntax_extension*> extensions;
    for (const char* name : kExtensionNames) {
      if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
        extensions.push_back(extension);
      }
    }
    return extensions;
  }();
  return found;
}

Parser newParser() {
  Parser parser(cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, textMemory()));
  for (cmark_syntax_extension* extension : extensions()) {
    cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  return parser;
}

// A target as a browser reads it: tabs and line breaks removed wherever
// they are, spaces and controls before it dropped, and a backslash read as
// a slash, as it is in http: and https: addresses.
std::string cleanedTarget(std::string_view url) {
  std::string cleaned;
  for (const char c : url) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (cleaned.empty() && static_cast<unsigned char>(c) <= ' ') continue;
    cleaned.push_back(c == '\\' ? '/' : c);
  }
  return cleaned;
}

// The scheme `target` begins with, in lower case; empty where it has none.
std::string schemeOf(std::string_view target) {
  const std::size_t end = target.find_first_of(":/?#");
  if (end == std::string_view::npos || target[end] != ':') return {};
  return support::lowerAscii(target.substr(0, end));
}

// The project's address, from the item's: what comes before "/-/issues/"
// or "/-/merge_requests/".
std::string_view projectURLOf(std::string_view issueURL) {
  std::size_t cut = issueURL.rfind("/-/issues/");
  if (cut == std::string_view::npos) cut = issueURL.rfind("/-/merge_requests/");
  if (cut == std::string_view::npos) cut = issueURL.rfind("/issues/");
  return cut == std::string_view::npos ? std::string_view() : issueURL.substr(0, cut);
}

// Where `url` leads on the server, as GitLab renders it: a web address as
// written, a relative one resolved against the issue's address (and an
// upload's "/uploads/..." under the project's); none where that is not a
// web address.
std::optional<std::string> webTarget(std::string_view url, const MarkdownLinks& links) {
  const std::string target = cleanedTarget(url);
  const std::string scheme = schemeOf(target);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return target;
  if (!scheme.empty()) return std::nullopt;
  const std::string_view project = projectURLOf(links.issueURL);
  if (target.starts_with("/uploads/") && !project.empty()) {
    return support::resolvedWebURL(std::string(project) + "/", target.substr(1));
  }
  return support::resolvedWebURL(links.issueURL, target);
}

cmark_node* textNode(std::string_view text) {
  cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_TEXT, textMemory());
  cmark_node_set_literal(node, std::string(text).c_str());
  return node;
}

cmark_node* linkNode(std::string_view url) {
  cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_LINK, textMemory());
  cmark_node_set_url(node, std::string(url).c_str());
  return node;
}

// Puts `node`'s children in its place and frees it.
void unwrap(cmark_node* node) {
  while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
  cmark_node_unlink(node);
  cmark_node_free(node);
}

// Puts `replacement` in `node`'s place, with `node`'s children, and frees it.
void replace(cmark_node* node, cmark_node* replacement) {
  while (cmark_node* child = cmark_node_first_child(node)) {
    cmark_node_append_child(replacement, child);
  }
  cmark_node_replace(node, replacement);
  cmark_node_free(node);
}

bool insideLink(cmark_node* node) {
  for (cmark_node* up = cmark_node_parent(node); up != nullptr; up = cmark_node_parent(up)) {
    if (cmark_node_get_type(up) == CMARK_NODE_LINK) return true;
  }
  return false;
}

void appendText(cmark_node* node, std::string_view text) {
  cmark_node_insert_after(node, textNode(text));
}

// A link or image to an upload: one the mirror keeps points at its copy,
// or, where that would open as a page, becomes its text and where the file
// is; one it could not keep is marked. True where that settles it.
bool settledByCopy(cmark_node* node, const std::optional<UploadCopy>& copy) {
  if (!copy) return false;
  switch (copy->state) {
    case UploadCopy::State::Kept: cmark_node_set_url(node, copy->path.c_str()); return true;
    case UploadCopy::State::KeptAsText:
      appendText(node, " (stored as " + copy->file + ")");
      unwrap(node);
      return true;
    case UploadCopy::State::Unavailable: appendText(node, " (unavailable)"); return false;
  }
  return false;
}

void settleLink(cmark_node* link, const MarkdownLinks& links) {
  const std::string url = cmark_node_get_url(link);
  if (settledByCopy(link, links.upload(url))) return;
  if (const std::optional<std::string> target = webTarget(url, links)) {
    cmark_node_set_url(link, target->c_str());
  } else {
    unwrap(link);
  }
}

// An image loads only from the mirror's own files; any other becomes a link
// to its target with its description, or inside a link its description.
void settleImage(cmark_node* image, const MarkdownLinks& links) {
  const std::string url = cmark_node_get_url(image);
  if (settledByCopy(image, links.upload(url))) return;
  const std::optional<std::string> target = webTarget(url, links);
  if (!target || insideLink(image)) {
    unwrap(image);
    return;
  }
  cmark_node* link = linkNode(*target);
  if (cmark_node_first_child(image) == nullptr) cmark_node_append_child(link, textNode(url));
  replace(image, link);
}

bool isWordByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The page that `sigil` ("#" or "!") and `iid` name, where the view has it.
std::optional<std::string> referencedPage(char sigil, std::int64_t iid,
                                          const MarkdownLinks& links) {
  const auto& page = sigil == '#' ? links.issuePage : links.mergeRequestPage;
  return page ? page(iid) : std::nullopt;
}

// Splits `text` where "#<digits>" names an issue with a page, or
// "!<digits>" a merge request with one, each a link.
void linkItemReferences(cmark_node* text, const MarkdownLinks& links) {
  const std::string_view literal = cmark_node_get_literal(text);
  support::EitherByte sigils(literal, '#', '!');
  if (sigils.from(0) == literal.size() || insideLink(text)) return;
  constexpr std::size_t kMaxDigits = 18;
  std::size_t done = 0;
  for (std::size_t at = sigils.from(0); at < literal.size(); at = sigils.from(at + 1)) {
    const char sigil = literal[at];
    const bool starts = at == 0 || (!isWordByte(literal[at - 1]) && literal[at - 1] != '&' &&
                                    literal[at - 1] != sigil);
    std::size_t end = at + 1;
    while (end < literal.size() && std::isdigit(static_cast<unsigned char>(literal[end])) != 0) {
      ++end;
    }
    const std::size_t digits = end - at - 1;
    if (!starts || digits == 0 || digits > kMaxDigits ||
        (end < literal.size() && isWordByte(literal[end]))) {
      continue;
    }
    const std::optional<std::string> page =
        referencedPage(sigil, std::stoll(std::string(literal.substr(at + 1, digits))), links);
    if (!page) continue;
    if (at > done) cmark_node_insert_before(text, textNode(literal.substr(done, at - done)));
    cmark_node* link = linkNode(*page);
    cmark_node_append_child(link, textNode(literal.substr(at, end - at)));
    cmark_node_insert_before(text, link);
    done = end;
  }
  if (done == 0) return;
  if (done < literal.size()) cmark_node_insert_before(text, textNode(literal.substr(done)));
  // The literal is the node's own: it goes with the node, after its last use.
  cmark_node_unlink(text);
  cmark_node_free(text);
}

// The nodes of `root` of the types that are settled, in document order.
struct Settled {
  std::vector<cmark_node*> markup;  // links, images and raw HTML
  std::vector<cmark_node*> texts;
};

Settled collect(cmark_node* root) {
  Settled settled;
  cmark_iter* iter = cmark_iter_new(root);
  while (cmark_iter_next(iter) != CMARK_EVENT_DONE) {
    if (cmark_iter_get_event_type(iter) != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE:
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE: settled.markup.push_back(node); break;
      case CMARK_NODE_TEXT: settled.texts.push_back(node); break;
      default: break;
    }
  }
  cmark_iter_free(iter);
  return settled;
}

}  // namespace

std::string renderMarkdown(std::string_view text, const MarkdownLinks& links) {
  std::string html;
  appendMarkdown(html, text, links);
  return html;
}

void appendMarkdown(std::string& html, std::string_view text, const MarkdownLinks& links) {
  // Outlives the parser and the document, which it takes back at once: the
  // document is never freed node by node, as freeing gives nothing back.
  const TextMemory memory;
  const Parser parser = newParser();
  cmark_parser_feed(parser.get(), text.data(), text.size());
  cmark_node* const document = cmark_parser_finish(parser.get());
  // Markup first and texts after, so that a text is linked only where it
  // ends up outside every link. Settling moves nodes and frees only those
  // it empties first, so every node collected stays valid.
  const Settled settled = collect(document);
  RawHtml rawHtml;
  for (cmark_node* node : settled.markup) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_LINK: settleLink(node, links); break;
      case CMARK_NODE_IMAGE: settleImage(node, links); break;
      default: cmark_node_set_literal(node, rawHtml.clean(cmark_node_get_literal(node)).c_str());
    }
  }
  for (cmark_node* node : settled.texts) linkItemReferences(node, links);
  // Unsafe only in name: every raw HTML piece was cleaned above and every
  // link and image target settled, so what would be dropped holds nothing
  // that runs.
  html.append(cmark_render_html_with_mem(
      document, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser.get()), textMemory()));
  html.append(rawHtml.closeAll());
}

}  // namespace mirror
