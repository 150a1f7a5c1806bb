#include "gitlab/retried_request.hpp"

#include <thread>
#include <utility>

#include "gitlab/gitlab_client.hpp"
#include "gitlab/plain_bodies.hpp"
#include "gitlab/retry_policy.hpp"

namespace gitlab {
namespace {

using support::Error;
using support::Result;
using support::Status;

// Waits `time`, as the observer does where it says how.
void wait(const FetchObserver& observer, Milliseconds time) {
  if (observer.wait) {
    observer.wait(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

// Waits as long as the last answer's rate limit asks, telling a long wait.
void holdForRateLimit(RetryPolicy& policy, const FetchObserver& observer) {
  const Milliseconds hold = policy.takeHold();
  if (hold >= kToldHold && observer.onHold) observer.onHold(hold);
  if (hold > Milliseconds(0)) wait(observer, hold);
}

}  // namespace

Result<std::optional<HttpResponse>> sendWithRetries(Connection& connection,
                                                    const std::string& token,
                                                    const FetchObserver& observer,
                                                    const Exchange& exchange) {
  auto origin = originOf(exchange.url);
  if (!origin.ok()) return origin.error();
  const OriginHeader header{origin.value(), "PRIVATE-TOKEN", token};
  RetryPolicy& policy = connection.policy();
  for (int attempt = 1;; ++attempt) {
    holdForRateLimit(policy, observer);
    AnswerBody& body = exchange.newBody();
    auto response = exchange.send(connection.session(), header, body);
    const HttpResponse* answer = response.ok() ? &response.value() : nullptr;
    std::optional<Error> failure;
    if (answer == nullptr) {
      failure = response.error();
    } else if (policy.noteAnswer(*answer);
               answer->status != 200 && !(exchange.created && answer->status == 201)) {
      failure = apiError(answer->status, body.errorBody());
    } else if (Status finished = body.finish(); !finished.ok()) {
      failure = finished.error();
    }
    if (!failure) return std::optional(std::move(response).value());
    body.discard();
    const RetryPlan plan = policy.planAfter(attempt, *failure, answer);
    if (exchange.done && (answer == nullptr || answer->status >= 500)) {
      auto done = exchange.done();
      if (!done.ok()) return done.error();
      if (done.value()) return std::optional<HttpResponse>();
    }
    if (plan.kind == RetryPlan::Kind::GiveUp) return *failure;
    if (plan.kind == RetryPlan::Kind::AskedTooLong) return askedTooLong(*failure, plan.wait);
    observer.onRetry({std::string(exchange.request),
                      warningText(*failure, answer, body.errorBody()), plan.wait, attempt,
                      policy.retries()});
    wait(observer, plan.wait);
  }
}

Result<HttpResponse> getWithRetries(Connection& connection, const std::string& url,
                                    const std::string& token, std::string_view request,
                                    const FetchObserver& observer,
                                    const std::function<AnswerBody&()>& newBody) {
  auto answer =
      sendWithRetries(connection, token, observer,
                      {.url = url,
                       .request = request,
                       .send = [&url](HttpSession& session, const OriginHeader& header,
                                      AnswerBody& body) { return session.get(url, header, body); },
                       .newBody = newBody});
  if (!answer.ok()) return answer.error();
  return std::move(*answer.value());
}

Result<std::string> getText(Connection& connection, const std::string& url,
                            const std::string& token, std::string_view request,
                            const FetchObserver& observer) {
  std::optional<TextBody> body;
  auto answer = getWithRetries(connection, url, token, request, observer,
                               [&body]() -> AnswerBody& { return body.emplace(); });
  if (!answer.ok()) return answer.error();
  return body->text();
}

}  // namespace gitlab
