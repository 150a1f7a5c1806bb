#pragma once
// The one way this tool writes a file: whole, to a temporary name in the same
// directory, then renamed over the target. A reader, a crash or a kill at any
// instant sees the old content or the new, never a part.

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace support {

// Replaces the file at `path` with `content`. A new file gets mode 0644
// (umask applies); an existing regular file keeps its mode; a symbolic link at
// `path` is replaced, not followed. On failure the temporary file is removed
// and the old content stays.
Status writeFileAtomically(const std::string& path, std::string_view content);

// Whether `name` is one of the temporary names used above: ".<target>.tmp-"
// followed by digits and "-". Such a name never ends in ".json".
bool isTemporaryName(std::string_view name);

// Removes temporary files that a killed writer left in `directory`.
Status removeLeftoverTemporaryFiles(const std::string& directory);

}  // namespace support
