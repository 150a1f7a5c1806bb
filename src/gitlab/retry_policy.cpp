#include "gitlab/retry_policy.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

#include "support/strings.hpp"

namespace gitlab {
namespace {

using std::chrono::seconds;

// A server that asks for longer is not waited for: the run ends instead.
constexpr Milliseconds kLongestWait = std::chrono::minutes(15);
constexpr Milliseconds kLongestBackoff = seconds(60);
constexpr std::size_t kWarningBodyBytes = 200;

std::optional<long long> parseInteger(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Milliseconds untilUnixTime(long long unixSeconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::max(Milliseconds(0),
                  std::chrono::duration_cast<Milliseconds>(seconds(unixSeconds) - now));
}

// Retry-After as delta-seconds or an HTTP date.
std::optional<Milliseconds> retryAfter(const std::string& value) {
  if (value.empty()) return std::nullopt;
  if (const auto delta = parseInteger(value)) return Milliseconds(seconds(std::max(0LL, *delta)));
  const time_t date = curl_getdate(value.c_str(), nullptr);
  if (date < 0) return std::nullopt;
  return untilUnixTime(date);
}

std::optional<Milliseconds> untilRateLimitReset(const HttpResponse& answer) {
  const auto reset = parseInteger(answer.rateLimitReset);
  if (!reset) return std::nullopt;
  return untilUnixTime(*reset);
}

}  // namespace

RetryPolicy::RetryPolicy(int retries) : retries_(retries), random_(std::random_device{}()) {}

std::optional<Milliseconds> RetryPolicy::waitBeforeRetry(int attempt, const support::Error& failure,
                                                         const HttpResponse* answer) {
  const bool retryable =
      answer != nullptr ? isRetryableStatus(answer->status) : failure.isTransient();
  if (!retryable || attempt > retries_) return std::nullopt;
  std::optional<Milliseconds> asked;
  if (answer != nullptr) asked = retryAfter(answer->retryAfter);
  if (answer != nullptr && !asked) asked = untilRateLimitReset(*answer);
  if (!asked) return backoff(attempt);
  if (*asked > kLongestWait) return std::nullopt;
  return *asked;
}

void RetryPolicy::noteAnswer(const HttpResponse& answer) {
  resumeAt_.reset();
  const auto remaining = parseInteger(answer.rateLimitRemaining);
  if (retries_ == 0 || !remaining) return;
  const auto limit = parseInteger(answer.rateLimitLimit);
  const bool nearlySpent = *remaining <= 0 || (limit && *remaining * 50 < *limit);
  const auto reset = untilRateLimitReset(answer);
  if (nearlySpent && reset)
    resumeAt_ = std::chrono::steady_clock::now() + std::min(*reset, kLongestWait);
}

void RetryPolicy::holdForRateLimit() {
  // A deadline rather than a length: a retry's wait already spent counts.
  if (resumeAt_) std::this_thread::sleep_until(*std::exchange(resumeAt_, std::nullopt));
}

Milliseconds RetryPolicy::backoff(int attempt) {
  const Milliseconds base =
      std::min<Milliseconds>(kLongestBackoff, seconds(1LL << std::min(attempt - 1, 10)));
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  return Milliseconds(static_cast<long long>(static_cast<double>(base.count()) * jitter(random_)));
}

bool isRetryableStatus(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

support::Error apiError(long status, const std::string& body) {
  return support::Error("API error " + std::to_string(status) + ": " + body);
}

std::string warningText(const std::string& message) {
  std::string text = message.substr(0, message.find_first_of("\r\n"));
  const std::size_t bodyStart = text.find(": ");
  if (!text.starts_with("API error ") || bodyStart == std::string::npos) return text;
  std::size_t end = bodyStart + 2 + kWarningBodyBytes;
  if (end >= text.size()) return text;
  // Not inside a UTF-8 sequence.
  while (end > bodyStart + 2 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace gitlab
