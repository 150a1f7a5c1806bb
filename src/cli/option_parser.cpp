/*
 * Reads options from the front of the argument list and stores each value through the pointer its
 * table entry carries, until an argument that is no option or a "--" ends them. What remains is
 * returned as positionals; a help request or the first error returns at once. Values are stored as
 * they are met, so those before an error stay written and a repeated option keeps its last value.
 */
#include "cli/option_parser.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "support/strings.hpp"
#include "support/utf8.hpp"

namespace cli {
namespace {

std::optional<bool> parseBoolean(std::string_view text) {
  // Matching is exact, so "tRUE" or "yes" is neither list's and comes back as no value.
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "false", "FALSE", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return std::nullopt;
}

// A decimal integer with an optional sign, or none when `text` is not one;
// a number beyond the range of long long reads as that range's end.
std::optional<long long> parseDecimal(std::string_view text) {
  // The sign is noted before it is cut off. A lone "-" leaves nothing behind it and is refused.
  const bool negative = text.starts_with('-');
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is tested before multiplying, so nothing overflows: at 922337203685477580 a next
    // digit 7 still fits exactly, while 8 gives the maximum. Once there the value stays, but the
    // loop goes on, so a later letter still makes the text invalid.
    value = value > (std::numeric_limits<long long>::max() - (c - '0')) / 10
                ? std::numeric_limits<long long>::max()
                : value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<ParseError> setNumber(const OptionSpec& option, std::string_view value) {
  const std::optional<long long> number = parseDecimal(value);
  const std::string prefix =
      "invalid value " + quoted(value) + " for flag -" + std::string(option.name);
  if (!number) return ParseError{prefix + ": parse error"};
  // Tested on the wide number, before the cast to int could change it; on failure the option keeps
  // its earlier value.
  if (*number < option.minimum || *number > option.maximum) {
    return ParseError{prefix + ": value out of range"};
  }
  *option.number = static_cast<int>(*number);
  return std::nullopt;
}

// The pointer leads into the caller's vector and lasts only as long as that is neither changed nor
// destroyed; null means no such option.
const OptionSpec* findOption(const std::vector<OptionSpec>& options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const OptionSpec& option) { return option.name == name; });
  return found == options.end() ? nullptr : &*found;
}

const char* controlEscape(unsigned char byte) {
  switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: return nullptr;
  }
}

}  // namespace

// Quotes text for an error message so that control bytes and broken UTF-8 show as escapes, while
// valid multibyte characters stay readable.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    const std::size_t length = support::utf8SequenceLength(text, pos);
    if (byte == '"' || byte == '\\') {
      out.append({'\\', static_cast<char>(byte)});
    } else if (const char* escape = controlEscape(byte)) {
      out.append(escape);
    } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
      // Reached only by bytes without a short escape, since newline and tab are also below 0x20
      // and were taken above. Byte 0x1B comes out as \x1b.
      out.append("\\x").append(
          {support::kLowerHexDigits[byte >> 4], support::kLowerHexDigits[byte & 0xF]});
    } else {
      // A whole sequence is copied at once, and the continue skips the single-byte step below,
      // which would otherwise drop the next byte.
      out.append(text, pos, length);
      pos += length;
      continue;
    }
    ++pos;
  }
  return out + "\"";
}

bool namesOption(std::string_view argument, const std::vector<OptionSpec>& options) {
  if (!argument.starts_with('-')) return false;
  // Both "-p=x" and "--p=x" are looked up as "p".
  argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
  return findOption(options, argument.substr(0, argument.find('='))) != nullptr;
}

std::variant<Positionals, HelpRequested, ParseError> parseOptions(
    const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options) {
  std::size_t next = 0;
  while (next < arguments.size()) {
    const std::string& argument = arguments[next];
    // A lone "-" or a plain word is left in place as the first positional, whereas "--" has
    // already been stepped over when it ends the loop.
    if (argument.size() < 2 || argument[0] != '-') break;
    ++next;
    const std::size_t hyphens = argument[1] == '-' ? 2 : 1;
    if (hyphens == 2 && argument.size() == 2) break;  // "--" ends the options
    std::string_view name = std::string_view(argument).substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return ParseError{"bad flag syntax: " + argument};
    }
    std::optional<std::string_view> value;
    // Only the first equals sign splits, so "-p=a=b" gives "a=b"; "-p=" gives an empty value,
    // which still counts as given.
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const OptionSpec* option = findOption(options, name);
    if (option == nullptr) {
      // Help is recognized only after the table lookup fails, so a declared option of that name
      // would win.
      if (name == "h" || name == "help") return HelpRequested{};
      return ParseError{"flag provided but not defined: -" + std::string(name)};
    }
    if (option->flag != nullptr) {
      // A boolean never takes the next argument: in "-comments false" the option is set to true
      // and "false" becomes the first positional.
      const std::optional<bool> parsed = value ? parseBoolean(*value) : true;
      if (!parsed) {
        return ParseError{"invalid boolean value " + quoted(*value) + " for -" + std::string(name) +
                          ": parse error"};
      }
      *option->flag = *parsed;
      continue;
    }
    if (!value) {
      if (next == arguments.size())
        return ParseError{"flag needs an argument: -" + std::string(name)};
      // The next argument is taken whatever it looks like, even with a leading hyphen.
      value = arguments[next++];
    }
    if (option->text != nullptr) {
      // An entry with neither flag nor text must carry a number pointer, because setNumber writes
      // through it unchecked.
      option->text->assign(*value);
    } else if (auto invalid = setNumber(*option, *value)) {
      return *invalid;
    }
  }
  return Positionals(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
}

}  // namespace cli
