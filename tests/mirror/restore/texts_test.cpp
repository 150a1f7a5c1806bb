#include "mirror/restore/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mirror/restore/quick_action_lines.hpp"

namespace mirror {
namespace {

// `text` with each "^" a zero-width space, to write the cases plainly.
std::string marked(std::string text) {
  for (std::size_t at = 0; (at = text.find('^', at)) != std::string::npos;) {
    text.replace(at, 1, kZeroWidthSpace);
  }
  return text;
}

std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The lines where GitLab's own extractor runs a command: its pattern as
// written in its source, in ECMAScript's words ("[\s\S]" for Ruby's "."
// under /m), with a few of its commands' names; that of versions before
// its inline code (the second group) where `older`.
std::set<std::size_t> linesGitLabRuns(const std::string& raw, bool older = false) {
  const auto flags = std::regex::ECMAScript | std::regex::icase | std::regex::multiline;
  const std::string code = "(^```[\\s\\S]+?\\n```$)";
  const std::string inlineCode = "|(^[\\s\\S]*`\\n*[\\s\\S]+?\\n*`$)";
  const std::string rest =
      "|(^<[^>]+?>\\n[\\s\\S]+?\\n</[^>]+?>$)"
      "|(^>>>[\\s\\S]+?\\n>>>$)"
      "|(^/(close|reopen|move|assign|label|shrug)(?: ([^\\n]*))?(?:\\s*\\n|$))";
  static const std::regex current(code + inlineCode + rest, flags);
  static const std::regex before(code + "|([^\\s\\S])" + rest, flags);  // a group never taken
  const std::string text = withoutCarriageReturns(raw);
  std::set<std::size_t> lines;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), older ? before : current);
       match != std::sregex_iterator(); ++match) {
    if (!(*match)[5].matched) continue;
    const auto start = text.begin() + match->position();
    lines.insert(static_cast<std::size_t>(std::count(text.begin(), start, '\n')));
  }
  return lines;
}

std::string readings(std::string_view text) {
  std::string letters;
  for (const QuickActionLine line : readQuickActionLines(text)) {
    letters.push_back(line == QuickActionLine::kRead           ? 'r'
                      : line == QuickActionLine::kSkippedByOne ? 'o'
                                                               : 'b');
  }
  return letters;
}

struct TextCase {
  std::string text;
  std::string inert;     // "^" for each zero-width space
  std::string readings;  // per line: r (read), o (skipped by one version), b (block); "" to skip
};

// Texts made inert as GitLab would read them (the first groups) and as its
// Markdown would notify (the last ones).
const std::vector<TextCase>& cases() {
  static const std::vector<TextCase> all = {
      // Blocks GitLab skips stay as written.
      {"```\n/close @ann\n```", "```\n/close @ann\n```", "bbb"},
      {"```ruby\n/close\n```\nafter", "```ruby\n/close\n```\nafter", "bbbr"},
      {">>>\n/close\n>>>", ">>>\n/close\n>>>", "bbb"},
      {"<details>\n/close\n</details>", "<details>\n/close\n</details>", "bbb"},
      {"````\n/close\n```", "````\n/close\n```", "bbb"},
      // Its block needs a character past the opening line: the second
      // "```" does not close the first.
      {"```\n```\n/close\n```", "```\n```\n/close\n```", "bbbb"},
      // Code-like blocks that mean nothing to it: "~~~", indented or
      // unclosed fences, a line beginning "```" with no line "```" after.
      {"~~~\n/close\n~~~", "~~~\n/^close\n~~~", "rrr"},
      {"    ~~~\n/move other/proj\n    ~~~", "    ~~~\n/^move other/proj\n    ~~~", "rrr"},
      {"Log:\n```\nERROR\n/close", "Log:\n```\nERROR\n/^close", "oorr"},
      {"````\n/reopen\n", "````\n/^reopen\n", "orr"},
      {"  ```\n/close", "  ```\n/^close", "or"},
      {"```` ``` text ````\n/close\n/move other/proj",
       "```` ``` text ````\n/^close\n/^move other/proj", "orr"},
      // Its inline code runs to the text's last backtick ending a line;
      // older versions lack it, so what it hides is made inert too. Here it
      // swallows a quote's opening line, and the command after runs.
      {"/close\nsee `x`", "/^close\nsee `x`", "oo"},
      {"`x`\n>>>\n`y`\n/close\n>>>", "`x`\n>>>\n`y`\n/^close\n>>>", "obbrr"},
      // Older versions read from that opening line a quote the current one
      // does not see, and run what follows it.
      {"`a`\n>>>\n`b`\n>>>\n/close\n>>>", "`a`\n>>>\n`b`\n>>>\n/^close\n>>>", "obbboo"},
      // A block within it stays as written, as both versions skip it.
      {"/close\n```\n/keep\n```", "/^close\n```\n/keep\n```", "obbb"},
      // Commands as it matches them: "\r" removed first, any letter case,
      // trailing blanks; not a path.
      {"/clo\rse\r\n/CLOSE \n/assign\t\n/shrug\t", "/^clo\rse\r\n/^CLOSE \n/^assign\t\n/^shrug\t",
       "rrrr"},
      {"/clo\u017Fe", "/^clo\u017Fe", "r"},
      {"/uploads/a/b.png\n/usr/bin/env x\n  /close", "/uploads/a/b.png\n/usr/bin/env x\n  /^close",
       "rrr"},
      // Mentions, at a line's start as in its middle.
      {"@ann first\n@bob\n  @carl, (@dora) x.@eve -@fay\n> @gil",
       "@^ann first\n@^bob\n  @^carl, (@^dora) x.@^eve -@^fay\n> @^gil", ""},
      {"/assign @ann", "/^assign @^ann", ""},
      // Not in addresses, link targets, code or e-mail addresses.
      {"https://mastodon.example/@ann/123 [x](https://h/@ann) <https://h/@bob> [y](/@carl)",
       "https://mastodon.example/@ann/123 [x](https://h/@ann) <https://h/@bob> [y](/@carl)", ""},
      {"www.example.com/@ann (https://h/@bob)", "www.example.com/@ann (https://h/@bob)", ""},
      {"<irc://h/@ann> <a href=\"/@bob\" title='@carl' data-x=@dora>@eve</a> <img src=/@fay/>",
       "<irc://h/@ann> <a href=\"/@bob\" title='@carl' data-x=@dora>@^eve</a> <img src=/@fay/>",
       ""},
      // A tag Markdown would not read as one is text.
      {"<b @ann> <a href=\"@bob> <x:y @carl>", "<b @^ann> <a href=\"@^bob> <x:y @^carl>", ""},
      {"ann@example.com a-b@example.org first.last-@example.org `@ann` ``a ` @bob``",
       "ann@example.com a-b@example.org first.last-@example.org `@ann` ``a ` @bob``", ""},
      // Where its Markdown would read no address or code, they are.
      {"xhttps://h/@ann https://@bob ](@carl) ``@dora` \\`@eve`",
       "xhttps://h/@^ann https://@^bob ](@^carl) ``@^dora` \\`@^eve`", ""},
      {"https://h/x @ann", "https://h/x @^ann", ""},
      {"[a](/(@ann)) [b](/@bob c) [d](/@dora", "[a](/(@ann)) [b](/@^bob c) [d](/@^dora", ""},
      // Fenced code, "~~~" too and unclosed, keeps its mentions; what only
      // looks like a fence does not.
      {"~~~\n@ann\n~~~\n@bob", "~~~\n@ann\n~~~\n@^bob", ""},
      {"text\n```\n@ann", "text\n```\n@ann", ""},
      {"```` ``` text ````\n@ann", "```` ``` text ````\n@^ann", ""},
      {"<div>\n```\n@ann\n```\n</div>", "<div>\n```\n@^ann\n```\n</div>", ""},
  };
  return all;
}

TEST(Inert, LeavesNoCommandGitLabWouldRunAndNoMentionItWouldNotify) {
  for (const TextCase& c : cases()) {
    SCOPED_TRACE(c.text);
    const std::string out = inert(c.text);
    EXPECT_EQ(out, marked(c.inert));
    EXPECT_EQ(linesGitLabRuns(out), std::set<std::size_t>());
    EXPECT_EQ(linesGitLabRuns(out, true), std::set<std::size_t>());
  }
}

TEST(QuickActionLines, ReadsEachLineAsGitLabsExtractorDoes) {
  for (const TextCase& c : cases()) {
    SCOPED_TRACE(c.text);
    if (!c.readings.empty()) {
      EXPECT_EQ(readings(c.text), c.readings);
    }
    // Its pattern runs a command on a line exactly where the reading says
    // a line's command runs.
    static const std::regex command("/(close|reopen|move|assign|label|shrug)( [^\\n]*)?(\\s*\\n)?",
                                    std::regex::ECMAScript | std::regex::icase);
    const std::string text = withoutCarriageReturns(c.text);
    const std::vector<QuickActionLine> lines = readQuickActionLines(text);
    std::set<std::size_t> read;
    std::size_t start = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (lines[line] == QuickActionLine::kRead &&
          std::regex_match(text.substr(start, end + 1 - start), command)) {
        read.insert(line);
      }
      start = end + 1;
    }
    EXPECT_EQ(read, linesGitLabRuns(c.text));
  }
}

// Every text of up to five lines drawn from those that open, close or
// hide blocks, read against GitLab's own pattern.
TEST(QuickActionLines, AgreesWithGitLabsPatternOnEveryShortText) {
  const std::vector<std::string> kinds = {"```", "```x",  ">>>",    "<p>",     "</p>",
                                          "`",   "a `b`", "/close", "/move x", "~~~"};
  std::vector<std::string> texts = {""};
  // Each round lengthens only the texts of the round before, so that each
  // text is read once.
  for (std::size_t round = 0, longest = 0; round < 5; ++round) {
    const std::size_t end = texts.size();
    for (std::size_t i = longest; i < end; ++i) {
      for (const std::string& kind : kinds) {
        texts.push_back(texts[i].empty() ? kind : texts[i] + "\n" + kind);
      }
    }
    longest = end;
  }
  for (const std::string& text : texts) {
    const std::vector<QuickActionLine> lines = readQuickActionLines(text);
    std::set<std::size_t> read;
    std::size_t start = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (lines[line] == QuickActionLine::kRead && text[start] == '/') read.insert(line);
      start = end + 1;
    }
    ASSERT_EQ(read, linesGitLabRuns(text)) << text;
    ASSERT_EQ(linesGitLabRuns(inert(text)), std::set<std::size_t>()) << text;
    ASSERT_EQ(linesGitLabRuns(inert(text), true), std::set<std::size_t>()) << text;
  }
}

TEST(WithUploadsMoved, PointsEveryFormOfAnUploadsLinksAtItsNewCopy) {
  const std::string path = "/uploads/0123456789abcdef0123456789abcdef/shot.png";
  const std::string to = "/uploads/fedcba9876543210fedcba9876543210/shot.png";
  const std::vector<std::pair<std::string, std::string>> moves = {{path, to}};
  struct Move {
    std::string text;
    std::string moved;  // "NEW" for `to`
  };
  const Move cases[] = {
      {"![a](" + path + ")", "![a](NEW)"},
      {"see " + path + ", and https://GitLab.example.com/Group/Sub/Project" + path + ".",
       "see NEW, and NEW."},
      {"(/group/proj" + path + ") /-/project/42" + path, "(NEW) NEW"},
      {"<img src=\"https://h.example:8443/-/project/42" + path + "\">", "<img src=\"NEW\">"},
      // Another file, or what is no address before the path.
      {path + ".orig " + path + "x " + path + "_2", path + ".orig " + path + "x " + path + "_2"},
      {"see:" + path, "see:NEW"},
  };
  for (const Move& c : cases) {
    std::string moved = c.moved;
    for (std::size_t at = 0; (at = moved.find("NEW", at)) != std::string::npos;) {
      moved.replace(at, 3, to);
    }
    EXPECT_EQ(withUploadsMoved(c.text, moves), moved) << c.text;
  }
}

}  // namespace
}  // namespace mirror
