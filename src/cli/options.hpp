#pragma once
// The options this tool declares, bound to the fields they set.

#include <string>
#include <vector>

#include "cli/option_parser.hpp"
#include "mirror/run/config.hpp"

namespace cli {

// Every option, each with its help text: the one list is the table in
// options.cpp (the usage text sorts it by name, so its order is free).
// version and v set `showVersion`; project and p both set Config::project.
// token-file sets `tokenFile`.
std::vector<OptionSpec> declareOptions(mirror::Config& config, bool& showVersion,
                                       std::string& tokenFile);

}  // namespace cli
