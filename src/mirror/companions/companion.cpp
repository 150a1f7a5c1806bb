/*
 * A 404 comes back as a successful result, so callers must check `gone` before they use its empty
 * text.
 */
#include "mirror/companions/companion.hpp"

#include "mirror/companions/messages.hpp"

namespace mirror {

support::Result<CompanionContent> failedFetch(std::string_view name, const IssueWork& work,
                                              const support::Error& error) {
  if (error.status() == 404) return CompanionContent{.gone = true};
  return error.wrap(messages::fetchingOf(name, work.kind, work.iid));
}

}  // namespace mirror
