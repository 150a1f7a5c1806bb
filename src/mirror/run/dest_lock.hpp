#pragma once
// The lock a run holds on its destination for as long as it runs: a second
// run into the same destination, such as an overlapping cron job, ends at
// once instead of racing the first.

#include <string>

#include "support/directory_lock.hpp"
#include "support/error.hpp"

namespace mirror {

// Fails with "%s is in use by another run of issue-mirror" while another
// process holds it.
support::Result<support::DirectoryLock> lockDest(const std::string& dest);

}  // namespace mirror
