#pragma once
// Which companions a run keeps for the items of a kind: those the options
// enable, links for issues only, approvals for merge requests always.

#include <vector>

#include "mirror/companions/companion.hpp"
#include "mirror/run/config.hpp"
#include "mirror/store/kind.hpp"

namespace mirror {

// In the order of their lines.
std::vector<Companion> enabledCompanions(const Config& config, const Kind& kind);

// Whether the run keeps any companion: only such a run lasts long enough to
// be stopped midway and gone on with, and so is stopped by a signal only
// between requests.
bool keepsCompanions(const Config& config);

}  // namespace mirror
