#include "support/json/writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/strings.hpp"
#include "support/utf8.hpp"

namespace support {
namespace {

// The escape for an ASCII byte, or nullptr when it is written as it is.
const char* asciiEscape(unsigned char byte) {
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '<': return "\\u003c";
    case '>': return "\\u003e";
    case '&': return "\\u0026";
    default: return nullptr;
  }
}

// Bytes written as they are: printable ASCII but for " \\ < > &.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x20; byte < 0x80; ++byte) plain[byte] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

// U+2028 and U+2029 end lines in JavaScript.
bool isLineSeparator(std::string_view text, std::size_t pos, std::size_t length) {
  return length == 3 && text[pos] == '\xE2' && text[pos + 1] == '\x80' &&
         (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9');
}

// Masks whose lowest set bit is the high bit of the first byte of a word (in
// memory order) that stops a verbatim run; 0 when none does. Each term is
// exact at its lowest set bit, which is all that is read of it.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
static_assert(std::endian::native == std::endian::little);

std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char c) {
  const std::uint64_t zeroWhereEqual = word ^ (kOnes * c);
  return (zeroWhereEqual - kOnes) & ~zeroWhereEqual & kHighBits;
}

// Control characters and " \\ < > &: escaped wherever they are.
std::uint64_t escapedAscii(std::uint64_t word) {
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighBits;
  return control | bytesEqualTo(word, '"') | bytesEqualTo(word, '\\') | bytesEqualTo(word, '<') |
         bytesEqualTo(word, '>') | bytesEqualTo(word, '&');
}

// Where text of unknown validity stops: escaped ASCII and every byte of a
// multi-byte sequence, which is then checked.
std::uint64_t notPlainAscii(std::uint64_t word) {
  return (word & kHighBits) | escapedAscii(word);
}

// Where valid UTF-8 stops: escaped ASCII and the lead byte of U+2028/U+2029.
std::uint64_t escapedInValidText(std::uint64_t word) {
  return escapedAscii(word) | bytesEqualTo(word, 0xE2);
}

// Past the byte at `pos`, which stopped a run, when it starts a sequence
// copied as it is; else `pos` itself.
std::size_t pastVerbatimSequence(std::string_view text, std::size_t pos, bool valid) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return pos;
  const std::size_t length = valid ? 3 : utf8SequenceLength(text, pos);  // valid: E2 leads three
  return length == 0 || isLineSeparator(text, pos, length) ? pos : pos + length;
}

// The end of the run from `pos` that is copied as it is: plain ASCII, eight
// bytes at a time, and well-formed multi-byte sequences, so that most
// strings take one append. In text known to be valid UTF-8 only the line
// separators among those sequences stop the run.
std::size_t verbatimRunEnd(std::string_view text, std::size_t pos, bool valid) {
  std::uint64_t word = 0;
  while (pos + sizeof word <= text.size()) {
    std::memcpy(&word, text.data() + pos, sizeof word);
    const std::uint64_t stops = valid ? escapedInValidText(word) : notPlainAscii(word);
    if (stops == 0) {
      pos += sizeof word;
      continue;
    }
    pos += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    const std::size_t next = pastVerbatimSequence(text, pos, valid);
    if (next == pos) return pos;
    pos = next;
  }
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (kPlainAscii[byte] || (valid && byte >= 0x80 && byte != 0xE2)) {
      ++pos;
      continue;
    }
    const std::size_t next = pastVerbatimSequence(text, pos, valid);
    if (next == pos) return pos;
    pos = next;
  }
  return pos;
}

// Appends the escape for the byte or sequence at `pos`, which is not copied
// as it is, and returns how many input bytes it covers.
std::size_t appendEscape(std::string& out, std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte >= 0x80) {
    const bool separator = isLineSeparator(text, pos, utf8SequenceLength(text, pos));
    out.append(!separator ? "\\ufffd" : text[pos + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    return separator ? 3 : 1;
  }
  if (const char* escape = asciiEscape(byte)) {
    out.append(escape);
  } else {
    out.append("\\u00").push_back(kLowerHexDigits[byte >> 4]);
    out.push_back(kLowerHexDigits[byte & 0xF]);
  }
  return 1;
}

#if defined(__SSE2__)
// The bytes of the sixteen at `bytes` of valid UTF-8 that are not copied as
// they are, bit i for byte i: escaped ASCII and the lead byte E2 of the line
// separators. Unlike the word tests above, every bit is exact.
unsigned stopsInValidBlock(const char* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i controlLimit = _mm_set1_epi8(0x1F);
  __m128i stops = _mm_cmpeq_epi8(_mm_max_epu8(block, controlLimit), controlLimit);
  for (const char c : {'"', '\\', '<', '>', '&', '\xE2'}) {
    stops = _mm_or_si128(stops, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

// Valid UTF-8, sixteen bytes at a time: each stop in a block is dealt with
// from the one mask, and the runs between stops appended whole.
void appendValidText(std::string& out, std::string_view text) {
  std::size_t runStart = 0;
  const auto stopAt = [&](std::size_t at) {
    const bool separator = isLineSeparator(text, at, 3);
    if (text[at] == '\xE2' && !separator) return;
    out.append(text, runStart, at - runStart);
    runStart = at + appendEscape(out, text, at);
  };
  constexpr std::size_t kBlockBytes = 16;
  std::size_t pos = 0;
  for (; pos + kBlockBytes <= text.size(); pos += kBlockBytes) {
    for (unsigned stops = stopsInValidBlock(text.data() + pos); stops != 0; stops &= stops - 1) {
      stopAt(pos + static_cast<std::size_t>(std::countr_zero(stops)));
    }
  }
  for (; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte == 0xE2 || (byte < 0x80 && !kPlainAscii[byte])) stopAt(pos);
  }
  out.append(text, runStart);
}
#endif

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  // Checking the whole text first with vector instructions spares checking
  // each multi-byte sequence on the way.
  const bool valid = simdjson::validate_utf8(text.data(), text.size());
#if defined(__SSE2__)
  if (valid) {
    appendValidText(out, text);
    out.push_back('"');
    return;
  }
#endif
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = verbatimRunEnd(text, pos, valid);
    out.append(text, pos, end - pos);
    pos = end;
    if (pos < text.size()) pos += appendEscape(out, text, pos);
  }
  out.push_back('"');
}

void JsonWriter::newline() {
  out_.push_back('\n');
  out_.append(2 * containerHasMembers_.size(), ' ');
}

void JsonWriter::beginValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (containerHasMembers_.empty()) return;
  if (containerHasMembers_.back()) out_.push_back(',');
  containerHasMembers_.back() = true;
  newline();
}

void JsonWriter::open(char bracket) {
  beginValue();
  out_.push_back(bracket);
  containerHasMembers_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool hadMembers = containerHasMembers_.back();
  containerHasMembers_.pop_back();
  if (hadMembers) newline();
  out_.push_back(bracket);
}

void JsonWriter::beginObject() {
  open('{');
}
void JsonWriter::endObject() {
  close('}');
}
void JsonWriter::beginArray() {
  open('[');
}
void JsonWriter::endArray() {
  close(']');
}

void JsonWriter::key(std::string_view name) {
  beginValue();
  appendJsonString(out_, name);
  out_.append(": ");
  afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
  beginValue();
  appendJsonString(out_, text);
}

void JsonWriter::integer(std::int64_t value) {
  beginValue();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

void JsonWriter::number(std::string_view text) {
  beginValue();
  out_.append(text);
}

void JsonWriter::boolean(bool value) {
  beginValue();
  out_.append(value ? "true" : "false");
}

void JsonWriter::timestamp(const Timestamp& value) {
  beginValue();
  out_.push_back('"');
  appendTimestamp(out_, value);
  out_.push_back('"');
}

void JsonWriter::null() {
  beginValue();
  out_.append("null");
}

}  // namespace support
