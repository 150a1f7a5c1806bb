#pragma once
// A kind's number index (.issues-index.json, merge_requests/.index.json):
// every number of the kind ever stored, with its last known state. It tells
// new items from updated ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mirror/store/kind.hpp"
#include "mirror/store/unchanged_files.hpp"
#include "support/error.hpp"

namespace mirror {

using IssueIndex = std::unordered_map<std::int64_t, std::string>;

// Reads the index of `kind` in `dest`. A missing file is returned as the
// unwrapped file-not-found error; null reads as an empty index.
support::Result<IssueIndex> loadIndex(const std::string& dest, const Kind& kind);

// Writes the index of `kind` to `dest`, members sorted by the byte order of
// their names ("10" before "9"); an empty index is written as {}.
support::Status saveIndex(const std::string& dest, const Kind& kind, const IssueIndex& index,
                          Rewrite rewrite = Rewrite::Always);

// The index from JSON text: an object whose member names are decimal signed
// 64-bit numbers (sign and leading zeros accepted; of two names for one
// number the later wins) and whose values are texts or null (read as "").
support::Result<IssueIndex> decodeIndex(std::string_view text);
std::string encodeIndex(const IssueIndex& index);

// The issue number named by `text`, if it is one.
std::optional<std::int64_t> parseIssueNumber(std::string_view text);

}  // namespace mirror
