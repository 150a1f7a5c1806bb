#pragma once
// The history's packs: the large ones a run of many files wrote, kept as
// they are, and one small pack of everything since, which each commit
// writes again with its new objects, so that the new trees and indexes
// are stored as deltas of their last versions. A pack is self-contained:
// a new version in a pack of its own is stored whole, 5 MB of trees and
// the 14 MB of index.json on every run of 200,000 issues.

#include <cstddef>
#include <string>

#include "support/error.hpp"

namespace mirror::history {

// A run that commits this many files or more keeps the packs it wrote.
inline constexpr std::size_t kFilesOfAKeptPack = 2000;

// Packs everything that is neither loose nor in a kept pack, with the
// trees and single files of main's last commit, into one pack, and takes
// away the packs and loose objects it replaced. With `keepNew` (a run
// that wrote many files) the packs not yet kept are kept first: they are
// too large to be written again by every run. A kill at any point leaves
// every object in a complete pack or loose.
support::Status packHistory(const std::string& gitDir, const std::string& head, bool keepNew);

}  // namespace mirror::history
