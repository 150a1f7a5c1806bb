#include "support/json/targets.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace support::json {
namespace {

// Folds a member name for the case-insensitive match: ASCII letters to lower
// case, and the two non-ASCII letters whose case folding is an ASCII letter
// (U+017F long s, U+212A Kelvin sign) to that letter.
std::string foldName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      folded.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (name.substr(i, 2) == "\xC5\xBF") {
      folded.push_back('s');
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      folded.push_back('k');
      i += 2;
    } else {
      folded.push_back(c);
    }
  }
  return folded;
}

}  // namespace

bool StringTarget::acceptString(std::string_view text) {
  field_->clear();
  appendWithReplacement(*field_, text);
  return true;
}

bool TimestampTarget::acceptString(std::string_view text) {
  auto parsed = parseTimestamp(text);
  if (!parsed.ok()) return false;
  *field_ = parsed.value();
  return true;
}

Result<ValueTarget*> RecordTarget::member(std::string_view key) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == key) return field(i);
  }
  // Only names with capitals or non-ASCII bytes fold to something else.
  const bool mayFold = std::any_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
  });
  if (!mayFold) return static_cast<ValueTarget*>(nullptr);
  const std::string folded = foldName(key);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == folded) return field(i);
  }
  return static_cast<ValueTarget*>(nullptr);
}

}  // namespace support::json
