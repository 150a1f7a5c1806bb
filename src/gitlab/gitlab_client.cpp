#include "gitlab/gitlab_client.hpp"

#include <thread>

#include "gitlab/http_session.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/issues_query.hpp"

namespace gitlab {
namespace {

// With retries, a transfer that receives nothing for this long is given up
// and tried again, instead of holding a scheduled run forever.
constexpr std::chrono::seconds kStallTimeout{120};

using support::Error;
using support::Result;
using support::Status;

// The top-level array of a page, decoded straight onto the end of the list
// of all issues.
class AppendIssuesTarget final : public support::json::ValueTarget,
                                 public support::json::ArrayTarget {
 public:
  explicit AppendIssuesTarget(std::vector<Issue>& issues) : issues_(issues) {}
  std::string_view expected() const override { return "an array of issues"; }
  ArrayTarget* beginArray() override { return this; }
  support::json::ValueTarget* element() override { return &element_.bind(issues_.emplace_back()); }

 private:
  std::vector<Issue>& issues_;
  IssueTarget element_;
};

// A page's body: decoded as it arrives when the status is 200, else kept as
// text for the error message.
class PageBody final : public ResponseBody {
 public:
  explicit PageBody(std::vector<Issue>& issues) : target_(issues), reader_(target_) {}

  bool write(long status, std::string_view bytes) override {
    if (status != 200) {
      errorBody_.append(bytes);
      return true;
    }
    decoding_ = true;
    // What follows the array is not read; white space is let through so that
    // the connection can be reused.
    if (reader_.complete()) return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
    Status fed = reader_.feed(bytes);
    if (!fed.ok()) error_ = fed.error();
    return fed.ok();
  }

  Status finish() {
    if (error_) return *error_;
    return reader_.finish();
  }

  const std::string& errorBody() const { return errorBody_; }

  // The one value of the page has been read; what follows is never used.
  bool complete() const override { return decoding_ && !error_ && reader_.complete(); }

 private:
  AppendIssuesTarget target_;
  support::json::StreamReader reader_;
  std::optional<Error> error_;
  std::string errorBody_;
  bool decoding_ = false;  // the status was 200
};

}  // namespace

GitLabClient::GitLabClient(std::string_view gitLabURL, std::string token, std::string project,
                           int retries)
    : baseURL_(gitLabURL.ends_with('/') ? gitLabURL.substr(0, gitLabURL.size() - 1) : gitLabURL),
      token_(std::move(token)),
      project_(std::move(project)),
      retries_(retries) {}

Result<std::vector<Issue>> GitLabClient::fetchIssues(const IssueFilters& filters,
                                                     const FetchObserver& observer) const {
  RetryPolicy policy(retries_);
  auto session =
      HttpSession::create({.stallTimeout = retries_ > 0 ? kStallTimeout : std::chrono::seconds(0)});
  if (!session.ok()) return session.error();
  std::vector<Issue> issues;
  for (int page = 1;; ++page) {
    const std::size_t before = issues.size();
    auto response = fetchPage(*session.value(), issuesPageURL(baseURL_, project_, filters, page),
                              issues, policy, observer);
    if (!response.ok()) return response.error();
    observer.onPage(issues.size());
    if (issues.size() - before < kIssuesPerPage || response.value().nextPage.empty()) break;
  }
  return issues;
}

Result<HttpResponse> GitLabClient::fetchPage(HttpSession& session, const std::string& url,
                                             std::vector<Issue>& issues, RetryPolicy& policy,
                                             const FetchObserver& observer) const {
  auto origin = originOf(url);
  if (!origin.ok()) return origin.error();
  const std::size_t before = issues.size();
  for (int attempt = 1;; ++attempt) {
    policy.holdForRateLimit();
    PageBody body(issues);
    auto response = session.get(url, {origin.value(), "PRIVATE-TOKEN", token_}, body);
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
    issues.resize(before);
    const auto wait = policy.waitBeforeRetry(attempt, *failure, answer);
    if (!wait) return *failure;
    observer.onRetry({warningText(failure->message()), *wait, attempt, policy.retries()});
    std::this_thread::sleep_for(*wait);
  }
}

}  // namespace gitlab
