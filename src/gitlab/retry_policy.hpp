#pragma once
// When a failed request is sent again, and how long to wait first.

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "gitlab/fetch_observer.hpp"
#include "gitlab/http_session.hpp"
#include "support/error.hpp"

namespace gitlab {

using WallClock = std::chrono::system_clock;

// A server that asks for a longer wait is not waited for: the run ends.
inline constexpr Milliseconds kLongestWait = std::chrono::minutes(15);

// What follows a failed try.
struct RetryPlan {
  enum class Kind {
    GiveUp,        // the failure is final, or the retries are spent
    Wait,          // try again after `wait`
    AskedTooLong,  // the server asks for `wait`, longer than kLongestWait
  };
  Kind kind = Kind::GiveUp;
  Milliseconds wait{0};
  friend bool operator==(const RetryPlan&, const RetryPlan&) = default;
};

// The plan for retry number `attempt` (from 1) of `retries`, after a failure
// that `retryable` tells is passing, with `answer` the failed response when
// one came, at `now`. The wait is Retry-After (delta-seconds or an HTTP
// date), else until RateLimit-Reset, else 1 s, 2 s, 4 s, ... up to 60 s
// scaled by `jitter` (0.8 to 1.2).
RetryPlan planRetry(int attempt, int retries, bool retryable, const HttpResponse* answer,
                    WallClock::time_point now, double jitter);

class RetryPolicy {
 public:
  // `retries` more tries after the first; 0 sends every request once.
  explicit RetryPolicy(int retries);

  int retries() const { return retries_; }

  // planRetry for this policy, now, with a random jitter. 429, 500, 502,
  // 503 and 504 and transient transport failures are passing.
  RetryPlan planAfter(int attempt, const support::Error& failure, const HttpResponse* answer);

  // The plan of another try after `answer`, a refusal for the rate limit,
  // whatever the retries left: a write refused was not made.
  RetryPlan planRefusal(const HttpResponse& answer);

 private:
  int retries_;
  std::mt19937 random_;
};

// Whether an answer with `status` is worth another try.
bool isRetryableStatus(long status);

// "API error %d: %s" with the whole body, as a failed request reports it,
// carrying `status`.
support::Error apiError(long status, const std::string& body);

// `failure`, the final error of a server asking for `asked`, more than
// kLongestWait: "%v; the server asks to wait %ds, more than 15 minutes".
support::Error askedTooLong(const support::Error& failure, Milliseconds asked);

// A failure as one warning line shows it: for an answer that is not 200,
// "API error %d: " and what its body says in at most 200 bytes (the first
// line of a text, the title or else the first text of an HTML page); for any
// other failure, the first line of its message.
std::string warningText(const support::Error& failure, const HttpResponse* answer,
                        std::string_view body);

}  // namespace gitlab
