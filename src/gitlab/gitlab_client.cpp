#include "gitlab/gitlab_client.hpp"

#include <thread>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/page_body.hpp"

namespace gitlab {
namespace {

// With retries, a transfer that receives nothing for this long is given up
// and tried again, instead of holding a scheduled run forever.
constexpr std::chrono::seconds kStallTimeout{120};

using support::Error;
using support::Result;
using support::Status;

}  // namespace

GitLabClient::GitLabClient(std::string_view gitLabURL, std::string token, std::string project,
                           int retries)
    : baseURL_(gitLabURL.ends_with('/') ? gitLabURL.substr(0, gitLabURL.size() - 1) : gitLabURL),
      token_(std::move(token)),
      project_(std::move(project)),
      retries_(retries) {}

Result<Connection> GitLabClient::connect(const std::atomic<bool>* cancelled) const {
  auto session =
      HttpSession::create({.stallTimeout = retries_ > 0 ? kStallTimeout : std::chrono::seconds(0),
                           .cancelled = cancelled});
  if (!session.ok()) return session.error();
  return Connection(std::move(session).value(), retries_);
}

Result<std::size_t> GitLabClient::fetchIssues(const IssueFilters& filters,
                                              const FetchObserver& observer,
                                              const IssueSink& sink) const {
  auto connection = connect();
  if (!connection.ok()) return connection.error();
  std::size_t fetched = 0;
  std::vector<Issue> page;  // one page at a time, whatever the project's size
  for (int number = 1;; ++number) {
    page.clear();
    auto response =
        fetchPage(connection.value(), issuesPageURL(baseURL_, project_, filters, number), page,
                  "an array of issues", observer);
    if (!response.ok()) return response.error();
    for (const Issue& issue : page) {
      if (Status taken = sink(issue); !taken.ok()) return taken.error();
    }
    fetched += page.size();
    observer.onPage(fetched);
    if (page.size() < kPerPage || response.value().nextPage.empty()) break;
  }
  return fetched;
}

Result<std::vector<Discussion>> GitLabClient::fetchDiscussions(
    Connection& connection, std::int64_t iid, const FetchObserver& observer) const {
  std::vector<Discussion> discussions;
  for (int page = 1;; ++page) {
    auto response = fetchPage(connection, discussionsPageURL(baseURL_, project_, iid, page),
                              discussions, "an array of discussions", observer);
    if (!response.ok()) return response.error();
    if (response.value().nextPage.empty()) break;
  }
  settleInternal(discussions);
  return discussions;
}

template <typename T>
Result<HttpResponse> GitLabClient::fetchPage(Connection& connection, const std::string& url,
                                             std::vector<T>& items, std::string_view what,
                                             const FetchObserver& observer) const {
  auto origin = originOf(url);
  if (!origin.ok()) return origin.error();
  RetryPolicy& policy = connection.policy();
  const std::size_t before = items.size();
  for (int attempt = 1;; ++attempt) {
    policy.holdForRateLimit();
    PageBody<T> body(items, what);
    auto response = connection.session().get(url, {origin.value(), "PRIVATE-TOKEN", token_}, body);
    const HttpResponse* answer = response.ok() ? &response.value() : nullptr;
    std::optional<Error> failure;
    if (answer == nullptr) {
      failure = response.error();
    } else if (policy.noteAnswer(*answer); answer->status != 200) {
      failure = apiError(answer->status, body.errorBody());
    } else if (Status decoded = body.finish(); !decoded.ok()) {
      failure = decoded.error();
    }
    if (!failure) return response;
    items.resize(before);
    const auto wait = policy.waitBeforeRetry(attempt, *failure, answer);
    if (!wait) return *failure;
    observer.onRetry({warningText(failure->message()), *wait, attempt, policy.retries()});
    std::this_thread::sleep_for(*wait);
  }
}

}  // namespace gitlab
