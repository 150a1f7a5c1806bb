#include "mirror/restore/vocabulary_restore.hpp"

#include <algorithm>
#include <vector>

#include "gitlab/target_objects.hpp"
#include "mirror/restore/messages.hpp"
#include "support/console.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {

using gitlab::Numbered;
using support::Result;
using support::Status;

// A label made without a colour the mirror knows gets GitLab's own default.
constexpr std::string_view kDefaultLabelColour = "#6699cc";
constexpr std::string_view kClosedState = "closed";

// Every object of the target's list `resource`.
Result<std::vector<Numbered>> listAll(const RestoreContext& context, std::string_view resource) {
  return context.client.fetchProjectList<Numbered>(context.connection, resource, {},
                                                   context.observer);
}

Result<std::vector<std::string>> labelNames(const RestoreContext& context) {
  auto listed = listAll(context, "labels");
  if (!listed.ok()) return listed.error();
  std::vector<std::string> names;
  for (const Numbered& label : listed.value()) names.push_back(label.name);
  return names;
}

// The target's name for label `name`: the same, else one that differs only
// in letter case, which GitLab takes for the same name.
std::optional<std::string> heldAs(const std::vector<std::string>& held, const std::string& name) {
  if (std::find(held.begin(), held.end(), name) != held.end()) return name;
  const std::string lower = support::lowerAscii(name);
  for (const std::string& label : held) {
    if (support::lowerAscii(label) == lower) return label;
  }
  return std::nullopt;
}

// The answers of a server that judged the label itself: sending it again
// gets the same.
bool isRefusal(long status) {
  return status == 400 || status == 409 || status == 422;
}

// Whether GitLab may take `colour`: "#" and 3 or 6 hex digits, or letters
// alone (perhaps one of the CSS colours' names).
bool mayBeColour(std::string_view colour) {
  colour = support::trimSpace(colour);
  const auto isHex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (colour.starts_with('#')) {
    const std::string_view digits = colour.substr(1);
    return (digits.size() == 3 || digits.size() == 6) &&
           std::all_of(digits.begin(), digits.end(), isHex);
  }
  return !colour.empty() && std::all_of(colour.begin(), colour.end(), isLetter);
}

// An absent value leaves the key out of the object instead of writing null; a value that is
// present but empty is still written.
void optionalMember(support::JsonWriter& writer, std::string_view key,
                    const std::optional<std::string>& value) {
  if (!value) return;
  writer.key(key);
  writer.string(*value);
}

// `known` is null for a label the mirror has no record of: "bug" then becomes an object with the
// name "bug" and the color "#6699cc", without a description.
std::string labelBody(const std::string& name, const LabelRecord* known) {
  std::string body;
  support::JsonWriter writer(body);
  writer.beginObject();
  writer.key("name");
  writer.string(name);
  writer.key("color");
  // The default covers two cases: no record at all, and a record that has no colour.
  writer.string(known && known->color ? *known->color : std::string(kDefaultLabelColour));
  if (known) optionalMember(writer, "description", known->description);
  writer.endObject();
  return body;
}

std::string milestoneBody(const std::string& title, const MilestoneRecord* known) {
  std::string body;
  support::JsonWriter writer(body);
  writer.beginObject();
  writer.key("title");
  writer.string(title);
  if (known) {
    optionalMember(writer, "description", known->description);
    optionalMember(writer, "start_date", known->startDate);
    optionalMember(writer, "due_date", known->dueDate);
  }
  writer.endObject();
  return body;
}

const LabelRecord* mirrorLabel(const Vocabulary& vocabulary, const std::string& name) {
  if (!vocabulary.labels) return nullptr;
  const auto found = std::find_if(vocabulary.labels->begin(), vocabulary.labels->end(),
                                  [&](const LabelRecord& label) { return label.name == name; });
  return found == vocabulary.labels->end() ? nullptr : &*found;
}

const MilestoneRecord* mirrorMilestone(const Vocabulary& vocabulary, const std::string& title) {
  for (const auto& [id, milestone] : vocabulary.milestones) {
    if (milestone.title == title) return &milestone;
  }
  return nullptr;
}

// Label `name` made on the target: the target's name for it, none where
// the target refused it (warned of).
Result<std::optional<std::string>> createLabel(RestoreContext& context, const std::string& name,
                                               const LabelRecord* known) {
  if (context.dryRun && known && known->color && !mayBeColour(*known->color)) {
    support::printWarning(messages::labelRefused(name, messages::colourNotTaken(*known->color)));
    return std::optional<std::string>();
  }
  const auto look = [&]() -> Result<std::optional<std::string>> {
    auto now = labelNames(context);
    if (!now.ok()) return now.error();
    if (std::find(now.value().begin(), now.value().end(), name) == now.value().end()) {
      return std::optional<std::string>();
    }
    return std::optional<std::string>("{}");
  };
  auto made = context.write({.step = "label", .name = name},
                            {"POST", "/labels", "application/json", labelBody(name, known),
                             messages::creatingLabel(name)},
                            look);
  if (made.ok()) return std::optional<std::string>(name);
  if (!isRefusal(made.error().status())) return made.error().wrap(messages::creatingLabel(name));
  // Held, though the first listing did not show it: made since, perhaps in
  // another case.
  if (made.error().status() == 409) {
    auto now = labelNames(context);
    if (!now.ok()) return now.error().wrap(messages::creatingLabel(name));
    if (auto held = heldAs(now.value(), name)) return held;
  }
  support::printWarning(messages::labelRefused(name, made.error().message()));
  return std::optional<std::string>();
}

Status restoreLabels(RestoreContext& context, const std::set<std::string>& names,
                     const Vocabulary& vocabulary) {
  auto held = labelNames(context);
  if (!held.ok()) return held.error();
  for (const std::string& name : names) {
    if (auto same = heldAs(held.value(), name)) {
      context.labels[name] = *same;
      continue;
    }
    auto made = createLabel(context, name, mirrorLabel(vocabulary, name));
    if (!made.ok()) return made.error();
    if (made.value()) held.value().push_back(*made.value());
    context.labels[name] = made.value();
  }
  return {};
}

Status restoreMilestones(RestoreContext& context, const std::set<std::string>& titles,
                         const Vocabulary& vocabulary) {
  auto existing = listAll(context, "milestones");
  if (!existing.ok()) return existing.error();
  for (const Numbered& milestone : existing.value()) {
    context.milestones.emplace(milestone.title, milestone.id);
  }
  for (const std::string& title : titles) {
    const RestoreStep step{.step = "milestone", .name = title};
    if (context.milestones.contains(title)) {
      // Made by a run that ended before its answer: this restore's own.
      if (context.journal.begun(step) && !context.journal.done(step)) {
        if (Status kept = context.journal.record(step); !kept.ok()) return kept;
      }
      continue;
    }
    const auto look = [&]() -> Result<std::optional<std::string>> {
      auto now = listAll(context, "milestones");
      if (!now.ok()) return now.error();
      for (const Numbered& milestone : now.value()) {
        if (milestone.title == title) {
          return std::optional<std::string>(support::json::encodeRecord(milestone));
        }
      }
      return std::optional<std::string>();
    };
    auto made = context.write(step,
                              {"POST", "/milestones", "application/json",
                               milestoneBody(title, mirrorMilestone(vocabulary, title)),
                               messages::creatingMilestone(title)},
                              look);
    if (!made.ok()) return made.error().wrap(messages::creatingMilestone(title));
    if (Status kept = context.journal.record(step); !kept.ok()) return kept;
    if (context.dryRun) continue;
    auto created = decodeAnswer<Numbered>(made.value());
    if (!created.ok()) return created.error().wrap(messages::creatingMilestone(title));
    context.milestones.emplace(title, created.value().id);
  }
  return {};
}

// Sends one request per username, escaped because it becomes part of a query string. A failed
// request or an unreadable answer ends the restore, whereas an unknown user does not.
Status findUsers(RestoreContext& context, const std::set<std::string>& usernames) {
  for (const std::string& username : usernames) {
    auto text = context.client.fetchText(
        context.connection, "/users?username=" + gitlab::escapeQueryComponent(username), false,
        "user " + username, context.observer);
    if (!text.ok()) return text.error();
    auto users = decodeAnswer<std::vector<Numbered>>(text.value());
    if (!users.ok()) return users.error();
    // The answer is a list even for one username. An empty one is recorded as nullopt, so a user
    // looked up and not found still has an entry.
    context.users[username] =
        users.value().empty() ? std::nullopt : std::optional<std::int64_t>(users.value()[0].id);
  }
  return {};
}

}  // namespace

Status restoreVocabulary(RestoreContext& context, const NamedVocabulary& named,
                         const Vocabulary& vocabulary) {
  if (Status labels = restoreLabels(context, named.labels, vocabulary); !labels.ok()) {
    return labels;
  }
  if (Status milestones = restoreMilestones(context, named.milestones, vocabulary);
      !milestones.ok()) {
    return milestones;
  }
  return findUsers(context, named.usernames);
}

Status closeMilestones(RestoreContext& context, const NamedVocabulary& named,
                       const Vocabulary& vocabulary) {
  for (const std::string& title : named.milestones) {
    const MilestoneRecord* known = mirrorMilestone(vocabulary, title);
    const RestoreStep step{.step = "closed", .name = title};
    if (!known || known->state != kClosedState || context.journal.done(step) ||
        !context.journal.done({.step = "milestone", .name = title})) {
      continue;
    }
    // A dry run knows no number for a milestone it did not make.
    const auto id = context.milestones.find(title);
    const std::string path =
        "/milestones/" + std::to_string(id == context.milestones.end() ? 0 : id->second);
    auto made = context.write(step,
                              {"PUT", path, "application/json", R"({"state_event": "close"})",
                               messages::closingMilestone(title)},
                              sendAgain);
    if (!made.ok()) return made.error().wrap(messages::closingMilestone(title));
    if (Status kept = context.journal.record(step); !kept.ok()) return kept;
  }
  return {};
}

std::string labelsOnTarget(const RestoreContext& context, const std::vector<std::string>& labels) {
  std::vector<std::string> named;
  for (const std::string& label : labels) {
    const auto found = context.labels.find(label);
    if (found != context.labels.end() && !found->second) continue;
    const std::string& name = found == context.labels.end() ? label : *found->second;
    if (std::find(named.begin(), named.end(), name) == named.end()) named.push_back(name);
  }
  std::string joined;
  for (const std::string& name : named) joined.append(joined.empty() ? "" : ",").append(name);
  return joined;
}

std::vector<std::string> refusedLabels(const RestoreContext& context) {
  std::vector<std::string> refused;
  for (const auto& [name, onTarget] : context.labels) {
    if (!onTarget) refused.push_back(name);
  }
  return refused;
}

}  // namespace mirror
