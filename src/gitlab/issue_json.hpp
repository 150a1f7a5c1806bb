#pragma once
// The JSON form of Issue, UserRef and MilestoneRef: written as indented JSON
// with all thirteen issue members, read straight from the tokenizer.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/json_targets.hpp"
#include "support/json_writer.hpp"

namespace gitlab {

void writeIssue(support::JsonWriter& writer, const Issue& issue);

// The stored text of one issue file.
std::string encodeIssue(const Issue& issue);

// Reads a whole issue file's text.
support::Result<Issue> decodeIssue(std::string_view text);

class UserRefTarget final : public support::json::RecordTarget {
 public:
  UserRefTarget();
  UserRefTarget& bind(UserRef& user) {
    user_ = &user;
    return *this;
  }

 private:
  support::json::ValueTarget* field(std::size_t index) override;
  UserRef* user_ = nullptr;
  support::json::ScalarTargets scalars_;
};

class MilestoneRefTarget final : public support::json::RecordTarget {
 public:
  MilestoneRefTarget();
  MilestoneRefTarget& bind(MilestoneRef& milestone) {
    milestone_ = &milestone;
    return *this;
  }

 private:
  support::json::ValueTarget* field(std::size_t index) override;
  MilestoneRef* milestone_ = nullptr;
  support::json::ScalarTargets scalars_;
};

class IssueTarget final : public support::json::RecordTarget {
 public:
  IssueTarget();
  IssueTarget& bind(Issue& issue) {
    issue_ = &issue;
    return *this;
  }

 private:
  support::json::ValueTarget* field(std::size_t index) override;
  Issue* issue_ = nullptr;
  support::json::ScalarTargets scalars_;
  support::json::ListTarget<std::string, support::json::StringTarget> labels_;
  UserRefTarget author_;
  support::json::ListTarget<UserRef, UserRefTarget> assignees_;
  support::json::OptionalRecordTarget<MilestoneRef, MilestoneRefTarget> milestone_;
};

// A JSON array of issues; null leaves the list absent.
using IssueListTarget = support::json::ListTarget<Issue, IssueTarget>;

}  // namespace gitlab
