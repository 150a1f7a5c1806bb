#pragma once
// The access token kept in a file, as systemd credentials and container
// secrets provide it: out of the command line, where every process listing
// shows it.

#include <string>

#include "support/error.hpp"

namespace cli {

// The token in the file at `path` (links followed), without the line break
// that ends it. Refuses, as ssh does for keys, a file that anyone but its
// owner may read or write, whose token would be no secret ("token file %s is
// open to others (mode %04o): make it readable by its owner only (chmod
// 600)"), and an empty one ("token file %s holds no token"). Errors of
// reading it name the file ("reading token file %s: %w").
support::Result<std::string> readTokenFile(const std::string& path);

}  // namespace cli
