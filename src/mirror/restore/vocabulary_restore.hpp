#pragma once
// The labels, milestones and users a restore's issues name, made or found
// on the target before the first issue.

#include <set>
#include <string>

#include "mirror/restore/context.hpp"
#include "support/error.hpp"

namespace mirror {

// What the mirror's issues name.
struct NamedVocabulary {
  std::set<std::string> labels;
  std::set<std::string> milestones;  // titles
  std::set<std::string> usernames;   // of assignees
};

// Creates on the target each label and milestone of `named` that it lacks:
// with the colours, descriptions and dates of the mirror's labels.json and
// milestones.json where it has them, else by name with GitLab's defaults;
// fills the context's milestone ids. Looks up each username's user on the
// target (one not found is none). Fails with "creating label %s: %w" and
// the like.
support::Status restoreVocabulary(RestoreContext& context, const NamedVocabulary& named);

}  // namespace mirror
