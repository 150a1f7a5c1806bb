#pragma once
// An item's discussions (an issue's, a merge request's) as stored: each a
// thread of notes (comments, and the server's own system notes), the part
// of the server's objects that is kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/json/value.hpp"
#include "support/timestamp.hpp"

namespace gitlab {

struct Note {
  std::int64_t id = 0;
  std::optional<std::string> type;  // "DiscussionNote", "DiffNote", ... or null
  std::string body;
  UserRef author;
  support::Timestamp createdAt;
  support::Timestamp updatedAt;
  bool system = false;  // made by the server, such as "changed the description"
  // Visible to project members only. Read from "internal", else from
  // "confidential" on older servers (see settleInternal); always set once a
  // page is read.
  std::optional<bool> internal;
  bool resolvable = false;
  bool resolved = false;
  std::optional<UserRef> resolvedBy;
  std::optional<support::Timestamp> resolvedAt;
  std::optional<bool> confidential;  // read, never written
  // A merge request's diff note: where in the diff it was made (file,
  // lines, commits), kept whole; written only where there is one.
  support::json::JsonValue position;

  friend bool operator==(const Note&, const Note&) = default;
};

struct Discussion {
  std::string id;
  bool individualNote = false;  // a lone comment rather than a thread
  std::vector<Note> notes;

  friend bool operator==(const Discussion&, const Discussion&) = default;
};

}  // namespace gitlab
