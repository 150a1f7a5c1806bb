#pragma once
// What the tool prints while a request waits: a retry's warning and a long
// hold for the rate limit, each ending an unfinished progress line first.
// Every room that asks the server gives these to its FetchObserver.

#include <chrono>
#include <string>
#include <string_view>

#include "gitlab/retry_policy.hpp"
#include "support/console.hpp"

namespace gitlab::messages {

// A wait shown in whole seconds, rounded.
inline std::string retrying(std::string_view request, std::string_view failure,
                            std::chrono::milliseconds wait, int attempt, int retries) {
  return "warning: " + std::string(request) + ": " + std::string(failure) + "; retrying in " +
         std::to_string((wait.count() + 500) / 1000) + "s (" + std::to_string(attempt) + " of " +
         std::to_string(retries) + ")\n";
}
// Prints the warning of a retry, ending an unfinished progress line first.
inline void warnOfRetry(const RetryNotice& notice) {
  support::printWarning(
      retrying(notice.request, notice.failure, notice.wait, notice.attempt, notice.retries));
}
inline std::string rateLimitReached(std::chrono::milliseconds hold) {
  return "warning: rate limit reached; waiting " + std::to_string((hold.count() + 500) / 1000) +
         "s\n";
}
inline void warnOfHold(std::chrono::milliseconds hold) {
  support::printWarning(rateLimitReached(hold));
}

}  // namespace gitlab::messages
