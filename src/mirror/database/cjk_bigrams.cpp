#include "mirror/database/cjk_bigrams.hpp"

#include <vector>

#include "support/utf8.hpp"

namespace mirror::database {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kCjkRanges[] = {
    {0x1100, 0x11FF},    // Hangul Jamo
    {0x3040, 0x309F},    // Hiragana
    {0x30A0, 0x30FF},    // Katakana
    {0x3130, 0x318F},    // Hangul Compatibility Jamo
    {0x31F0, 0x31FF},    // Katakana Phonetic Extensions
    {0x3400, 0x4DBF},    // CJK Unified Ideographs Extension A
    {0x4E00, 0x9FFF},    // CJK Unified Ideographs
    {0xAC00, 0xD7AF},    // Hangul Syllables
    {0xF900, 0xFAFF},    // CJK Compatibility Ideographs
    {0xFF66, 0xFF9F},    // Halfwidth Katakana
    {0x20000, 0x3134F},  // the supplementary ideographic planes
};

// The code point of the well-formed sequence of `length` bytes at `text`.
char32_t decode(std::string_view text, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(text[i] & 0xFF); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

void appendRun(std::string& out, const std::vector<std::string_view>& run) {
  if (run.empty()) return;
  if (!out.empty()) out += ' ';
  if (run.size() == 1) {
    out.append(run.front());
    return;
  }
  for (std::size_t i = 0; i + 1 < run.size(); ++i) {
    if (i > 0) out += ' ';
    out.append(run[i]).append(run[i + 1]);
  }
}

}  // namespace

bool isCjk(char32_t c) {
  for (const CodePointRange& range : kCjkRanges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

std::string cjkBigrams(std::string_view text) {
  std::string out;
  std::vector<std::string_view> run;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = support::utf8SequenceLength(text, at);
    if (length > 1 && isCjk(decode(text.substr(at), length))) {
      run.push_back(text.substr(at, length));
    } else {
      appendRun(out, run);
      run.clear();
    }
    at += length == 0 ? 1 : length;
  }
  appendRun(out, run);
  return out;
}

}  // namespace mirror::database
