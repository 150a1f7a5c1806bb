#pragma once
// The mark a commit leaves in the history that the disk is as main holds
// it: main's commit and the stamps of every kept place (catalogue.hpp).
// A -history run takes it away before it changes any kept file, so that a
// run killed at any point leaves none. While the mark stands and the kept
// directories still bear its stamps, no other run has written in them
// (every writer of the mirror puts a new file in place, which changes its
// directory's stamp): the run's own record of what it changed then names
// every item file that may differ from main, and the single files (the
// indexes, the labels) are the ones whose stamps changed. Without it, the
// commit compares the disk with main file by file.

#include <map>
#include <optional>
#include <string>

#include "mirror/history/kept_files.hpp"
#include "support/error.hpp"

namespace mirror::history {

struct CleanMark {
  std::string commit;
  // Each kept place's path to its stamp, none where nothing was there.
  std::map<std::string, std::optional<FileStamp>> stamps;
};

// Takes away the mark of the history in `dest`: the mark where there was
// one, its commit main's and its directories' stamps those of the disk
// now; none otherwise (no history yet, a kill, another run's writing).
support::Result<std::optional<CleanMark>> takeCleanMark(const std::string& dest);

// Marks the disk of `dest` as `commit` of its history `gitDir` holds it.
support::Status leaveCleanMark(const std::string& dest, const std::string& gitDir,
                               const std::string& commit);

// The stamps of the kept places of `dest` now.
std::map<std::string, std::optional<FileStamp>> keptPlaceStamps(const std::string& dest);

}  // namespace mirror::history
