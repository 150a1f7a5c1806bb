#pragma once
// -restore: the mirror in a destination put back into another project of
// an instance, issue by issue with its number and dates, its comments, its
// files and its links, resumable after any failure or kill.

#include <memory>
#include <string>

#include "gitlab/pacer.hpp"

#include "support/error.hpp"

namespace mirror {

struct RestoreConfig {
  std::string gitLabURL;  // the target's instance
  std::string project;    // the target project, as given to -p
  std::string token;      // a secret, never shown
  std::string dest;       // the mirror
  int retries = 0;
  bool dryRun = false;                   // only GET requests: say what would be restored
  std::shared_ptr<gitlab::Pacer> pacer;  // none where nothing is paced
};

// Refuses, before any write, a destination without a mirror ("%s holds no
// mirror to restore (no .sync-state.json)"; a state that does not read,
// "loading state: %w"), the mirror's own project, a token that is neither
// the target's owner's nor an administrator's, and a target that holds
// issues this restore did not make. Then restores the labels and
// milestones the issues name, each issue in ascending number, closes the
// milestones the mirror holds closed, the links between the issues and,
// last, each issue's update time; prints "\rRestored %d of %d issues..."
// and the two closing lines: what it restored, or "Nothing to restore: all
// %d issues are already in %s" when it found every write done, and what it
// could not (system notes, events, links to other projects or to issues
// not in the mirror, files unavailable in the mirror, merge requests,
// labels the target refused). A failure's message names its step; a later
// run goes on from where it ended.
support::Status restore(const RestoreConfig& config);

}  // namespace mirror
