#pragma once
// -labels: the project's vocabulary, which every issue names but no issue
// describes: labels.json (colours, descriptions) and milestones.json (dates,
// descriptions), each the server's objects as received, in the order
// received, fetched whole each run (a few requests; nothing is incremental
// here).

#include <cstddef>

#include "gitlab/gitlab_client.hpp"
#include "support/error.hpp"

namespace mirror {

struct VocabularyCounts {
  std::size_t labels = 0;
  std::size_t milestones = 0;
};

// Fetches every page of the project's labels (those of its ancestor groups
// too) and milestones and writes both files atomically; a file whose
// content is unchanged is left as it is, so that the view renders its
// pages again only for a real change. Fails with "fetching labels: %w",
// "fetching milestones: %w" or "writing %s: %w"; a failure writes nothing
// of the list that failed.
support::Result<VocabularyCounts> syncVocabulary(const gitlab::GitLabClient& client,
                                                 const std::string& dest);

}  // namespace mirror
