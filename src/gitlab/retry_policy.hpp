#pragma once
// When a failed request is sent again, and how long to wait first; and how
// long to hold the next request when the server says its rate limit is
// nearly spent.

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "gitlab/http_session.hpp"
#include "support/error.hpp"

namespace gitlab {

using Milliseconds = std::chrono::milliseconds;

// Told before each wait for another try.
struct RetryNotice {
  std::string failure;  // as the error would read, a body cut to a line of 200 bytes
  Milliseconds wait;
  int attempt;  // 1 for the first retry
  int retries;  // all that are allowed
};

class RetryPolicy {
 public:
  // `retries` more tries after the first; 0 sends every request once.
  explicit RetryPolicy(int retries);

  int retries() const { return retries_; }

  // The wait before retry number `attempt` (from 1) after `failure`, with
  // `answer` the failed response when one came: none when the failure is
  // final, the retries are spent, or the server asks for more than the
  // longest wait. 429, 500, 502, 503 and 504 and transient transport
  // failures are retried. The wait is Retry-After (delta-seconds or an HTTP
  // date), else until RateLimit-Reset, else 1 s, 2 s, 4 s, ... up to 60 s
  // with up to 20 % jitter.
  std::optional<Milliseconds> waitBeforeRetry(int attempt, const support::Error& failure,
                                              const HttpResponse* answer);

  // Notes the rate-limit headers of an answer: with retries, when
  // RateLimit-Remaining is 0 or below 2 % of RateLimit-Limit and
  // RateLimit-Reset lies ahead, the next request waits until then (at most
  // the longest wait) rather than provoke a 429.
  void noteAnswer(const HttpResponse& answer);
  // Sleeps as long as the last answer asked; returns at once without retries.
  void holdForRateLimit();

 private:
  Milliseconds backoff(int attempt);

  int retries_;
  std::mt19937 random_;
  std::optional<std::chrono::steady_clock::time_point> resumeAt_;
};

// Whether an answer with `status` is worth another try.
bool isRetryableStatus(long status);

// "API error %d: %s" with the whole body, as a failed request reports it.
support::Error apiError(long status, const std::string& body);

// `message` cut to its first line and, after the "API error %d: " part, to
// 200 bytes of body: a failure as one warning line shows it.
std::string warningText(const std::string& message);

}  // namespace gitlab
