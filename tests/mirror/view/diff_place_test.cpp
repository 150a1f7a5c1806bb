#include "mirror/view/diff_place.hpp"

#include <gtest/gtest.h>

#include "support/json/value.hpp"

namespace mirror {
namespace {

gitlab::Note noteAt(std::string_view position) {
  gitlab::Note note;
  support::json::JsonValueTarget target;
  EXPECT_TRUE(support::json::readJson(position, target.bind(note.position)).ok()) << position;
  return note;
}

// The lines from the range where the server gives one, else from the line;
// the old side where the new has none (a removed line); the file alone for a
// note on a whole file or an image; nothing for a thread on the whole.
TEST(DiffPlace, NamesTheFileAndTheLinesOfTheThreadsFirstPositionedNote) {
  struct Case {
    std::string_view position;
    std::string_view place;
  };
  const Case cases[] = {
      {R"({"new_path":"a.cpp","new_line":88,"line_range":{"start":{"new_line":88},)"
       R"("end":{"new_line":90}}})",
       "<code><bdi>a.cpp</bdi></code> lines 88 to 90"},
      {R"({"old_path":"a.cpp","new_path":"b.cpp","old_line":null,"new_line":7})",
       "<code><bdi>b.cpp</bdi></code> line 7"},
      {R"({"old_path":"gone.cpp","new_path":null,"old_line":12,"new_line":null,)"
       R"("line_range":{"start":{"old_line":12,"new_line":null},"end":{"old_line":12}}})",
       "<code><bdi>gone.cpp</bdi></code> line 12"},
      {R"({"new_path":"logo.png","position_type":"image","width":10})",
       "<code><bdi>logo.png</bdi></code>"},
      {R"({"new_path":"<b>&.cpp","new_line":1})",
       "<code><bdi>&lt;b&gt;&amp;.cpp</bdi></code> line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    gitlab::Discussion discussion;
    discussion.notes = {gitlab::Note{}, noteAt(c.position)};
    EXPECT_EQ(diffPlaceHtml(discussion),
              "<div class=\"diff-place\">" + std::string(c.place) + "</div>\n");
  }
  gitlab::Discussion whole;
  whole.notes = {gitlab::Note{}, noteAt("null")};
  EXPECT_EQ(diffPlaceHtml(whole), "");
}

}  // namespace
}  // namespace mirror
