#pragma once
// What writes made on a FakeGitLab, kept in the form they are served back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_gitlab.hpp"

namespace test_support {

// `text` as a JSON string, quotes and escapes included.
std::string jsonString(std::string_view text);

struct FakeNote {
  std::int64_t id = 0;
  std::string body;
  std::string createdAt;
  bool internal = false;
};

struct FakeThread {
  std::string id;
  bool individual = false;
  std::vector<FakeNote> notes;
};

struct FakeUser {
  std::int64_t id = 0;
  std::string username;
};

struct FakeMilestone {
  std::int64_t id = 0;
  std::string title;
  std::string json;  // without its state
  std::string state = "active";
};

// An issue a write made, with what the issues list and its files show.
struct CreatedIssue {
  std::int64_t iid = 0;
  std::string title;
  std::string description;
  std::string state = "opened";
  std::string createdAt;
  std::string updatedAt;
  std::vector<std::string> labels;
  std::optional<FakeMilestone> milestone;
  std::vector<FakeUser> assignees;
  bool discussionLocked = false;
  std::optional<bool> confidential;
  std::optional<std::string> dueDate;
  std::optional<std::int64_t> weight;
  std::optional<std::string> issueType;
};

struct FakeGitLab::Written {
  std::int64_t nextId = 1000;  // notes, links, milestones, labels
  std::int64_t nextIid = 1;    // where the write's own number is not kept
  std::map<std::int64_t, CreatedIssue> issues;
  std::map<std::int64_t, std::vector<FakeThread>> threads;
  std::map<std::int64_t, std::vector<std::string>> links;  // each a linked issue's object
  std::vector<FakeMilestone> milestones;
  int uploads = 0;
};

}  // namespace test_support
