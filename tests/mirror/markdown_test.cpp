/*
 * Checks the HTML that issue text in Markdown is rendered to, comparing it byte for byte. The
 * renderer asks two callbacks what the mirror holds: one maps an upload's URL to its local copy,
 * the other an issue number to its page. Fixed answers for both are shared by the tests, so a
 * row's outcome depends on its text alone. One test covers the supported syntax, the other what
 * must come out as plain text or as a link.
 */
#include "mirror/markdown.hpp"

#include <gtest/gtest.h>

namespace mirror {
namespace {

// The mirror keeps /uploads/k/shot.png but could not keep /uploads/u/log.txt;
// issue 12 has a page.
const MarkdownLinks kLinks{.upload = [](std::string_view url) -> std::optional<UploadCopy> {
                             // Matching on the ending lets the same answer serve relative and
                             // absolute URLs. There are three answers: a copy with a path, an
                             // empty copy for an upload that was not kept, and nullopt for a URL
                             // that is no upload.
                             if (url.ends_with("/uploads/k/shot.png"))
                               return UploadCopy{"../../uploads/k/shot.png", true};
                             if (url.ends_with("/uploads/u/log.txt")) return UploadCopy{};
                             return std::nullopt;
                           },
                           .issuePage = [](std::int64_t iid) -> std::optional<std::string> {
                             if (iid == 12) return "12.html";
                             return std::nullopt;
                           }};

struct Case {
  const char* markdown;
  const char* html;
};

void expectRendered(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(renderMarkdown(c.markdown, kLinks), c.html);
  }
}

// An issue reference needs a boundary on both sides, so "x#12" and "#12a" stay text while "(#12)"
// is linked. An image whose upload was not kept has nothing to show and turns into a link marked
// as unavailable.
TEST(Markdown, RendersTheFlavourIssuesAreWrittenIn) {
  expectRendered({
      {"```sh\n<b>x</b> & y\n```",
       "<pre><code class=\"language-sh\">&lt;b&gt;x&lt;/b&gt; &amp; y\n</code></pre>\n"},
      {"| a | b |\n|---|--:|\n| 1 | 2 |",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n<tbody>\n"
       "<tr>\n<td>1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"- [x] done\n- [ ] todo\n  1. nested\n  2. list",
       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n"
       "<li><input type=\"checkbox\" disabled=\"\" /> todo\n<ol>\n<li>nested</li>\n<li>list</li>\n"
       "</ol>\n</li>\n</ul>\n"},
      {"~~gone~~ and www.example.com",
       "<p><del>gone</del> and <a href=\"http://www.example.com\">www.example.com</a></p>\n"},
      // Issue references: only where the view has the page, never in code
      // or inside another link.
      {"#12, #13, x#12, #12a (#12) `#12` [see #12](https://x.example)",
       "<p><a href=\"12.html\">#12</a>, #13, x#12, #12a (<a href=\"12.html\">#12</a>) "
       "<code>#12</code> <a href=\"https://x.example\">see #12</a></p>\n"},
      // Uploads: the local copy where kept, marked where not.
      {"![shot](/uploads/k/shot.png) [log](/uploads/u/log.txt)",
       "<p><img src=\"../../uploads/k/shot.png\" alt=\"shot\" /> <a "
       "href=\"/uploads/u/log.txt\">log</a>"
       " (unavailable)</p>\n"},
      {"![trace](https://gitlab.example.com/g/p/uploads/u/log.txt)",
       "<p><a href=\"https://gitlab.example.com/g/p/uploads/u/log.txt\">trace</a> "
       "(unavailable)</p>\n"},
      {"[mail](mailto:a@b.example) [file](../closed/3.json)",
       "<p><a href=\"mailto:a@b.example\">mail</a> <a href=\"../closed/3.json\">file</a></p>\n"},
  });
}

// Raw HTML is escaped and shown as text. Links with a javascript, data or file scheme lose the
// link and keep their words. A remote image becomes a link named by its alt text, or by its URL
// when that is empty. In the last row the C++ literal holds four backslashes, Markdown reads them
// as two, and they are written as %5C%5C.
TEST(Markdown, NothingInATextRunsOrLoads) {
  expectRendered({
      {"a <script>alert(1)</script> <img src=x onerror=alert(1)>",
       "<p>a &lt;script&gt;alert(1)&lt;/script&gt; &lt;img src=x onerror=alert(1)&gt;</p>\n"},
      {"<div onclick=\"alert(1)\">\n\nx",
       "<p>&lt;div onclick=&quot;alert(1)&quot;&gt;</p>\n<p>x</p>\n"},
      {"<!-- a comment\n\nstill", "<p>&lt;!-- a comment\n\nstill</p>\n"},
      {"[x](javascript:alert(1)) <javascript:alert(2)> [y](JAVASCRIPT:alert(3))",
       "<p>x javascript:alert(2) y</p>\n"},
      {"[x](data:text/html,<script>alert(1)</script>) [f](file:///etc/passwd)", "<p>x f</p>\n"},
      // Images never load from elsewhere: a link, or inside a link their text.
      {"![chart](https://tracker.example/p.png) ![](//tracker.example/q.png)",
       "<p><a href=\"https://tracker.example/p.png\">chart</a> "
       "<a href=\"//tracker.example/q.png\">//tracker.example/q.png</a></p>\n"},
      {"![a](data:image/png;base64,AAAA) [![b](https://t.example/b.png)](https://x.example)",
       "<p>a <a href=\"https://x.example\">b</a></p>\n"},
      // Two backslashes, read by a browser as "//": another host.
      {"![c](\\\\\\\\tracker.example\\\\c.png)",
       "<p><a href=\"%5C%5Ctracker.example%5Cc.png\">c</a></p>\n"},
  });
}

}  // namespace
}  // namespace mirror
