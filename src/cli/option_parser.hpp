#pragma once
// The command-line grammar: one or two hyphens, "name=value" or a text
// option's value in the next argument, scanning stopping at the first
// argument that is not an option. Written here because the usual libraries'
// grammars differ in small ways that users of this tool rely on.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

struct OptionSpec {
  std::string_view name;
  std::string_view help;
  // Exactly one of these is set: the field a boolean, a text or an integer
  // option sets.
  bool* flag = nullptr;
  std::string* text = nullptr;
  int* number = nullptr;
  // The values an integer option accepts.
  int minimum = 0;
  int maximum = 0;
};

// The names h and help: the caller prints the usage and exits with status 0.
struct HelpRequested {};

// A line such as "flag provided but not defined: -x".
struct ParseError {
  std::string line;
};

// The arguments left after the options.
using Positionals = std::vector<std::string>;

// Parses `arguments` (without the program name), setting the fields that the
// options name; the later of two options for one field wins.
std::variant<Positionals, HelpRequested, ParseError> parseOptions(
    const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options);

// Whether `argument` is written as one of `options` would be ("-name",
// "--name", "-name=value"): a positional argument that reads as one was
// most likely meant as one.
bool namesOption(std::string_view argument, const std::vector<OptionSpec>& options);

// `text` double-quoted with escapes for quotes, backslashes, control
// characters and invalid UTF-8, as messages quote user input.
std::string quoted(std::string_view text);

}  // namespace cli
