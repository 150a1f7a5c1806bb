#pragma once
// What the view and a restore take of labels.json and milestones.json
// (-labels): each label's colours, each milestone's dates and state.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/error.hpp"
#include "support/json/record.hpp"

namespace mirror {

struct LabelRecord {
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> textColor;
  std::optional<std::string> description;
};

struct MilestoneRecord {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> startDate;  // YYYY-MM-DD
  std::optional<std::string> dueDate;    // YYYY-MM-DD
  std::optional<std::string> description;
  std::string state;  // "active" or "closed"; "" in a file that does not say
};

constexpr auto jsonFields(support::json::Type<LabelRecord>) {
  using support::json::field;
  return std::tuple{field("name", &LabelRecord::name), field("color", &LabelRecord::color),
                    field("text_color", &LabelRecord::textColor),
                    field("description", &LabelRecord::description)};
}
constexpr auto jsonFields(support::json::Type<MilestoneRecord>) {
  using support::json::field;
  return std::tuple{field("id", &MilestoneRecord::id),
                    field("title", &MilestoneRecord::title),
                    field("start_date", &MilestoneRecord::startDate),
                    field("due_date", &MilestoneRecord::dueDate),
                    field("description", &MilestoneRecord::description),
                    field("state", &MilestoneRecord::state)};
}

struct Vocabulary {
  std::optional<std::vector<LabelRecord>> labels;  // none without labels.json
  std::map<std::int64_t, MilestoneRecord> milestones;
  // The newer of the two files' modification times (nanoseconds), none
  // without either: a page made before it is made again.
  std::optional<std::int64_t> modifiedAt;
};

// The vocabulary of the mirror in `dest`; a missing file is an empty part.
// A file that does not read fails with "reading %s: %w".
support::Result<Vocabulary> readVocabulary(const std::string& dest);

}  // namespace mirror
