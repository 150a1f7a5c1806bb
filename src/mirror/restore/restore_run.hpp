#pragma once
// -restore: the mirror in a destination put back into another project of
// an instance, issue by issue with its number and dates, its comments, its
// files and its links, resumable after any failure or kill.

#include <string>

#include "support/error.hpp"

namespace mirror {

struct RestoreConfig {
  std::string gitLabURL;  // the target's instance
  std::string project;    // the target project, as given to -p
  std::string token;      // a secret, never shown
  std::string dest;       // the mirror
  int retries = 0;
  bool dryRun = false;  // only GET requests: say what would be restored
};

// Refuses, before any write, a destination without a mirror ("loading
// state: %w"), the mirror's own project, a token that is neither the
// target's owner's nor an administrator's, and a target that holds issues
// this restore did not make. Then restores the labels and milestones the
// issues name, each issue in ascending number, the links between them and,
// last, each issue's update time; prints "\rRestored %d of %d issues..."
// and the two closing lines. A failure's message names its step; a later
// run goes on from where it ended.
support::Status restore(const RestoreConfig& config);

}  // namespace mirror
