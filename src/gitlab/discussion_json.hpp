#pragma once
// The JSON form of Discussion and Note, one table each, in the order their
// members are written; every other member the server sends is dropped.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gitlab/discussion.hpp"
#include "gitlab/issue_json.hpp"
#include "support/json/record.hpp"
#include "support/json/whole.hpp"

namespace gitlab {

constexpr auto jsonFields(support::json::Type<Note>) {
  using support::json::field;
  return std::tuple{field("id", &Note::id),
                    field("type", &Note::type),
                    field("body", &Note::body),
                    field("author", &Note::author),
                    field("created_at", &Note::createdAt),
                    field("updated_at", &Note::updatedAt),
                    field("system", &Note::system),
                    field("internal", &Note::internal),
                    field("resolvable", &Note::resolvable),
                    field("resolved", &Note::resolved),
                    field("resolved_by", &Note::resolvedBy),
                    field("resolved_at", &Note::resolvedAt),
                    support::json::readOnlyField("confidential", &Note::confidential),
                    support::json::fieldUnlessDefault("position", &Note::position)};
}

constexpr auto jsonFields(support::json::Type<Discussion>) {
  using support::json::field;
  return std::tuple{field("id", &Discussion::id),
                    field("individual_note", &Discussion::individualNote),
                    field("notes", &Discussion::notes)};
}

// Gives each note of `discussions` its `internal` flag: as sent, else the
// older servers' `confidential`, else false.
void settleInternal(std::vector<Discussion>& discussions);

// The stored text of one comments file: the discussions in the order given.
std::string encodeDiscussions(const std::vector<Discussion>& discussions);
// The same, of discussions kept whole: each as it was received.
std::string encodeDiscussions(const std::vector<support::json::Whole<Discussion>>& discussions);

// Reads a comments file's text.
support::Result<std::vector<Discussion>> decodeDiscussions(std::string_view text);

}  // namespace gitlab
