#pragma once
// The options this tool declares, bound to the fields they set.

#include <vector>

#include "cli/option_parser.hpp"
#include "mirror/run/config.hpp"

namespace cli {

// In the order of declaration: version, v, gitlab-url, project, p, token,
// open-only, after, before, comments, events, attachments, all-fields, html,
// offline, retries.
// version and v set `showVersion`; project and p both set Config::project.
std::vector<OptionSpec> declareOptions(mirror::Config& config, bool& showVersion);

}  // namespace cli
