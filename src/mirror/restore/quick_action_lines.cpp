#include "mirror/restore/quick_action_lines.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace mirror {
namespace {

constexpr std::size_t kNoLine = std::string::npos;

// `text` as the extractor sees it, cut into lines.
struct Lines {
  std::string text;                 // without "\r"
  std::vector<std::size_t> starts;  // of each line in `text`

  explicit Lines(std::string_view raw) {
    text.reserve(raw.size());
    for (const char c : raw) {
      if (c != '\r') text.push_back(c);
    }
    starts.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts.push_back(i + 1);
    }
  }
  std::size_t count() const { return starts.size(); }
  std::size_t end(std::size_t line) const {
    return line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
  }
  std::string_view at(std::size_t line) const {
    return std::string_view(text).substr(starts[line], end(line) - starts[line]);
  }
  std::size_t lineOf(std::size_t position) const {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), position) -
                                    starts.begin()) -
           1;
  }
};

// Where each block may close, found once: a text of many lines that open
// a block and never close one costs no more than another.
struct Closings {
  std::vector<std::size_t> fences;  // lines exactly "```"
  std::vector<std::size_t> quotes;  // lines exactly ">>>"
  // "\n</" positions whose tag ends a line, and that line.
  std::vector<std::pair<std::size_t, std::size_t>> tags;
  std::vector<std::size_t> nextAngle;  // the first ">" at or after each position

  explicit Closings(const Lines& lines) {
    for (std::size_t line = 0; line < lines.count(); ++line) {
      if (lines.at(line) == "```") fences.push_back(line);
      if (lines.at(line) == ">>>") quotes.push_back(line);
    }
    const std::string& text = lines.text;
    nextAngle.assign(text.size() + 1, kNoLine);
    for (std::size_t at = text.size(); at-- > 0;) {
      nextAngle[at] = text[at] == '>' ? at : nextAngle[at + 1];
    }
    for (std::size_t at = text.find("\n</"); at != kNoLine; at = text.find("\n</", at + 1)) {
      const std::size_t closed = nextAngle[at + 3];
      if (closed != kNoLine && closed > at + 3 &&
          (closed + 1 == text.size() || text[closed + 1] == '\n')) {
        tags.emplace_back(at, lines.lineOf(closed));
      }
    }
  }
};

// The block of (1) or (4) opened by `line`: up to the first line exactly
// `marker` whose "\n" is past the opening marker and one more character
// (the pattern's ".+?"). The line that closes it, or kNoLine.
std::size_t markedBlockEnd(const Lines& lines, std::size_t line, std::string_view marker,
                           const std::vector<std::size_t>& closing) {
  if (!lines.at(line).starts_with(marker)) return kNoLine;
  const std::size_t minimum = lines.starts[line] + marker.size() + 2;
  const auto found =
      std::find_if(std::upper_bound(closing.begin(), closing.end(), line), closing.end(),
                   [&](std::size_t next) { return lines.starts[next] >= minimum; });
  return found == closing.end() ? kNoLine : *found;
}

// The span of (2): from any line start up to `opening`, the last backtick
// at least two characters before the text's last backtick that ends a
// line, to that one.
struct InlineCode {
  std::size_t opening = kNoLine;
  std::size_t lastLine = kNoLine;

  explicit InlineCode(const Lines& lines) {
    const std::string& text = lines.text;
    for (std::size_t at = text.rfind('`'); at != kNoLine;
         at = at > 0 ? text.rfind('`', at - 1) : kNoLine) {
      if (at + 1 != text.size() && text[at + 1] != '\n') continue;
      if (at >= 2) opening = text.rfind('`', at - 2);
      if (opening != kNoLine) lastLine = lines.lineOf(at);
      return;
    }
  }
  // The line where (2) ends when tried at `line`, or kNoLine.
  std::size_t end(const Lines& lines, std::size_t line) const {
    return opening != kNoLine && opening >= lines.starts[line] ? lastLine : kNoLine;
  }
};

// The HTML block (3) opened at `line`: "<", characters but ">" (line
// breaks too), ">" and a line break; then at least one character; then a
// line break, "</", characters but ">", and ">" ending a line.
std::size_t htmlBlockEnd(const Lines& lines, std::size_t line, const Closings& closings) {
  const std::string& text = lines.text;
  const std::size_t start = lines.starts[line];
  if (text.size() < start + 2 || text[start] != '<' || text[start + 1] == '>') return kNoLine;
  const std::size_t opened = closings.nextAngle[start + 1];
  if (opened == kNoLine || opened + 1 >= text.size() || text[opened + 1] != '\n') return kNoLine;
  const auto found = std::lower_bound(closings.tags.begin(), closings.tags.end(),
                                      std::pair<std::size_t, std::size_t>(opened + 3, 0));
  return found == closings.tags.end() ? kNoLine : found->second;
}

// The block of (3) or (4) opened at `line`, or kNoLine.
std::size_t laterBlockEnd(const Lines& lines, std::size_t line, const Closings& closings) {
  const std::size_t end = htmlBlockEnd(lines, line, closings);
  return end != kNoLine ? end : markedBlockEnd(lines, line, ">>>", closings.quotes);
}

void mark(std::vector<QuickActionLine>& reading, std::size_t first, std::size_t last,
          QuickActionLine kind) {
  std::fill(reading.begin() + static_cast<std::ptrdiff_t>(first),
            reading.begin() + static_cast<std::ptrdiff_t>(last) + 1, kind);
}

// One version's reading, kBlock for every line it skips; that of versions
// without (2) where `inlineCode` is null.
std::vector<QuickActionLine> readAsVersion(const Lines& lines, const Closings& closings,
                                           const InlineCode* inlineCode) {
  std::vector<QuickActionLine> reading(lines.count(), QuickActionLine::kRead);
  std::size_t line = 0;
  while (line < lines.count()) {
    std::size_t end = markedBlockEnd(lines, line, "```", closings.fences);
    if (end == kNoLine && inlineCode != nullptr) end = inlineCode->end(lines, line);
    if (end == kNoLine) end = laterBlockEnd(lines, line, closings);
    if (end == kNoLine) {
      ++line;
      continue;
    }
    mark(reading, line, end, QuickActionLine::kBlock);
    line = end + 1;
  }
  return reading;
}

}  // namespace

std::vector<QuickActionLine> readQuickActionLines(std::string_view text) {
  const Lines lines(text);
  const Closings closings(lines);
  const InlineCode inlineCode(lines);
  std::vector<QuickActionLine> reading = readAsVersion(lines, closings, &inlineCode);
  const std::vector<QuickActionLine> older = readAsVersion(lines, closings, nullptr);
  for (std::size_t line = 0; line < reading.size(); ++line) {
    if (reading[line] == QuickActionLine::kBlock && older[line] != QuickActionLine::kBlock) {
      reading[line] = QuickActionLine::kSkippedByOne;
    }
  }
  return reading;
}

}  // namespace mirror
