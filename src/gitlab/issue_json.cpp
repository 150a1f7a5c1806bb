#include "gitlab/issue_json.hpp"

namespace gitlab {
namespace {

using support::JsonWriter;

constexpr std::array<std::string_view, 3> kUserRefNames = {"id", "username", "name"};
constexpr std::array<std::string_view, 2> kMilestoneRefNames = {"id", "title"};
constexpr std::array<std::string_view, 13> kIssueNames = {
    "id",        "iid",    "title",  "description", "state",     "created_at", "updated_at",
    "closed_at", "labels", "author", "assignees",   "milestone", "web_url"};

void writeUserRef(JsonWriter& writer, const UserRef& user) {
  writer.beginObject();
  writer.key("id");
  writer.integer(user.ID);
  writer.key("username");
  writer.string(user.Username);
  writer.key("name");
  writer.string(user.Name);
  writer.endObject();
}

void writeMilestone(JsonWriter& writer, const std::optional<MilestoneRef>& milestone) {
  if (!milestone) {
    writer.null();
    return;
  }
  writer.beginObject();
  writer.key("id");
  writer.integer(milestone->ID);
  writer.key("title");
  writer.string(milestone->Title);
  writer.endObject();
}

void writeAssignees(JsonWriter& writer, const std::optional<std::vector<UserRef>>& assignees) {
  if (!assignees) {
    writer.null();
    return;
  }
  writer.beginArray();
  for (const UserRef& user : *assignees) writeUserRef(writer, user);
  writer.endArray();
}

}  // namespace

void writeIssue(JsonWriter& writer, const Issue& issue) {
  writer.beginObject();
  writer.key("id");
  writer.integer(issue.ID);
  writer.key("iid");
  writer.integer(issue.IID);
  writer.key("title");
  writer.string(issue.Title);
  writer.key("description");
  writer.string(issue.Description);
  writer.key("state");
  writer.string(issue.State);
  writer.key("created_at");
  writer.timestamp(issue.CreatedAt);
  writer.key("updated_at");
  writer.timestamp(issue.UpdatedAt);
  writer.key("closed_at");
  if (issue.ClosedAt) {
    writer.timestamp(*issue.ClosedAt);
  } else {
    writer.null();
  }
  writer.key("labels");
  writer.stringList(issue.Labels);
  writer.key("author");
  writeUserRef(writer, issue.Author);
  writer.key("assignees");
  writeAssignees(writer, issue.Assignees);
  writer.key("milestone");
  writeMilestone(writer, issue.Milestone);
  writer.key("web_url");
  writer.string(issue.WebURL);
  writer.endObject();
}

std::string encodeIssue(const Issue& issue) {
  std::string text;
  text.reserve(1024 + issue.Description.size());
  JsonWriter writer(text);
  writeIssue(writer, issue);
  return text;
}

support::Result<Issue> decodeIssue(std::string_view text) {
  Issue issue;
  IssueTarget target;
  target.bind(issue);
  if (support::Status read = support::json::readJson(text, target); !read.ok()) {
    return read.error();
  }
  return issue;
}

UserRefTarget::UserRefTarget() : RecordTarget(kUserRefNames) {}

support::json::ValueTarget* UserRefTarget::field(std::size_t index) {
  switch (index) {
    case 0: return &scalars_.integer.bind(user_->ID);
    case 1: return &scalars_.text.bind(user_->Username);
    default: return &scalars_.text.bind(user_->Name);
  }
}

MilestoneRefTarget::MilestoneRefTarget() : RecordTarget(kMilestoneRefNames) {}

support::json::ValueTarget* MilestoneRefTarget::field(std::size_t index) {
  if (index == 0) return &scalars_.integer.bind(milestone_->ID);
  return &scalars_.text.bind(milestone_->Title);
}

IssueTarget::IssueTarget() : RecordTarget(kIssueNames) {}

support::json::ValueTarget* IssueTarget::field(std::size_t index) {
  Issue& issue = *issue_;
  switch (index) {
    case 0: return &scalars_.integer.bind(issue.ID);
    case 1: return &scalars_.integer.bind(issue.IID);
    case 2: return &scalars_.text.bind(issue.Title);
    case 3: return &scalars_.text.bind(issue.Description);
    case 4: return &scalars_.text.bind(issue.State);
    case 5: return &scalars_.timestamp.bind(issue.CreatedAt);
    case 6: return &scalars_.timestamp.bind(issue.UpdatedAt);
    case 7: return &scalars_.optionalTimestamp.bind(issue.ClosedAt);
    case 8: return &labels_.bind(issue.Labels);
    case 9: return &author_.bind(issue.Author);
    case 10: return &assignees_.bind(issue.Assignees);
    case 11: return &milestone_.bind(issue.Milestone);
    default: return &scalars_.text.bind(issue.WebURL);
  }
}

}  // namespace gitlab
