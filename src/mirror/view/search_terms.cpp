#include "mirror/view/search_terms.hpp"

#include <array>
#include <cstdio>
#include <optional>

#include "support/json/writer.hpp"
#include "support/utf8.hpp"

namespace mirror {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Punctuation, symbols, arrows, box drawing and emoji: no word holds them.
constexpr std::array kSeparators = {
    Range{0x80, 0xA9},     Range{0xAB, 0xB1},     Range{0xB4, 0xB4},       Range{0xB6, 0xB8},
    Range{0xBB, 0xBB},     Range{0xBF, 0xBF},     Range{0xD7, 0xD7},       Range{0xF7, 0xF7},
    Range{0x2000, 0x2BFF}, Range{0x2E00, 0x2E7F}, Range{0x3000, 0x303F},   Range{0xFE10, 0xFE1F},
    Range{0xFE30, 0xFE4F}, Range{0xFF00, 0xFF0F}, Range{0xFF1A, 0xFF20},   Range{0xFF3B, 0xFF40},
    Range{0xFF5B, 0xFF65}, Range{0xFFF0, 0xFFFF}, Range{0x1F000, 0x1FAFF},
};

// Han, kana, Hangul and their kin: written without spaces between words.
constexpr std::array kPaired = {
    Range{0x1100, 0x11FF}, Range{0x2E80, 0x2FDF}, Range{0x3040, 0x30FF},   Range{0x3100, 0x31FF},
    Range{0x3400, 0x4DBF}, Range{0x4E00, 0x9FFF}, Range{0xA960, 0xA97F},   Range{0xAC00, 0xD7AF},
    Range{0xF900, 0xFAFF}, Range{0xFF66, 0xFF9F}, Range{0x20000, 0x3134F},
};

// Combining accents, which a folded word drops.
constexpr Range kMarks{0x300, 0x36F};

// The letter each of U+00C0 to U+017F folds to, '.' where it has no base
// letter (it only loses its case) and '-' where it separates words.
constexpr std::string_view kLatinBases =
    "aaaaaa.ceeeeiiii.nooooo-ouuuuy..aaaaaa.ceeeeiiii.nooooo-ouuuuy.y"
    "aaaaaaccccccccdd..eeeeeeeeeegggg"
    "gggghh..iiiiiiiii...jjkk.llllll."
    "...nnnnnn...oooooo..rrrrrrssssss"
    "sstttt..uuuuuuuuuuuuwwyyyzzzzzz.";
static_assert(kLatinBases.size() == 0x180 - 0xC0);

bool within(char32_t c, const auto& ranges) {
  for (const Range& range : ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// Whether U+0100 to U+017F `c` is a capital, which its next code point
// lowers.
bool isLatinExtendedCapital(char32_t c) {
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 0;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1;
  return false;
}

char32_t foldLatin(char32_t c) {
  const char base = kLatinBases[c - 0xC0];
  if (base != '.') return static_cast<unsigned char>(base);
  if (c < 0x100) return c <= 0xDE ? c + 0x20 : c;
  return isLatinExtendedCapital(c) ? c + 1 : c;
}

// Greek with its tonos and Cyrillic with its diaeresis lose them.
char32_t foldGreekOrCyrillic(char32_t c) {
  switch (c) {
    case 0x386:
    case 0x3AC: return 0x3B1;
    case 0x388:
    case 0x3AD: return 0x3B5;
    case 0x389:
    case 0x3AE: return 0x3B7;
    case 0x38A:
    case 0x3AF: return 0x3B9;
    case 0x38C:
    case 0x3CC: return 0x3BF;
    case 0x38E:
    case 0x3CD: return 0x3C5;
    case 0x38F:
    case 0x3CE: return 0x3C9;
    case 0x401:
    case 0x451: return 0x435;
    default: break;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// The fold of letter `c`: itself where it has none.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c >= 0xC0 && c <= 0x17F) return foldLatin(c);
  if (c >= 0x386 && c <= 0x451) return foldGreekOrCyrillic(c);
  return c;
}

enum class CharacterClass { Separator, Mark, Paired, Letter };

CharacterClass classOf(char32_t c) {
  if (c < 0x80) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alnum ? CharacterClass::Letter : CharacterClass::Separator;
  }
  if (c >= 0xC0 && c <= 0x17F && kLatinBases[c - 0xC0] == '-') return CharacterClass::Separator;
  if (within(c, kSeparators)) return CharacterClass::Separator;
  if (c >= kMarks.first && c <= kMarks.last) return CharacterClass::Mark;
  if (within(c, kPaired)) return CharacterClass::Paired;
  return CharacterClass::Letter;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code point at `text[at]` and its length; none where the byte there
// begins no well-formed sequence.
std::optional<char32_t> codePointAt(std::string_view text, std::size_t at, std::size_t length) {
  if (length == 0) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

// Cuts a text into terms as it is walked, one code point at a time.
class TermCutter {
 public:
  explicit TermCutter(std::vector<SearchTerm>& terms) : terms_(terms) {}

  void take(char32_t c, std::size_t at) {
    switch (classOf(c)) {
      case CharacterClass::Separator: endRuns(); break;
      case CharacterClass::Mark: break;
      case CharacterClass::Paired:
        endWord();
        takePaired(c, at);
        break;
      case CharacterClass::Letter:
        endPaired();
        if (word_.empty()) wordStart_ = at;
        appendUtf8(word_, fold(c));
        break;
    }
  }
  void endRuns() {
    endWord();
    endPaired();
  }

 private:
  void endWord() {
    if (!word_.empty() && word_.size() <= kLongestSearchTerm) {
      terms_.push_back({std::move(word_), wordStart_});
    }
    word_.clear();
  }
  // Each character after the first makes a pair with the one before it; a
  // character alone is a term by itself.
  void takePaired(char32_t c, std::size_t at) {
    if (pairedCount_ > 0) {
      std::string pair;
      appendUtf8(pair, previous_);
      appendUtf8(pair, c);
      terms_.push_back({std::move(pair), previousStart_});
    }
    previous_ = c;
    previousStart_ = at;
    ++pairedCount_;
  }
  void endPaired() {
    if (pairedCount_ == 1) {
      std::string alone;
      appendUtf8(alone, previous_);
      terms_.push_back({std::move(alone), previousStart_});
    }
    pairedCount_ = 0;
  }

  std::vector<SearchTerm>& terms_;
  std::string word_;
  std::size_t wordStart_ = 0;
  char32_t previous_ = 0;
  std::size_t previousStart_ = 0;
  std::size_t pairedCount_ = 0;
};

void appendRanges(std::string& out, std::string_view name, const auto& ranges) {
  out.append(name).append(": [");
  bool first = true;
  for (const Range& range : ranges) {
    if (!first) out.push_back(',');
    first = false;
    out.append(std::to_string(range.first)).push_back(',');
    out.append(std::to_string(range.last));
  }
  out.append("],\n");
}

}  // namespace

std::vector<SearchTerm> searchTerms(std::string_view text) {
  std::vector<SearchTerm> terms;
  TermCutter cutter(terms);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = support::utf8SequenceLength(text, at);
    const std::optional<char32_t> c = codePointAt(text, at, length);
    if (!c) {
      cutter.endRuns();
      ++at;
      continue;
    }
    cutter.take(*c, at);
    at += length;
  }
  cutter.endRuns();
  return terms;
}

std::uint32_t shardOf(std::string_view term, std::uint32_t shards) {
  std::uint32_t hash = 2166136261U;
  for (const char byte : term) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619U;
  }
  return hash & (shards - 1);
}

std::string shardName(std::uint32_t shard) {
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "%03x", shard);
  return name.data();
}

std::string searchTablesScript() {
  std::string script = "window.issueSearchTables = {\n";
  appendRanges(script, "separators", kSeparators);
  appendRanges(script, "paired", kPaired);
  script.append("marks: [")
      .append(std::to_string(kMarks.first))
      .append(",")
      .append(std::to_string(kMarks.last))
      .append("],\nfolds: {");
  bool first = true;
  for (char32_t c = 0xC0; c <= 0x451; ++c) {
    if (classOf(c) != CharacterClass::Letter || fold(c) == c) continue;
    if (!first) script.push_back(',');
    first = false;
    script.append(std::to_string(c)).push_back(':');
    script.append(std::to_string(fold(c)));
  }
  return script.append("}\n};\n");
}

}  // namespace mirror
