/*
 * Builds an issue's events file by fetching the lists of kEventLists one after another and writing
 * each as a member of one JSON object; eventsCompanion() hands this function to the step.
 */
#include "mirror/companions/events.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "mirror/companions/messages.hpp"
#include "mirror/store/event_records.hpp"
#include "support/json/record.hpp"
#include "support/json/value.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

support::Result<CompanionContent> fetchEvents(const IssueWork& work) {
  CompanionContent content;
  support::JsonWriter writer(content.text);
  writer.beginObject();
  for (const auto& [member, resource] : kEventLists) {
    auto events =
        work.client.fetchEvents(work.connection, work.kind.list, work.iid, resource, work.observer);
    // A failure in one list drops the lists already written, so a file holds all of them or is not
    // made.
    if (!events.ok()) return failedFetch(kEventsName, work, events.error());
    writer.key(member);
    support::json::writeValue(writer, events.value());
    content.tally.items += events.value().size();
  }
  writer.endObject();
  return content;
}

}  // namespace

Companion eventsCompanion() {
  return {.name = kEventsName, .fetch = fetchEvents, .synced = messages::syncedOf};
}

}  // namespace mirror
