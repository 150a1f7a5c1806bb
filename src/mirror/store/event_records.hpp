/*
 * Names the event lists of an events file and maps the parts a reader needs onto structs.
 * kEventLists pairs each key in the file with the server's name for the list, and the mapping of
 * IssueEvents takes its keys from that same table, so the two cannot drift apart in spelling. Each
 * struct has its own jsonFields overload, chosen by the Type tag, and the nested references are
 * described by theirs.
 */
#pragma once
// The events file of an issue (events/<iid>.json): one object whose members
// are the issue's event lists, each kept whole as the server sent it; and
// what a reader takes of each event: who, when, and what changed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gitlab/issue.hpp"
#include "gitlab/issue_json.hpp"
#include "support/json/record.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// Each member of the file and the server's list it holds, in the file's
// order.
struct EventList {
  // Both are views and own no text; the table below fills them from literals, which last as long
  // as the program.
  std::string_view member;
  std::string_view resource;
};
// The size is written out, so a fourth list needs the 3 changed as well as a new member and line
// in the mapping of IssueEvents.
inline constexpr std::array<EventList, 3> kEventLists = {{
    {"label_events", "resource_label_events"},
    {"milestone_events", "resource_milestone_events"},
    {"state_events", "resource_state_events"},
}};

struct LabelRef {
  std::string name;
};
struct LabelEvent {
  support::Timestamp createdAt;
  // Empty when the event names no user, so test it before use.
  std::optional<gitlab::UserRef> user;
  // An event can stand without its label: its time and action remain readable.
  std::optional<LabelRef> label;
  std::string action;
};
struct MilestoneEvent {
  support::Timestamp createdAt;
  std::optional<gitlab::UserRef> user;
  std::optional<gitlab::MilestoneRef> milestone;
  std::string action;
};
struct MergeRequestRef {
  // Set to zero because a plain integer would otherwise be indeterminate until it is decoded.
  std::int64_t iid = 0;
  std::string webURL;
};
struct StateEvent {
  support::Timestamp createdAt;
  std::optional<gitlab::UserRef> user;
  std::string state;
  // This and the merge request are separate optionals, so a reader has to cope with neither being
  // set.
  std::optional<std::string> sourceCommit;
  std::optional<MergeRequestRef> sourceMergeRequest;
};
struct IssueEvents {
  std::vector<LabelEvent> labelEvents;
  std::vector<MilestoneEvent> milestoneEvents;
  std::vector<StateEvent> stateEvents;
};

constexpr auto jsonFields(support::json::Type<LabelRef>) {
  return std::tuple{support::json::field("name", &LabelRef::name)};
}
constexpr auto jsonFields(support::json::Type<LabelEvent>) {
  using support::json::field;
  return std::tuple{field("created_at", &LabelEvent::createdAt), field("user", &LabelEvent::user),
                    field("label", &LabelEvent::label), field("action", &LabelEvent::action)};
}
constexpr auto jsonFields(support::json::Type<MilestoneEvent>) {
  using support::json::field;
  return std::tuple{
      field("created_at", &MilestoneEvent::createdAt), field("user", &MilestoneEvent::user),
      field("milestone", &MilestoneEvent::milestone), field("action", &MilestoneEvent::action)};
}
constexpr auto jsonFields(support::json::Type<MergeRequestRef>) {
  using support::json::field;
  return std::tuple{field("iid", &MergeRequestRef::iid),
                    field("web_url", &MergeRequestRef::webURL)};
}
constexpr auto jsonFields(support::json::Type<StateEvent>) {
  using support::json::field;
  return std::tuple{field("created_at", &StateEvent::createdAt), field("user", &StateEvent::user),
                    field("state", &StateEvent::state),
                    field("source_commit", &StateEvent::sourceCommit),
                    field("source_merge_request", &StateEvent::sourceMergeRequest)};
}
constexpr auto jsonFields(support::json::Type<IssueEvents>) {
  using support::json::field;
  // Position ties key to member: entry 0 is "label_events" and belongs to labelEvents. Reordering
  // the table without these lines would send one kind of event into another's struct.
  return std::tuple{field(kEventLists[0].member, &IssueEvents::labelEvents),
                    field(kEventLists[1].member, &IssueEvents::milestoneEvents),
                    field(kEventLists[2].member, &IssueEvents::stateEvents)};
}

}  // namespace mirror
