// A name put into a restored text's author line shows as it is: no markup,
// no reference, no mention, no line of its own.

#include "mirror/restore/markdown_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LiteralMarkdown, EscapesWhatMarkdownOrAReferenceWouldRead) {
  struct Case {
    const char* text;
    const char* literal;
  };
  const Case cases[] = {
      {"Ann Smith", "Ann Smith"},
      // Read as they are inside a line: left readable.
      {"Jean-Luc O'Neil (QA), Jr. + 1 = 2?", "Jean-Luc O'Neil (QA), Jr. + 1 = 2?"},
      {"Zoë Ødegård", "Zoë Ødegård"},
      {"*Ann* _b_ `c` ~~d~~", "\\*Ann\\* \\_b\\_ \\`c\\` \\~\\~d\\~\\~"},
      // A bare address would link itself.
      {"[me](https://x.test) ![i](y)", "\\[me\\](https\\://x.test) \\!\\[i\\](y)"},
      {"<b>&amp;</b>", "\\<b\\>\\&amp;\\</b\\>"},
      {"#1 !2 ~bug %v1 $3 &4 @ann :smile:", "\\#1 \\!2 \\~bug \\%v1 \\$3 \\&4 \\@ann \\:smile\\:"},
      {"{+added+} a|b ^c \\d", "\\{+added+\\} a\\|b \\^c \\\\d"},
      // A line break would end the author line and start a line of the
      // name's own, where a quick action would run.
      {"Ann\n/close\r\tx\x7f", "Ann /close  x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mirror::literalMarkdown(c.text), c.literal);
  }
}

}  // namespace
