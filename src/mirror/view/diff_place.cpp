#include "mirror/view/diff_place.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "mirror/view/view_page.hpp"

namespace mirror {
namespace {

// "line 88" or "lines 88 to 90" of a diff note's position: the new side's
// lines, the old side's for a removed line; empty for a note on a whole
// file or an image.
std::string linesOf(const support::json::JsonValue& position) {
  const auto line = [&position](std::string_view end) {
    const std::optional<std::int64_t> newLine = position.integerAt({"line_range", end, "new_line"});
    return newLine ? newLine : position.integerAt({"line_range", end, "old_line"});
  };
  std::optional<std::int64_t> first = line("start");
  std::optional<std::int64_t> last = line("end");
  if (!first) {
    first = position.integerAt({"new_line"});
    if (!first) first = position.integerAt({"old_line"});
    last = first;
  }
  if (!first) return {};
  if (!last || *last == *first) return " line " + std::to_string(*first);
  return " lines " + std::to_string(*first) + " to " + std::to_string(*last);
}

}  // namespace

std::string diffPlaceHtml(const gitlab::Discussion& discussion) {
  for (const gitlab::Note& note : discussion.notes) {
    std::optional<std::string_view> path = note.position.stringAt({"new_path"});
    if (!path) path = note.position.stringAt({"old_path"});
    if (!path) continue;
    return "<div class=\"diff-place\"><code>" + isolatedText(*path) + "</code>" +
           linesOf(note.position) + "</div>\n";
  }
  return {};
}

}  // namespace mirror
