#include "gitlab/retry_policy.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>

#include "gitlab/error_body.hpp"
#include "gitlab/messages.hpp"

namespace gitlab {
namespace {

using std::chrono::seconds;

constexpr Milliseconds kLongestBackoff = seconds(60);
constexpr std::size_t kWarningBodyBytes = 200;

// The whole text must be one number: "12" parses, while an empty text, "12s" or a value too large
// for long long gives none.
std::optional<long long> parseInteger(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A time already past gives zero rather than a negative wait.
Milliseconds untilUnixTime(long long unixSeconds, WallClock::time_point now) {
  return std::max(Milliseconds(0), std::chrono::duration_cast<Milliseconds>(
                                       seconds(unixSeconds) - now.time_since_epoch()));
}

// Retry-After as delta-seconds or an HTTP date.
std::optional<Milliseconds> retryAfter(const std::string& value, WallClock::time_point now) {
  if (value.empty()) return std::nullopt;
  // A negative delay counts as zero. Zero is still an answer from the server, so planRetry then
  // waits 0 ms and does not fall back to the backoff.
  if (const auto delta = parseInteger(value)) return Milliseconds(seconds(std::max(0LL, *delta)));
  const time_t date = curl_getdate(value.c_str(), nullptr);
  if (date < 0) return std::nullopt;
  return untilUnixTime(date, now);
}

std::optional<Milliseconds> untilRateLimitReset(const HttpResponse& answer,
                                                WallClock::time_point now) {
  const auto reset = parseInteger(answer.rateLimitReset);
  if (!reset) return std::nullopt;
  return untilUnixTime(*reset, now);
}

Milliseconds backoff(int attempt, double jitter) {
  // The exponent stops at 10 so that the shift stays in range for large attempts. Attempt 3 gives
  // 4 s and attempt 7 gives 64 s, cut to 60 s. The jitter comes after the cap, so a factor of 1.2
  // can stretch the wait to 72 s.
  const Milliseconds base =
      std::min<Milliseconds>(kLongestBackoff, seconds(1LL << std::min(attempt - 1, 10)));
  return Milliseconds(static_cast<long long>(static_cast<double>(base.count()) * jitter));
}

}  // namespace

RetryPlan planRetry(int attempt, int retries, bool retryable, const HttpResponse* answer,
                    WallClock::time_point now, double jitter) {
  using Kind = RetryPlan::Kind;
  // With 3 retries, attempt 3 may still wait and attempt 4 gives up.
  if (!retryable || attempt > retries) return {Kind::GiveUp};
  std::optional<Milliseconds> asked;
  if (answer != nullptr) asked = retryAfter(answer->retryAfter, now);
  if (answer != nullptr && !asked) asked = untilRateLimitReset(*answer, now);
  if (!asked) return {Kind::Wait, backoff(attempt, jitter)};
  // A wait of exactly 15 minutes is still accepted.
  if (*asked > kLongestWait) return {Kind::AskedTooLong, *asked};
  return {Kind::Wait, *asked};
}

RetryPolicy::RetryPolicy(int retries) : retries_(retries), random_(std::random_device{}()) {}

RetryPlan RetryPolicy::planAfter(int attempt, const support::Error& failure,
                                 const HttpResponse* answer) {
  // Once an answer came, its status alone decides; the failure's own transience matters only when
  // there was none.
  const bool retryable =
      answer != nullptr ? isRetryableStatus(answer->status) : failure.isTransient();
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  return planRetry(attempt, retries_, retryable, answer, WallClock::now(), jitter(random_));
}

RetryPlan RetryPolicy::planRefusal(const HttpResponse& answer) {
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  return planRetry(1, 1, true, &answer, WallClock::now(), jitter(random_));
}

bool isRetryableStatus(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

support::Error apiError(long status, const std::string& body) {
  return support::Error(messages::apiError(status, body)).withStatus(status);
}

support::Error askedTooLong(const support::Error& failure, Milliseconds asked) {
  // Half a second is added before the division to round to the nearest second: 900,500 ms is told
  // as 901 s.
  return support::Error(failure.message() + messages::asksTooLong((asked.count() + 500) / 1000));
}

std::string warningText(const support::Error& failure, const HttpResponse* answer,
                        std::string_view body) {
  if (answer != nullptr && answer->status != 200) {
    return apiError(answer->status, bodySummary(body, kWarningBodyBytes)).message();
  }
  const std::string& message = failure.message();
  // Without a line break the search gives npos, and substr then keeps the whole message.
  return message.substr(0, message.find_first_of("\r\n"));
}

}  // namespace gitlab
