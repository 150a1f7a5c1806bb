/*
 * Prepares the target before the issues that refer to these names. restoreVocabulary reads the
 * mirror's stored records, then handles labels, milestones and users in that order, stopping at
 * the first error. Both creating steps take the same path: list what the target has, pass over
 * names found there, build a JSON body from the stored record if there is one, and hand it to
 * context.write together with a function that looks for the object on the target. The ids end up
 * in context.milestones and context.users; labels leave nothing in the context.
 */
#include "mirror/restore/vocabulary_restore.hpp"

#include <vector>

#include "gitlab/target_objects.hpp"
#include "mirror/restore/messages.hpp"
#include "mirror/store/vocabulary.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

using gitlab::Numbered;
using support::Result;
using support::Status;

// A label made without a colour the mirror knows gets GitLab's own default.
constexpr std::string_view kDefaultLabelColour = "#6699cc";

// Every object of the target's list `resource`.
Result<std::vector<Numbered>> listAll(const RestoreContext& context, std::string_view resource) {
  return context.client.fetchProjectList<Numbered>(context.connection, resource, {},
                                                   context.observer);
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

// Issues need a label's name and not its id, so a set of the names present is enough. `names`
// holds no duplicates, so a label made here need not be added to `present`.
Status restoreLabels(RestoreContext& context, const std::set<std::string>& names,
                     const Vocabulary& vocabulary) {
  auto existing = listAll(context, "labels");
  if (!existing.ok()) return existing.error();
  std::set<std::string> present;
  for (const Numbered& label : existing.value()) present.insert(label.name);
  for (const std::string& name : names) {
    if (present.contains(name)) continue;
    const LabelRecord* known = nullptr;
    // Without a stored label list every missing label is made with the default colour. `known`
    // points into `vocabulary`, which outlives the loop; of several records with one name the
    // first is taken.
    if (vocabulary.labels) {
      for (const LabelRecord& label : *vocabulary.labels) {
        if (label.name == name && !known) known = &label;
      }
    }
    // Lists the labels afresh, because `present` dates from before the loop. An empty optional
    // means the label is not there, which is distinct from a listing that failed. The "{}" merely
    // says "found": this function checks whether the write succeeded and does not read the answer.
    const auto look = [&]() -> Result<std::optional<std::string>> {
      auto now = listAll(context, "labels");
      if (!now.ok()) return now.error();
      for (const Numbered& label : now.value()) {
        if (label.name == name) return std::optional<std::string>("{}");
      }
      return std::optional<std::string>();
    };
    auto made = context.write({.step = "label", .name = name},
                              {"POST", "/labels", "application/json", labelBody(name, known),
                               messages::creatingLabel(name)},
                              look);
    if (!made.ok()) return made.error().wrap(messages::creatingLabel(name));
  }
  return {};
}

Status restoreMilestones(RestoreContext& context, const std::set<std::string>& titles,
                         const Vocabulary& vocabulary) {
  auto existing = listAll(context, "milestones");
  if (!existing.ok()) return existing.error();
  // Milestones the target already has go into the context first, so the loop below passes over
  // their titles and creates the rest.
  for (const Numbered& milestone : existing.value()) {
    context.milestones.emplace(milestone.title, milestone.id);
  }
  for (const std::string& title : titles) {
    if (context.milestones.contains(title)) continue;
    const MilestoneRecord* known = nullptr;
    // The stored milestones are keyed by id while issues name them by title, hence the search
    // through the values; the first with that title is taken.
    for (const auto& [id, milestone] : vocabulary.milestones) {
      if (milestone.title == title && !known) known = &milestone;
    }
    // Unlike the label's counterpart, this returns the whole record as JSON, because the answer is
    // decoded below for the new milestone's id.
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
    auto made = context.write({.step = "milestone", .name = title},
                              {"POST", "/milestones", "application/json",
                               milestoneBody(title, known), messages::creatingMilestone(title)},
                              look);
    if (!made.ok()) return made.error().wrap(messages::creatingMilestone(title));
    // A dry run has no created milestone to decode, so this must come before decodeAnswer. The
    // titles it would create therefore stay out of context.milestones.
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

Status restoreVocabulary(RestoreContext& context, const NamedVocabulary& named) {
  // Read before the first request, so that a vocabulary that cannot be read stops the restore with
  // the target still unchanged.
  auto vocabulary = readVocabulary(context.dest);
  if (!vocabulary.ok()) return vocabulary.error();
  if (Status labels = restoreLabels(context, named.labels, vocabulary.value()); !labels.ok()) {
    return labels;
  }
  if (Status milestones = restoreMilestones(context, named.milestones, vocabulary.value());
      !milestones.ok()) {
    return milestones;
  }
  return findUsers(context, named.usernames);
}

}  // namespace mirror
