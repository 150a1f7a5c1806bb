#pragma once
// The sync run: fetches the project's issues and mirrors them into the
// destination directory.

#include "mirror/run/config.hpp"
#include "support/error.hpp"

namespace mirror {

// Runs one sync with `config`. Each step either succeeds or ends the run with
// an error whose prefix names the step. Issue files written before a failure
// stay; the sync state is saved only by a run that succeeded.
support::Status run(const Config& config);

}  // namespace mirror
