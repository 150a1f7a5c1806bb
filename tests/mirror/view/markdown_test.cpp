#include "mirror/view/markdown.hpp"

#include <gtest/gtest.h>

namespace mirror {
namespace {

// The mirror keeps /uploads/k/shot.png and /uploads/s/page.svg but could not
// keep /uploads/u/log.txt; issue 12 and merge request 7 have a page; the
// page is issue 5's.
const MarkdownLinks kLinks{.upload = [](std::string_view url) -> std::optional<UploadCopy> {
                             if (url.ends_with("/uploads/k/shot.png")) {
                               return UploadCopy{UploadCopy::State::Kept,
                                                 "../../uploads/k/shot.png", "uploads/k/shot.png"};
                             }
                             if (url.ends_with("/uploads/s/page.svg")) {
                               return UploadCopy{UploadCopy::State::KeptAsText,
                                                 "../../uploads/s/page.svg", "uploads/s/page.svg"};
                             }
                             if (url.ends_with("/uploads/u/log.txt")) return UploadCopy{};
                             return std::nullopt;
                           },
                           .issuePage = [](std::int64_t iid) -> std::optional<std::string> {
                             if (iid == 12) return "12.html";
                             return std::nullopt;
                           },
                           .mergeRequestPage = [](std::int64_t iid) -> std::optional<std::string> {
                             if (iid == 7) return "../merge_requests/7.html";
                             return std::nullopt;
                           },
                           .issueURL = "https://gitlab.example.com/g/p/-/issues/5"};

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
      // Merge requests' the same way, by their own pages: !12 names none.
      {"!7, !12, x!7, !7a, #7 (!7) `!7` [in !7](https://x.example) ![!7](/a.png)",
       "<p><a href=\"../merge_requests/7.html\">!7</a>, !12, x!7, !7a, #7 (<a "
       "href=\"../merge_requests/7.html\">!7</a>) <code>!7</code> <a "
       "href=\"https://x.example\">in !7</a> <a "
       "href=\"https://gitlab.example.com/a.png\">!7</a></p>\n"},
      // Uploads: the local copy where kept, marked where not.
      {"![shot](/uploads/k/shot.png) [log](/uploads/u/log.txt)",
       "<p><img src=\"../../uploads/k/shot.png\" alt=\"shot\" /> <a "
       "href=\"https://gitlab.example.com/g/p/uploads/u/log.txt\">log</a>"
       " (unavailable)</p>\n"},
      {"![trace](https://gitlab.example.com/g/p/uploads/u/log.txt)",
       "<p><a href=\"https://gitlab.example.com/g/p/uploads/u/log.txt\">trace</a> "
       "(unavailable)</p>\n"},
      {"[mail](Mailto:a@b.example) [web](HTTPS://x.example/a)",
       "<p><a href=\"Mailto:a@b.example\">mail</a> <a href=\"HTTPS://x.example/a\">web</a></p>\n"},
  });
}

TEST(Markdown, NothingInATextRunsOrLoads) {
  expectRendered({
      {"a <script>alert(1)</script> <img src=x onerror=alert(1)>",
       "<p>a &lt;script&gt;alert(1)&lt;/script&gt; &lt;img src=x onerror=alert(1)&gt;</p>\n"},
      {"<div onclick=\"alert(1)\">\n\nx", "&lt;div onclick=&quot;alert(1)&quot;&gt;\n<p>x</p>\n"},
      {"<!-- a comment left open\n\nstill", "&lt;!-- a comment left open\n\nstill\n"},
      {"[x](javascript:alert(1)) <javascript:alert(2)> [y](JAVASCRIPT:alert(3))",
       "<p>x javascript:alert(2) y</p>\n"},
      {"[x](data:text/html,<script>alert(1)</script>) [f](file:///etc/passwd)", "<p>x f</p>\n"},
      // Images never load from elsewhere: a link, or inside a link their text.
      {"![chart](https://tracker.example/p.png) ![](//tracker.example/q.png)",
       "<p><a href=\"https://tracker.example/p.png\">chart</a> "
       "<a href=\"https://tracker.example/q.png\">//tracker.example/q.png</a></p>\n"},
      {"![a](data:image/png;base64,AAAA) [![b](https://t.example/b.png)](https://x.example)",
       "<p>a <a href=\"https://x.example\">b</a></p>\n"},
      // Two backslashes, read by a browser as "//": another host.
      {"![c](\\\\\\\\tracker.example\\\\c.png)",
       "<p><a href=\"https://tracker.example/c.png\">c</a></p>\n"},
  });
}

// Opened from the disk, a relative target would name a local file (or, as
// "//host", a share): each is resolved against the issue's address, as the
// server renders it, and only stored uploads are images.
TEST(Markdown, NoTargetLeadsToTheLocalDisk) {
  expectRendered({
      {"![a](../../../outside/x.png) ![b](/mnt/share/x.png) ![c](/etc/hosts)",
       "<p><a href=\"https://gitlab.example.com/g/outside/x.png\">a</a> "
       "<a href=\"https://gitlab.example.com/mnt/share/x.png\">b</a> "
       "<a href=\"https://gitlab.example.com/etc/hosts\">c</a></p>\n"},
      {"![d](../../uploads/0123/x.png) [e](/uploads/u/log.txt) ![f](/uploads/u/log.txt)",
       "<p><a href=\"https://gitlab.example.com/g/p/uploads/0123/x.png\">d</a> "
       "<a href=\"https://gitlab.example.com/g/p/uploads/u/log.txt\">e</a> (unavailable) "
       "<a href=\"https://gitlab.example.com/g/p/uploads/u/log.txt\">f</a> (unavailable)</p>\n"},
      {"[g](/other/project/uploads/0123/a.png) [h](/group/project/-/merge_requests/3) "
       "[i](../wikis/page) [j](//tracker.example/p) [k](?x=1) [l](#top)",
       "<p><a href=\"https://gitlab.example.com/other/project/uploads/0123/a.png\">g</a> "
       "<a href=\"https://gitlab.example.com/group/project/-/merge_requests/3\">h</a> "
       "<a href=\"https://gitlab.example.com/g/p/-/wikis/page\">i</a> "
       "<a href=\"https://tracker.example/p\">j</a> "
       "<a href=\"https://gitlab.example.com/g/p/-/issues/5?x=1\">k</a> "
       "<a href=\"https://gitlab.example.com/g/p/-/issues/5#top\">l</a></p>\n"},
      // A kept file a browser would open as a page is named, never linked.
      {"[page](/uploads/s/page.svg) ![pic](/uploads/s/page.svg)",
       "<p>page (stored as uploads/s/page.svg) pic (stored as uploads/s/page.svg)</p>\n"},
  });
}

TEST(Markdown, NoTargetLeadsAnywhereWithoutTheIssuesAddress) {
  MarkdownLinks links = kLinks;
  links.issueURL = "file:///etc/";
  EXPECT_EQ(renderMarkdown("[a](x) ![b](/y) [c](//host/z)", links), "<p>a b c</p>\n");
}

// Raw HTML as GitLab shows it: comments hidden, <details> and formatting
// tags kept without their attributes, every other tag as text, and what a
// text leaves open closed at its end.
TEST(Markdown, RawHtmlKeepsOnlyHarmlessTags) {
  expectRendered({
      {"<!-- Describe the bug -->\nIt **breaks**.", "\n<p>It <strong>breaks</strong>.</p>\n"},
      {"<details open ontoggle=alert(1)>\n<summary class=x>Logs</summary>\n\n```\nlog\n```\n\n"
       "</details>",
       "<details open>\n<summary>Logs</summary>\n<pre><code>log\n</code></pre>\n</details>\n"},
      {"a <b onclick=\"alert(1)\" title='>'>bold</b> <kbd>Ctrl</kbd> x<sub>2</sub><br/>y",
       "<p>a <b>bold</b> <kbd>Ctrl</kbd> x<sub>2</sub><br>y</p>\n"},
      {"<table style=\"background:url(https://x.example/t)\"><tr><td>1</td></tr></table>",
       "<table><tr><td>1</td></tr></table>\n"},
      {"<details><summary>open</summary>\n\n<img src=x onerror=alert(1)> <a "
       "href=\"javascript:x\">a</a>",
       "<details><summary>open</summary>\n<p>&lt;img src=x onerror=alert(1)&gt; "
       "&lt;a href=&quot;javascript:x&quot;&gt;a&lt;/a&gt;</p>\n</details>"},
      {"x</details></div><script>alert(1)</script>",
       "<p>x&lt;/div&gt;&lt;script&gt;alert(1)&lt;/script&gt;</p>\n"},
      {"<b>a &amp; b &lt;c&gt; & d", "<p><b>a &amp; b &lt;c&gt; &amp; d</p>\n</b>"},
  });
}

// A text far larger than the memory the library's nodes start with, then
// a short one in the memory it gave back: both whole.
TEST(Markdown, ALongTextRendersWholeAndTheNextAfterIt) {
  constexpr std::size_t kLines = 50000;
  std::string text;
  for (std::size_t i = 0; i < kLines; ++i) text.append("**b** <i>x</i> &amp; #12\\\n");
  const std::string html = renderMarkdown(text, kLinks);
  const std::string line = "<strong>b</strong> <i>x</i> &amp; <a href=\"12.html\">#12</a>";
  std::size_t lines = 0;
  for (std::size_t at = html.find(line); at != std::string::npos; at = html.find(line, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, kLines);
  EXPECT_EQ(renderMarkdown("*short*", kLinks), "<p><em>short</em></p>\n");
}

}  // namespace
}  // namespace mirror
