#include "fake_group.hpp"

#include <httplib.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/json/writer.hpp"
#include "support/strings.hpp"
#include "support/timestamp.hpp"

namespace test_support {
namespace {

std::string jsonText(const std::string& text) {
  std::string out;
  support::appendJsonString(out, text);
  return out;
}

// A project as GitLab lists it, among members the tool does not keep.
std::string projectJson(const FakeGroup::Project& project) {
  const std::string name = project.path.substr(project.path.rfind('/') + 1);
  const std::string space = project.path.substr(0, project.path.rfind('/'));
  return R"({"id":)" + std::to_string(project.id) + R"(,"description":null,"name":)" +
         jsonText(name) + R"(,"name_with_namespace":)" + jsonText(space + " / " + name) +
         R"(,"path":)" + jsonText(name) + R"(,"path_with_namespace":)" + jsonText(project.path) +
         R"(,"created_at":"2023-05-01T10:00:00.000Z","default_branch":"main","tag_list":[],)" +
         R"("web_url":)" + jsonText("https://gitlab.example.test/" + project.path) +
         R"(,"archived":)" + (project.archived ? "true" : "false") +
         R"(,"visibility":"private","issues_enabled":)" +
         (project.issuesEnabled ? "true" : "false") + R"(,"merge_requests_enabled":)" +
         (project.mergeRequestsEnabled ? "true" : "false") + R"(,"namespace":{"full_path":)" +
         jsonText(space) + "}}";
}

// Whether `path` lies in `group`: directly, or in a subgroup as well.
bool inGroup(const std::string& path, const std::string& group, bool subgroups) {
  // The added slash keeps group "team" from matching "team-two/app". Lowering ASCII keeps the
  // length, so group.size() + 1 is also the right offset in the original path: for group "a" and
  // "a/b/app" the search starts at 2 and finds the slash at 3, which marks a subgroup.
  if (!support::lowerAscii(path).starts_with(support::lowerAscii(group) + "/")) return false;
  return subgroups || path.find('/', group.size() + 1) == std::string::npos;
}

}  // namespace

struct FakeGroup::Server {
  httplib::Server http;
  std::thread thread;
  int port = 0;
};

FakeGroup::FakeGroup() : server_(new Server) {
  server_->http.set_tcp_nodelay(true);
  // One pattern takes every GET path and leaves the routing to handle().
  server_->http.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  });
  // Binding before the thread starts makes the port known when the constructor returns. The wait
  // at the end ensures that the destructor's stop() meets a server that is already running.
  server_->port = server_->http.bind_to_any_port("127.0.0.1");
  if (server_->port <= 0) throw std::runtime_error("fake group cannot listen");
  server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
  while (!server_->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGroup::~FakeGroup() {
  // listen_after_bind() returns only once the server is stopped, so stopping must come before the
  // join.
  server_->http.stop();
  server_->thread.join();
}

std::string FakeGroup::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(server_->port);
}

FakeGitLab& FakeGroup::addProject(const Project& project) {
  auto instance = std::make_unique<FakeGitLab>(
      FakeGitLab::Options{.project = project.path, .projectId = project.id});
  // Moving the unique_ptr leaves the instance where it is, so this reference stays good until the
  // project is removed or another is added under the same ID.
  FakeGitLab& added = *instance;
  const std::lock_guard lock(mutex_);
  projects_[project.id] = Served{project, std::move(instance)};
  return added;
}

FakeGitLab& FakeGroup::projectServer(std::int64_t id) {
  const std::lock_guard lock(mutex_);
  // An unknown ID throws std::out_of_range. The reference outlives the lock, so it must not be
  // used after removeProject().
  return *projects_.at(id).instance;
}

void FakeGroup::moveProject(std::int64_t id, const std::string& path) {
  const std::lock_guard lock(mutex_);
  // Only the path in the map changes; the instance keeps the one it was built with.
  projects_.at(id).project.path = path;
}

void FakeGroup::removeProject(std::int64_t id) {
  const std::lock_guard lock(mutex_);
  // This also destroys the project's instance, ending references handed out for it. An unknown ID
  // changes nothing.
  projects_.erase(id);
}

void FakeGroup::refuseItemListings(int status) {
  const std::lock_guard lock(mutex_);
  refuseItems_ = status;
}

void FakeGroup::setListingPageSize(int size) {
  const std::lock_guard lock(mutex_);
  pageSize_ = size;
}

std::vector<RecordedRequest> FakeGroup::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void FakeGroup::clearRequests() {
  const std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeGroup::handle(const httplib::Request& request, httplib::Response& response) {
  const RecordedRequest recorded = recordedRequestOf(request);
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
  }
  static const std::regex kListing(R"(/api/v4/groups/([^/]+)/projects)");
  static const std::regex kItems(R"(/api/v4/groups/([^/]+)/(issues|merge_requests))");
  static const std::regex kProject(R"(/api/v4/projects/([^/]+)(/.*)?)");
  const std::string path = pathOf(request.target);
  std::smatch parts;
  if (request.get_header_value("PRIVATE-TOKEN") != kTestToken) {
    response.status = 401;
    response.set_content(R"({"message":"401 Unauthorized"})", "application/json; charset=utf-8");
  } else if (std::regex_match(path, parts, kListing)) {
    serveListing(percentDecode(parts[1], false), recorded, response);
  } else if (std::regex_match(path, parts, kItems)) {
    serveItemListing(percentDecode(parts[1], false), parts[2], recorded, response);
  } else if (std::regex_match(path, parts, kProject)) {
    handOn(percentDecode(parts[1], false), request, response);
  } else {
    response.status = 404;
    response.set_content(R"({"error":"404 Not Found"})", "application/json; charset=utf-8");
  }
}

void FakeGroup::serveListing(const std::string& group, const RecordedRequest& request,
                             httplib::Response& response) {
  const bool subgroups = request.query("include_subgroups") == "true";
  const bool withIssues = request.query("with_issues_enabled") == "true";
  const std::lock_guard lock(mutex_);
  std::vector<const Project*> listed;
  bool exists = false;
  for (const auto& [id, served] : projects_) {  // by ascending ID
    const Project& project = served.project;
    exists = exists || inGroup(project.path, group, true);
    if (!inGroup(project.path, group, subgroups)) continue;
    if (withIssues && !project.issuesEnabled) continue;
    listed.push_back(&project);
  }
  if (!exists) {
    response.status = 404;
    response.set_content(R"({"message":"404 Group Not Found"})", "application/json; charset=utf-8");
    return;
  }
  const std::string perPageText = request.query("per_page");
  const std::string pageText = request.query("page");
  const auto perPage = static_cast<std::size_t>(
      std::min(pageSize_, perPageText.empty() ? 20 : std::stoi(perPageText)));
  const auto page = static_cast<std::size_t>(pageText.empty() ? 1 : std::stoi(pageText));
  std::string body = "[";
  for (std::size_t i = (page - 1) * perPage; i < std::min(listed.size(), page * perPage); ++i) {
    if (body.size() > 1) body += ",";
    body += projectJson(*listed[i]);
  }
  body += "]";
  response.set_header("X-Page", std::to_string(page));
  response.set_header("X-Per-Page", std::to_string(perPage));
  response.set_header("X-Next-Page",
                      page * perPage < listed.size() ? std::to_string(page + 1) : "");
  response.set_content(body, "application/json; charset=utf-8");
}

void FakeGroup::serveItemListing(const std::string& group, const std::string& segment,
                                 const RecordedRequest& request, httplib::Response& response) {
  const auto since = support::parseTimestamp(request.query("updated_after"));
  const std::lock_guard lock(mutex_);
  if (refuseItems_ != 0 || !since.ok()) {
    response.status = refuseItems_ != 0 ? refuseItems_ : 400;
    response.set_content(R"({"message":"refused"})", "application/json; charset=utf-8");
    return;
  }
  std::vector<std::string> items;
  for (const auto& [id, served] : projects_) {
    if (served.project.archived || !inGroup(served.project.path, group, true)) continue;
    const FakeGitLab& instance = *served.instance;
    for (const FakeIssue& item :
         segment == "issues" ? instance.issues() : instance.mergeRequests()) {
      const auto updated = support::parseTimestamp(item.updatedAt);
      if (!updated.ok() || updated.value().unixSeconds < since.value().unixSeconds) continue;
      items.push_back(R"({"id":)" + std::to_string(item.id) + R"(,"iid":)" +
                      std::to_string(item.iid) + R"(,"project_id":)" + std::to_string(id) +
                      R"(,"updated_at":)" + jsonText(item.updatedAt) + "}");
    }
  }
  const std::string perPageText = request.query("per_page");
  const std::string pageText = request.query("page");
  const auto perPage = static_cast<std::size_t>(perPageText.empty() ? 20 : std::stoi(perPageText));
  const auto page = static_cast<std::size_t>(pageText.empty() ? 1 : std::stoi(pageText));
  std::string body = "[";
  for (std::size_t i = (page - 1) * perPage; i < std::min(items.size(), page * perPage); ++i) {
    body += (body.size() > 1 ? "," : "") + items[i];
  }
  response.set_header("X-Next-Page", page * perPage < items.size() ? std::to_string(page + 1) : "");
  response.set_content(body + "]", "application/json; charset=utf-8");
}

void FakeGroup::handOn(const std::string& project, const httplib::Request& request,
                       httplib::Response& response) {
  int port = 0;
  std::int64_t id = 0;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [number, served] : projects_) {
      if (support::equalsIgnoringAsciiCase(served.project.path, project) ||
          project == std::to_string(number)) {
        port = served.instance->port();
        id = number;
      }
    }
  }
  if (port == 0) {
    response.status = 404;
    response.set_content(R"({"message":"404 Project Not Found"})",
                         "application/json; charset=utf-8");
    return;
  }
  // The project's own instance knows it by its ID, whatever its path now.
  const std::string form = originForm(request.target);
  const std::size_t rest = form.find('/', std::string("/api/v4/projects/").size());
  const std::string target = "/api/v4/projects/" + std::to_string(id) +
                             (rest == std::string::npos ? "" : form.substr(rest));
  httplib::Client client("127.0.0.1", port);
  auto answer = client.Get(target, {{"PRIVATE-TOKEN", request.get_header_value("PRIVATE-TOKEN")}});
  if (!answer) {
    response.status = 502;
    return;
  }
  response.status = answer->status;
  for (const auto& [name, value] : answer->headers) {
    const std::string lower = support::lowerAscii(name);
    if (lower.starts_with("x-") || lower == "link" || lower == "retry-after") {
      response.set_header(name, value);
    }
  }
  response.set_content(answer->body, answer->get_header_value("Content-Type"));
}

}  // namespace test_support
