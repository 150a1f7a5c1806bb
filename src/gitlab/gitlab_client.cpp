#include "gitlab/gitlab_client.hpp"

#include <optional>
#include <thread>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/messages.hpp"
#include "gitlab/page_body.hpp"

namespace gitlab {
namespace {

// With retries, a transfer that receives nothing for this long is given up
// and tried again, instead of holding a scheduled run forever.
constexpr std::chrono::seconds kStallTimeout{120};

using support::Error;
using support::Result;
using support::Status;

// A page's issues, each handed to the taker once the next one begins, the
// last when the page is accepted.
class TakenItems final : public PageItems<Issue> {
 public:
  explicit TakenItems(IssueTaker& taker) : taker_(taker) {}
  Issue& next() override {
    handOver();
    current_.emplace();
    ++count_;
    return *current_;
  }
  Status accept() override {
    handOver();
    return taker_.acceptPage();
  }
  void discard() override {
    current_.reset();
    count_ = 0;
    taker_.discardPage();
  }
  // The number of issues in the page.
  std::size_t count() const { return count_; }
  void startPage() { count_ = 0; }

 private:
  void handOver() {
    if (current_) taker_.take(std::move(*current_));
    current_.reset();
  }
  IssueTaker& taker_;
  std::optional<Issue> current_;
  std::size_t count_ = 0;
};

// Waits as long as the last answer's rate limit asks, telling a long wait.
void holdForRateLimit(RetryPolicy& policy, const FetchObserver& observer) {
  const Milliseconds hold = policy.takeHold();
  if (hold >= kToldHold && observer.onHold) observer.onHold(hold);
  std::this_thread::sleep_for(hold);
}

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
                                              IssueTaker& taker) const {
  auto connection = connect();
  if (!connection.ok()) return connection.error();
  std::size_t fetched = 0;
  TakenItems page(taker);
  for (int number = 1;; ++number) {
    page.startPage();
    auto response =
        fetchPage<Issue>(connection.value(), issuesPageURL(baseURL_, project_, filters, number),
                         page, messages::kIssuesPage, observer);
    if (!response.ok()) return response.error();
    fetched += page.count();
    observer.onPage(fetched);
    if (page.count() < kPerPage || response.value().nextPage.empty()) break;
  }
  return fetched;
}

Result<std::vector<Discussion>> GitLabClient::fetchDiscussions(
    Connection& connection, std::int64_t iid, const FetchObserver& observer) const {
  auto discussions = fetchIssueList<Discussion>(connection, iid, "discussions",
                                                messages::kDiscussionsPage, observer);
  if (discussions.ok()) settleInternal(discussions.value());
  return discussions;
}

Result<std::vector<support::json::JsonValue>> GitLabClient::fetchIssueEvents(
    Connection& connection, std::int64_t iid, std::string_view resource,
    const FetchObserver& observer) const {
  return fetchIssueList<support::json::JsonValue>(connection, iid, resource, messages::kEventsPage,
                                                  observer);
}

template <typename T>
Result<std::vector<T>> GitLabClient::fetchIssueList(Connection& connection, std::int64_t iid,
                                                    std::string_view resource,
                                                    std::string_view what,
                                                    const FetchObserver& observer) const {
  std::vector<T> list;
  ListItems<T> items(list);
  for (int page = 1;; ++page) {
    auto response =
        fetchPage<T>(connection, issueResourcePageURL(baseURL_, project_, iid, resource, page),
                     items, what, observer);
    if (!response.ok()) return response.error();
    if (response.value().nextPage.empty()) break;
  }
  return list;
}

template <typename T>
Result<HttpResponse> GitLabClient::fetchPage(Connection& connection, const std::string& url,
                                             PageItems<T>& items, std::string_view what,
                                             const FetchObserver& observer) const {
  auto origin = originOf(url);
  if (!origin.ok()) return origin.error();
  RetryPolicy& policy = connection.policy();
  for (int attempt = 1;; ++attempt) {
    holdForRateLimit(policy, observer);
    PageBody<T> body(items, what, connection.pageReader());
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
    if (!failure) {
      if (Status accepted = items.accept(); !accepted.ok()) return accepted.error();
      return response;
    }
    items.discard();
    const RetryPlan plan = policy.planAfter(attempt, *failure, answer);
    if (plan.kind == RetryPlan::Kind::GiveUp) return *failure;
    if (plan.kind == RetryPlan::Kind::AskedTooLong) return askedTooLong(*failure, plan.wait);
    observer.onRetry(
        {warningText(*failure, answer, body.errorBody()), plan.wait, attempt, policy.retries()});
    std::this_thread::sleep_for(plan.wait);
  }
}

}  // namespace gitlab
