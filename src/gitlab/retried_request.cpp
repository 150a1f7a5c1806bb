#include "gitlab/retried_request.hpp"

#include <utility>

#include "gitlab/gitlab_client.hpp"
#include "gitlab/pacer.hpp"
#include "gitlab/plain_bodies.hpp"
#include "gitlab/retry_policy.hpp"
#include "support/stop_signal.hpp"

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
    support::sleepUnlessStopped(time);
  }
}

// A refused write was not made: sent again after the wait, so many times
// at most, whatever the retries allow.
constexpr int kMostRefusedWrites = 20;

// Whether `answer`, a refusal for the rate limit, is for the pacer to wait
// out: a write's while it does not refuse too often; and a read's, so that
// every thread waits, not the one that met it only.
void noteRefusal(Pacer* pacer, const HttpResponse* answer, const RetryPlan& plan) {
  if (pacer == nullptr || answer == nullptr || answer->status != 429) return;
  if (plan.kind == RetryPlan::Kind::AskedTooLong) return;
  pacer->refused(plan.wait);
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
  Pacer* pacer = connection.pacer();
  int refusedWrites = 0;
  for (int attempt = 1;; ++attempt) {
    if (pacer != nullptr) pacer->acquire();
    if (observer.onSend) observer.onSend();
    AnswerBody& body = exchange.newBody();
    auto response = exchange.send(connection.session(), header, body);
    const HttpResponse* answer = response.ok() ? &response.value() : nullptr;
    if (pacer != nullptr) pacer->observe(answer != nullptr ? *answer : HttpResponse{});
    std::optional<Error> failure;
    if (answer == nullptr) {
      failure = response.error();
    } else if (answer->status != 200 && !(exchange.created && answer->status == 201)) {
      failure = apiError(answer->status, body.errorBody());
    } else if (Status finished = body.finish(); !finished.ok()) {
      failure = finished.error();
    }
    if (!failure) return std::optional(std::move(response).value());
    body.discard();
    RetryPlan plan = policy.planAfter(attempt, *failure, answer);
    if (exchange.done && (answer == nullptr || answer->status >= 500)) {
      auto done = exchange.done();
      if (!done.ok()) return done.error();
      if (done.value()) return std::optional<HttpResponse>();
    }
    const bool refusedWrite = pacer != nullptr && exchange.done && answer != nullptr &&
                              answer->status == 429 && plan.kind == RetryPlan::Kind::GiveUp &&
                              ++refusedWrites <= kMostRefusedWrites;
    if (refusedWrite) plan = policy.planRefusal(*answer);
    noteRefusal(pacer, answer, plan);
    if (refusedWrite && plan.kind == RetryPlan::Kind::Wait) {
      --attempt;
      continue;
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
