/*
 * Fetches an issue's label, milestone and state events with one client call per list and writes
 * them as a single JSON object. fetchEvents streams each list straight into content.text, and
 * eventsCompanion hands that function out with its name and message.
 */
#include "mirror/events.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "mirror/messages.hpp"
#include "support/json/value.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

// Each member of the file and the list it holds, in the file's order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kEventLists = {{
    {"label_events", "resource_label_events"},
    {"milestone_events", "resource_milestone_events"},
    {"state_events", "resource_state_events"},
}};

support::Result<CompanionContent> fetchEvents(const IssueWork& work) {
  CompanionContent content;
  support::JsonWriter writer(content.text);
  writer.beginObject();
  for (const auto& [member, resource] : kEventLists) {
    auto events = work.client.fetchIssueEvents(work.connection, work.iid, resource, work.observer);
    // The first list that fails ends the fetch, and the half-written object goes away with
    // content.
    if (!events.ok()) return failedFetch(kEventsName, work.iid, events.error());
    writer.key(member);
    writer.beginArray();
    for (const support::json::JsonValue& event : events.value()) {
      support::json::writeValue(writer, event);
    }
    writer.endArray();
    // The tally runs over all three lists: 2 label events, no milestone events and 1 state event
    // count as 3 items.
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
