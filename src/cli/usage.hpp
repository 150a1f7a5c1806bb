#pragma once
// The usage text, written to standard error.

#include <string>
#include <string_view>
#include <vector>

#include "cli/option_parser.hpp"

namespace cli {

// "Usage: <program> [options] [destination]", the description, and one entry
// per option in alphabetical order of name, each option's default (its value
// now) shown when it is not empty or false.
std::string usageText(std::string_view program, const std::vector<OptionSpec>& options);

}  // namespace cli
