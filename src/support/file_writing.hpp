#pragma once
// The one way this tool writes a file: whole, into a file in the same
// directory that has no name yet or a temporary one, then put in place under
// the target's name by one link or rename. A reader, a crash or a kill at any
// instant sees the old content or the new, never a part.

#include <functional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace support {

// Cached leaves the new content to the kernel's writeback: safe against a
// crash or kill of this process. Durable waits until content and rename are
// on the disk: safe against a power loss too, at the price of a disk flush.
enum class Durability { Cached, Durable };

// Replaces the file at `path` with `content`. A new file gets mode 0644
// (umask applies); an existing regular file keeps its mode; a symbolic link at
// `path` is replaced, not followed. On failure the new file is removed and
// the old content stays.
Status writeFileAtomically(const std::string& path, std::string_view content,
                           Durability durability = Durability::Cached);

// Gives a file's content piece by piece: each call puts the next piece in
// `out` (given empty) and answers whether more follow.
using ContentPieces = std::function<Result<bool>(std::string& out)>;

// As above, for content too large to hold at once; a failing piece fails
// the write and leaves the old content.
Status writeFileAtomically(const std::string& path, const ContentPieces& pieces,
                           Durability durability = Durability::Cached);

// Waits until everything written to the file system that holds `path` is on
// the disk: one flush instead of one per file written before.
Status flushFileSystem(const std::string& path);

// A temporary name beside `path` that no other writer uses:
// ".<name>.tmp-<pid>-<n>", the process ID telling processes apart, the
// counter this process's writes.
std::string temporaryPath(const std::string& path);

// Whether `name` is one of the temporary names used above: ".<target>.tmp-"
// followed by digits and "-". Such a name never ends in ".json".
bool isTemporaryName(std::string_view name);

// Removes temporary files that a killed writer left in `directory`, as far
// as it can: a directory that cannot be listed simply holds none to remove.
void removeLeftoverTemporaryFiles(const std::string& directory);

}  // namespace support
