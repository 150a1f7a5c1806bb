#pragma once
// Leaving a file alone where it already holds what a run would write: its
// time then says when its content last changed, and a run over an unchanged
// project writes nothing but its windows. Asked for by the runs whose reader
// cares (-sweep); every other run rewrites its files as it always did.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/directory.hpp"
#include "support/error.hpp"
#include "support/file_writing.hpp"

namespace mirror {

enum class Rewrite { Always, WhenChanged };

// Whether entry `name` of `directory` is a regular file (a link is not
// followed) holding exactly `content`: its size is asked first, and its
// bytes are read only where that matches. Any failure answers false.
bool holdsExactly(const support::Directory& directory, const std::string& name,
                  std::string_view content);
// The same for the file at `path`.
bool holdsExactly(const std::string& path, std::string_view content);
// Whether the regular file at `path` holds exactly the `size` bytes that
// `pieces` give, read a piece at a time; a piece that fails answers false.
bool holdsExactly(const std::string& path, std::uint64_t size,
                  const support::ContentPieces& pieces);

// writeFileAtomically, but with Rewrite::WhenChanged a file that holds
// exactly `content` is not written.
support::Status writeFileUnlessSame(const std::string& path, std::string_view content,
                                    support::Durability durability, Rewrite rewrite);

}  // namespace mirror
