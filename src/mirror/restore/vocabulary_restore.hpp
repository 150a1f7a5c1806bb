#pragma once
// The labels, milestones and users a restore's issues name, made or found
// on the target before the first issue; the milestones closed after the
// last.

#include <set>
#include <string>
#include <vector>

#include "mirror/restore/context.hpp"
#include "mirror/store/vocabulary.hpp"
#include "support/error.hpp"

namespace mirror {

// What the mirror's issues name.
struct NamedVocabulary {
  std::set<std::string> labels;
  std::set<std::string> milestones;  // titles
  std::set<std::string> usernames;   // of assignees
};

// Creates on the target each label and milestone of `named` that it lacks:
// with the colours, descriptions and dates of the mirror's `vocabulary`
// where it has them, else by name with GitLab's defaults; fills the
// context's label names and milestone ids. A label the target holds in
// another letter case is that one (GitLab takes no second). A label the
// target refuses (400, 409, 422: a colour it does not take, a name it
// holds) is warned of with the server's words, and the issues go without
// it; a dry run foresees a name held in another case and a colour of no
// form GitLab takes. Looks up each username's user on the target (one not
// found is none). Fails with "creating label %s: %w" and the like.
support::Status restoreVocabulary(RestoreContext& context, const NamedVocabulary& named,
                                  const Vocabulary& vocabulary);

// Closes, once, each milestone of `named` that `vocabulary` holds closed
// and this restore made (one the target had is left as it is): after the
// issues, which were put in it while it was active. Fails with "closing
// milestone %s: %w".
support::Status closeMilestones(RestoreContext& context, const NamedVocabulary& named,
                                const Vocabulary& vocabulary);

// `labels`, the mirror's names of an issue's labels, as the target names
// them, each once, joined by commas as "labels" takes them; those the
// target refused are left out.
std::string labelsOnTarget(const RestoreContext& context, const std::vector<std::string>& labels);

// The names of the labels the target refused, in order.
std::vector<std::string> refusedLabels(const RestoreContext& context);

}  // namespace mirror
