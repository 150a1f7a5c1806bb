#pragma once
// -events: each item's history of labels, milestones and states, in
// events/<iid>.json of its kind: one object with "label_events", "milestone_events" and
// "state_events", each the server's events kept whole. The discussions do
// not carry label changes, so this is their only record.

#include <string_view>

#include "mirror/companions/companion.hpp"
#include "mirror/store/layout.hpp"

namespace mirror {

Companion eventsCompanion();

}  // namespace mirror
