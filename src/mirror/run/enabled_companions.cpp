#include "mirror/run/enabled_companions.hpp"

#include "mirror/companions/approvals.hpp"
#include "mirror/companions/attachments.hpp"
#include "mirror/companions/comments.hpp"
#include "mirror/companions/events.hpp"
#include "mirror/companions/links.hpp"

namespace mirror {

std::vector<Companion> enabledCompanions(const Config& config, const Kind& kind) {
  // Kinds are told apart by address, not by content: the caller must pass kIssueKind itself, as a
  // copy of it would be treated as the other kind.
  const bool issues = &kind == &kIssueKind;
  std::vector<Companion> companions;
  if (config.comments) {
    companions.push_back(commentsCompanion(config.allFields ? Form::Whole : Form::Trimmed));
  }
  if (config.events) companions.push_back(eventsCompanion());
  if (config.links && issues) companions.push_back(linksCompanion());
  if (config.attachments) {
    companions.push_back(
        attachmentsCompanion({.dest = config.dest, .withComments = config.comments}));
  }
  if (!issues) companions.push_back(approvalsCompanion());
  return companions;
}

bool keepsCompanions(const Config& config) {
  return (config.issues && !enabledCompanions(config, kIssueKind).empty()) ||
         (config.mergeRequests && !enabledCompanions(config, kMergeRequestKind).empty());
}

}  // namespace mirror
