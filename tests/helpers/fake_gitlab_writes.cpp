// The write side of the fake instance: what a restore sends, taken as
// GitLab takes it, and served back through the read endpoints so that a
// test can mirror the project it wrote.

#include <httplib.h>

#include <cstdio>
#include <regex>

#include "fake_gitlab.hpp"
#include "fake_gitlab_written.hpp"
#include "support/json/fast_reader.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"
#include "support/strings.hpp"
#include "support/timestamp.hpp"

namespace test_support {
namespace {

// Takes POST and PUT bodies, changes the records behind written_, and re-renders the touched
// issues and lists into issues_, issueListPages_, projectListPages_ and uploads_, which the read
// side serves. serveWritable() is the entry point: it tests the path and method against one
// pattern after another, and the helpers before it turn bodies into structs and records into JSON
// text. Each handler changes the record first and publishes afterwards, since publishing copies
// the text as it is at that moment. Threads, notes, links, labels and milestones draw their ids
// from one counter, nextId, while issues are numbered by nextIid.
constexpr const char* kJson = "application/json; charset=utf-8";

// What the writes' bodies carry.
struct IssueWrite {
  // The struct serves both the create and the edit of an issue, so an optional member tells a
  // field that was not sent from one sent with a value.
  std::optional<std::int64_t> iid;
  std::string title;
  std::string description;
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
  // One comma-separated string, not an array; serveWritable() splits it.
  std::string labels;
  std::optional<std::int64_t> milestoneId;
  std::optional<std::vector<std::int64_t>> assigneeIds;
  std::optional<bool> confidential;
  std::optional<std::string> dueDate;
  std::optional<std::int64_t> weight;
  std::optional<std::string> issueType;
  // Read by the edit only, where "close" is the one value acted on.
  std::optional<std::string> stateEvent;
  std::optional<bool> discussionLocked;
};
struct NoteWrite {
  std::string body;
  std::optional<std::string> createdAt;
  std::optional<bool> internal;
};
struct LinkWrite {
  std::string targetProjectId;
  std::string targetIssueIid;
  std::string linkType;
};
struct NamedWrite {
  // Labels and milestones share this struct: a label is read from name and color, a milestone from
  // title and the two dates, and both use the description.
  std::string name;
  std::string title;
  std::optional<std::string> color;
  std::optional<std::string> description;
  std::optional<std::string> startDate;
  std::optional<std::string> dueDate;
};

struct MilestoneWrite {
  std::optional<std::string> stateEvent;
};

constexpr auto jsonFields(support::json::Type<MilestoneWrite>) {
  return std::tuple{support::json::field("state_event", &MilestoneWrite::stateEvent)};
}
constexpr auto jsonFields(support::json::Type<IssueWrite>) {
  using support::json::field;
  return std::tuple{field("iid", &IssueWrite::iid),
                    field("title", &IssueWrite::title),
                    field("description", &IssueWrite::description),
                    field("created_at", &IssueWrite::createdAt),
                    field("updated_at", &IssueWrite::updatedAt),
                    field("labels", &IssueWrite::labels),
                    field("milestone_id", &IssueWrite::milestoneId),
                    field("assignee_ids", &IssueWrite::assigneeIds),
                    field("confidential", &IssueWrite::confidential),
                    field("due_date", &IssueWrite::dueDate),
                    field("weight", &IssueWrite::weight),
                    field("issue_type", &IssueWrite::issueType),
                    field("state_event", &IssueWrite::stateEvent),
                    field("discussion_locked", &IssueWrite::discussionLocked)};
}
constexpr auto jsonFields(support::json::Type<NoteWrite>) {
  using support::json::field;
  return std::tuple{field("body", &NoteWrite::body), field("created_at", &NoteWrite::createdAt),
                    field("internal", &NoteWrite::internal)};
}
constexpr auto jsonFields(support::json::Type<LinkWrite>) {
  using support::json::field;
  return std::tuple{field("target_project_id", &LinkWrite::targetProjectId),
                    field("target_issue_iid", &LinkWrite::targetIssueIid),
                    field("link_type", &LinkWrite::linkType)};
}
constexpr auto jsonFields(support::json::Type<NamedWrite>) {
  using support::json::field;
  return std::tuple{field("name", &NamedWrite::name),
                    field("title", &NamedWrite::title),
                    field("color", &NamedWrite::color),
                    field("description", &NamedWrite::description),
                    field("start_date", &NamedWrite::startDate),
                    field("due_date", &NamedWrite::dueDate)};
}

// Any decoding failure becomes an empty optional, so each handler picks its own status: creating
// an issue, note, thread, label or milestone answers 400, while an edit, a reply or a link answers
// 404.
template <typename T>
std::optional<T> decodeBody(const std::string& body) {
  support::json::FastReader reader;
  auto decoded = support::json::decodeQuickly<T>(reader, body);
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded).value();
}

// An absent value becomes a bare null, while a present but empty string stays a quoted "", so the
// two remain distinct when read back.
std::string optionalText(const std::optional<std::string>& text) {
  return text ? jsonString(*text) : "null";
}

// Stands in wherever a write gives no date or its sender may not choose one.
std::string now() {
  return support::formatTimestamp(support::localNow());
}

// Already JSON, so it is spliced in without jsonString(). It names the same user as the /user
// answer, which makes the token's user the author of every written issue and note.
const char* const kAuthor = R"({"id":1,"username":"root","name":"Administrator"})";

// `individual` decides the type: null for a standalone note, "DiscussionNote" for one in a thread.
// A note holds a single date here, so updated_at repeats created_at.
std::string noteJson(const FakeNote& note, bool individual) {
  return R"({"id":)" + std::to_string(note.id) + R"(,"type":)" +
         (individual ? "null" : "\"DiscussionNote\"") + R"(,"body":)" + jsonString(note.body) +
         R"(,"author":)" + kAuthor + R"(,"created_at":)" + jsonString(note.createdAt) +
         R"(,"updated_at":)" + jsonString(note.createdAt) + R"(,"system":false,"internal":)" +
         (note.internal ? "true" : "false") + R"(,"resolvable":false,"resolved":false})";
}

// Hands the thread's own flag down to each note, so individual_note and the notes' types agree
// within one thread.
std::string threadJson(const FakeThread& thread) {
  std::string json = R"({"id":)" + jsonString(thread.id) + R"(,"individual_note":)" +
                     (thread.individual ? "true" : "false") + R"(,"notes":[)";
  for (std::size_t i = 0; i < thread.notes.size(); ++i) {
    json.append(i ? "," : "").append(noteJson(thread.notes[i], thread.individual));
  }
  return json + "]}";
}

// Expects objects that are already serialized and joins them unescaped; an empty vector gives
// "[]", a valid empty page.
std::string arrayOf(const std::vector<std::string>& objects) {
  std::string json = "[";
  for (std::size_t i = 0; i < objects.size(); ++i) json.append(i ? "," : "").append(objects[i]);
  return json + "]";
}

std::string milestoneJson(const FakeMilestone& milestone) {
  std::string json = milestone.json;
  json.pop_back();
  return json + R"(,"state":)" + jsonString(milestone.state) + "}";
}

// Gives the link type as seen from the other issue. A type without a direction, such as
// "relates_to", is its own inverse and comes back unchanged.
std::string inverseLink(const std::string& type) {
  if (type == "blocks") return "is_blocked_by";
  if (type == "is_blocked_by") return "blocks";
  return type;
}

}  // namespace

namespace {

std::string issueJson(const CreatedIssue& issue, const FakeGitLab::Options& options) {
  std::string labels;
  for (const std::string& label : issue.labels)
    labels.append(labels.empty() ? "" : ",") += jsonString(label);
  std::string assignees;
  for (const FakeUser& user : issue.assignees) {
    assignees.append(assignees.empty() ? "" : ",")
        .append(R"({"id":)" + std::to_string(user.id) + R"(,"username":)" +
                jsonString(user.username) + R"(,"name":)" + jsonString(user.username) + "}");
  }
  const std::string milestone = issue.milestone
                                    ? R"({"id":)" + std::to_string(issue.milestone->id) +
                                          R"(,"title":)" + jsonString(issue.milestone->title) + "}"
                                    : "null";
  // The id is derived from the iid, so issue 7 has id 5007; publishIssue uses the same offset and
  // the two must stay equal. closed_at is taken from updatedAt, and only for a closed issue. An
  // unset confidential reads as false and an unset type as "issue".
  return R"({"id":)" + std::to_string(5000 + issue.iid) + R"(,"iid":)" + std::to_string(issue.iid) +
         R"(,"project_id":)" + std::to_string(options.projectId) + R"(,"title":)" +
         jsonString(issue.title) + R"(,"description":)" + jsonString(issue.description) +
         R"(,"state":)" + jsonString(issue.state) + R"(,"created_at":)" +
         jsonString(issue.createdAt) + R"(,"updated_at":)" + jsonString(issue.updatedAt) +
         R"(,"closed_at":)" + (issue.state == "closed" ? jsonString(issue.updatedAt) : "null") +
         R"(,"labels":[)" + labels + R"(],"milestone":)" + milestone + R"(,"assignees":[)" +
         assignees + R"(],"author":)" + kAuthor + R"(,"discussion_locked":)" +
         (issue.discussionLocked ? "true" : "null") + R"(,"confidential":)" +
         (issue.confidential ? (*issue.confidential ? "true" : "false") : "false") +
         R"(,"due_date":)" + optionalText(issue.dueDate) + R"(,"weight":)" +
         (issue.weight ? std::to_string(*issue.weight) : "null") + R"(,"issue_type":)" +
         optionalText(issue.issueType ? issue.issueType : std::optional<std::string>("issue")) +
         R"(,"web_url":)" +
         jsonString("https://gitlab.example.test/" + options.project + "/-/issues/" +
                    std::to_string(issue.iid)) +
         R"(,"references":{"full":)" +
         jsonString(options.project + "#" + std::to_string(issue.iid)) + "}}";
}

}  // namespace

bool FakeGitLab::serveWritable(const httplib::Request& request, const RecordedRequest& recorded,
                               httplib::Response& response) {
  static const std::regex kProjectPath(R"(.*/api/v4/projects/([^/]+)(/.*)?)");
  const std::string path = pathOf(recorded.target);
  const bool owner = options_.accessLevel >= 50 || options_.admin;
  const auto answer = [&](int status, const std::string& body) {
    response.status = status;
    response.set_content(body, kJson);
    return true;
  };
  if (recorded.header("private-token") != options_.token) return false;
  if (path.ends_with("/api/v4/user")) {
    return answer(200,
                  std::string(R"({"id":1,"username":"root","name":"Administrator","is_admin":)") +
                      (options_.admin ? "true" : "false") + "}");
  }
  if (path.ends_with("/api/v4/users")) {
    const auto found = options_.users.find(recorded.query("username"));
    if (found == options_.users.end()) return answer(200, "[]");
    return answer(200, R"([{"id":)" + std::to_string(found->second) + R"(,"username":)" +
                           jsonString(found->first) + "}]");
  }
  std::smatch parts;
  if (!std::regex_match(path, parts, kProjectPath) || !parts[2].matched) return false;
  const std::string below = parts[2];
  Written& written = *written_;
  static const std::regex kIssue(R"(/issues/([0-9]+))");
  static const std::regex kIssuePart(R"(/issues/([0-9]+)/(discussions|notes|links))");
  static const std::regex kReply(R"(/issues/([0-9]+)/discussions/([0-9a-f]+)/notes)");
  std::smatch match;
  if (recorded.method == "GET") {
    if (!std::regex_match(below, match, kIssue)) return false;
    const auto found = written.issues.find(std::stoll(match[1]));
    if (found == written.issues.end()) return answer(404, R"({"message":"404 Not found"})");
    return answer(200, issueJson(found->second, options_));
  }

  const auto publishIssue = [&](const CreatedIssue& issue) {
    FakeIssue listed{.id = 5000 + issue.iid,
                     .iid = issue.iid,
                     .title = issue.title,
                     .state = issue.state,
                     .createdAt = issue.createdAt,
                     .updatedAt = issue.updatedAt,
                     .description = issue.description,
                     .json = issueJson(issue, options_)};
    const auto at = std::find_if(issues_.begin(), issues_.end(),
                                 [&](const FakeIssue& held) { return held.iid == issue.iid; });
    if (at == issues_.end()) {
      issues_.push_back(std::move(listed));
    } else {
      *at = std::move(listed);
    }
  };
  const auto publishThreads = [&](std::int64_t iid) {
    std::vector<std::string> threads;
    for (const FakeThread& thread : written.threads[iid]) threads.push_back(threadJson(thread));
    issueListPages_[{iid, "discussions"}] = {arrayOf(threads)};
  };

  if (below == "/issues" && recorded.method == "POST") {
    const auto write = decodeBody<IssueWrite>(recorded.body);
    if (!write || write->title.empty()) return answer(400, R"({"message":"title is missing"})");
    CreatedIssue issue;
    issue.iid = owner && write->iid ? *write->iid : written.nextIid;
    if (written.issues.contains(issue.iid)) {
      return answer(409, R"({"message":"iid has already been taken"})");
    }
    written.nextIid = std::max(written.nextIid, issue.iid + 1);
    issue.title = write->title;
    issue.description = write->description;
    issue.createdAt = owner && write->createdAt ? *write->createdAt : now();
    issue.updatedAt = issue.createdAt;
    for (std::size_t start = 0; start < write->labels.size();) {
      const std::size_t comma = std::min(write->labels.find(',', start), write->labels.size());
      issue.labels.push_back(write->labels.substr(start, comma - start));
      start = comma + 1;
    }
    for (const FakeMilestone& milestone : written.milestones) {
      if (write->milestoneId && milestone.id == *write->milestoneId) issue.milestone = milestone;
    }
    for (const std::int64_t id : write->assigneeIds.value_or(std::vector<std::int64_t>{})) {
      for (const auto& [username, userId] : options_.users) {
        if (userId == id) issue.assignees.push_back({id, username});
      }
    }
    issue.confidential = write->confidential;
    issue.dueDate = write->dueDate;
    issue.weight = write->weight;
    issue.issueType = write->issueType;
    written.issues[issue.iid] = issue;
    publishIssue(issue);
    return answer(201, issueJson(issue, options_));
  }
  if (std::regex_match(below, match, kIssue) && recorded.method == "PUT") {
    const auto found = written.issues.find(std::stoll(match[1]));
    const auto write = decodeBody<IssueWrite>(recorded.body);
    if (found == written.issues.end() || !write) return answer(404, R"({"message":"404"})");
    CreatedIssue& issue = found->second;
    if (write->stateEvent == "close") issue.state = "closed";
    if (write->discussionLocked) issue.discussionLocked = *write->discussionLocked;
    issue.updatedAt = owner && write->updatedAt ? *write->updatedAt : now();
    publishIssue(issue);
    return answer(200, issueJson(issue, options_));
  }
  if (std::regex_match(below, match, kReply) && recorded.method == "POST") {
    const std::int64_t iid = std::stoll(match[1]);
    const auto write = decodeBody<NoteWrite>(recorded.body);
    for (FakeThread& thread : written.threads[iid]) {
      if (thread.id != match[2] || !write) continue;
      thread.notes.push_back({written.nextId++, write->body,
                              owner && write->createdAt ? *write->createdAt : now(),
                              write->internal.value_or(false)});
      publishThreads(iid);
      return answer(201, noteJson(thread.notes.back(), false));
    }
    return answer(404, R"({"message":"404 Discussion Not Found"})");
  }
  if (std::regex_match(below, match, kIssuePart) && recorded.method == "POST") {
    const std::int64_t iid = std::stoll(match[1]);
    if (!written.issues.contains(iid)) return answer(404, R"({"message":"404 Issue Not Found"})");
    if (match[2] == "links") {
      const auto write = decodeBody<LinkWrite>(recorded.body);
      const std::int64_t other = write ? std::stoll(write->targetIssueIid) : 0;
      if (!write || !written.issues.contains(other)) return answer(404, R"({"message":"404"})");
      const std::int64_t id = written.nextId++;
      const auto linked = [&](std::int64_t to, const std::string& type) {
        std::string json = issueJson(written.issues.at(to), options_);
        json.pop_back();
        return json + R"(,"issue_link_id":)" + std::to_string(id) + R"(,"link_type":)" +
               jsonString(type) + R"(,"link_created_at":)" + jsonString(now()) + "}";
      };
      written.links[iid].push_back(linked(other, write->linkType));
      written.links[other].push_back(linked(iid, inverseLink(write->linkType)));
      issueListPages_[{iid, "links"}] = {arrayOf(written.links[iid])};
      issueListPages_[{other, "links"}] = {arrayOf(written.links[other])};
      return answer(201, "{}");
    }
    const auto write = decodeBody<NoteWrite>(recorded.body);
    if (!write) return answer(400, R"({"message":"body is missing"})");
    char id[41];
    std::snprintf(id, sizeof id, "%040llx", static_cast<unsigned long long>(written.nextId++));
    FakeThread thread{id, match[2] == "notes", {}};
    thread.notes.push_back({written.nextId++, write->body,
                            owner && write->createdAt ? *write->createdAt : now(),
                            write->internal.value_or(false)});
    written.threads[iid].push_back(thread);
    publishThreads(iid);
    return answer(201,
                  match[2] == "notes" ? noteJson(thread.notes.back(), true) : threadJson(thread));
  }
  if (below == "/uploads" && recorded.method == "POST") {
    if (!request.has_file("file")) return answer(400, R"({"message":"file is missing"})");
    const httplib::MultipartFormData file = request.get_file_value("file");
    char secret[33];
    std::snprintf(secret, sizeof secret, "%032x", ++written.uploads);
    uploads_[{secret, file.filename}] = file.content;
    const std::string url = "/uploads/" + std::string(secret) + "/" + file.filename;
    return answer(201, R"({"alt":)" + jsonString(file.filename) + R"(,"url":)" + jsonString(url) +
                           R"(,"full_path":)" + jsonString("/" + options_.project + url) + "}");
  }
  if (below == "/labels" && recorded.method == "POST") {
    const auto write = decodeBody<NamedWrite>(recorded.body);
    if (!write) return answer(400, R"({"message":"400"})");
    // As GitLab: a name held, in any letter case, is a conflict; a colour
    // of no form it takes, its validation's words.
    std::vector<std::string>& pages = projectListPages_["labels"];
    if (pages.empty()) pages.emplace_back("[]");
    for (const std::string& page : pages) {
      for (const NamedWrite& held :
           decodeBody<std::vector<NamedWrite>>(page).value_or(std::vector<NamedWrite>{})) {
        if (support::lowerAscii(held.name) == support::lowerAscii(write->name)) {
          return answer(409, R"({"message":"Label already exists"})");
        }
      }
    }
    static const std::regex kColour(R"(#([0-9A-Fa-f]{3}){1,2})");
    if (!write->color || !std::regex_match(*write->color, kColour)) {
      return answer(400, R"({"message":{"color":["must be a valid color code"]}})");
    }
    const std::string label = R"({"id":)" + std::to_string(written.nextId++) + R"(,"name":)" +
                              jsonString(write->name) + R"(,"color":)" +
                              optionalText(write->color) + R"(,"description":)" +
                              optionalText(write->description) + "}";
    std::string& last = pages.back();
    last.insert(last.size() - 1, (last == "[]" ? "" : ",") + label);
    return answer(201, label);
  }
  const auto publishMilestones = [&] {
    std::vector<std::string> all;
    for (const FakeMilestone& held : written.milestones) all.push_back(milestoneJson(held));
    projectListPages_["milestones"] = {arrayOf(all)};
  };
  if (below == "/milestones" && recorded.method == "POST") {
    const auto write = decodeBody<NamedWrite>(recorded.body);
    if (!write) return answer(400, R"({"message":"400"})");
    const std::int64_t id = written.nextId++;
    FakeMilestone milestone{id, write->title,
                            R"({"id":)" + std::to_string(id) + R"(,"iid":)" +
                                std::to_string(written.milestones.size() + 1) + R"(,"title":)" +
                                jsonString(write->title) + R"(,"description":)" +
                                optionalText(write->description) + R"(,"start_date":)" +
                                optionalText(write->startDate) + R"(,"due_date":)" +
                                optionalText(write->dueDate) + "}"};
    written.milestones.push_back(milestone);
    publishMilestones();
    return answer(201, milestoneJson(milestone));
  }
  static const std::regex kMilestone(R"(/milestones/([0-9]+))");
  if (std::regex_match(below, match, kMilestone) && recorded.method == "PUT") {
    const auto write = decodeBody<MilestoneWrite>(recorded.body);
    for (FakeMilestone& milestone : written.milestones) {
      if (milestone.id != std::stoll(match[1]) || !write) continue;
      if (write->stateEvent == "close") milestone.state = "closed";
      if (write->stateEvent == "activate") milestone.state = "active";
      publishMilestones();
      return answer(200, milestoneJson(milestone));
    }
    return answer(404, R"({"message":"404 Milestone Not Found"})");
  }
  return false;
}

}  // namespace test_support
