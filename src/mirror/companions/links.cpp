/*
 * Fetches an issue's links and writes them as one JSON array; linksCompanion() hands this function
 * to the step.
 */
#include "mirror/companions/links.hpp"

#include "mirror/companions/messages.hpp"
#include "support/json/record.hpp"
#include "support/json/value.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

support::Result<CompanionContent> fetchLinks(const IssueWork& work) {
  auto links = work.client.fetchIssueLinks(work.connection, work.iid, work.observer);
  if (!links.ok()) return failedFetch(kLinksName, work, links.error());
  // The count is the array's size, so an issue without links adds 0 items yet still yields content
  // to write.
  CompanionContent content{.tally = {.items = links.value().size()}};
  support::JsonWriter writer(content.text);
  support::json::writeValue(writer, links.value());
  return content;
}

}  // namespace

Companion linksCompanion() {
  return {.name = kLinksName, .fetch = fetchLinks, .synced = messages::syncedOf};
}

}  // namespace mirror
