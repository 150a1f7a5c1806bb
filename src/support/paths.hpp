#pragma once
// Lexical path handling: joining and cleaning without touching the disk.

#include <string>
#include <string_view>

namespace support {

// The shortest equivalent of `path` by lexical rules: repeated slashes become
// one, "." elements go, ".." removes the element before it (and is dropped at
// the root), no trailing slash; an empty result is ".".
std::string cleanPath(std::string_view path);

// `base` and `name` joined with "/" and cleaned ("./issues" + "open" gives
// "issues/open").
std::string joinPath(std::string_view base, std::string_view name);

}  // namespace support
