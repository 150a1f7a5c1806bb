#pragma once
// What the tool prints while a request waits: a retry's warning and a long
// wait for the rate limit, each ending an unfinished progress line first.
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
// Tells the pacer's long wait.
inline void warnOfWait(std::string_view line) {
  support::printWarning(line);
}

}  // namespace gitlab::messages
