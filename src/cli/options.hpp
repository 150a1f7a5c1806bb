#pragma once
// The options this tool declares, bound to the fields they set.

#include <string>
#include <vector>

#include "cli/option_parser.hpp"
#include "mirror/run/config.hpp"

namespace cli {

// In the order of declaration: version, v, gitlab-url, project, p, token,
// open-only, after, before, comments, events, attachments, all-fields, html,
// offline, retries.
// version and v set `showVersion`; project and p both set Config::project.
// token-file sets `tokenFile`.
std::vector<OptionSpec> declareOptions(mirror::Config& config, bool& showVersion,
                                       std::string& tokenFile);

}  // namespace cli
