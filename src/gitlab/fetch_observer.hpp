#pragma once
// What the client tells while it fetches: its pages and its retries.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace gitlab {

using Milliseconds = std::chrono::milliseconds;

// Told before each wait for another try.
struct RetryNotice {
  std::string request;  // what is asked again: "issues, page 3"
  std::string failure;  // as warningText shows it
  Milliseconds wait;
  int attempt;  // 1 for the first retry
  int retries;  // all that are allowed
};

struct FetchObserver {
  // After each page of issues: how many have been fetched so far.
  std::function<void(std::size_t fetched)> onPage;
  // Before waiting to try a failed request again.
  std::function<void(const RetryNotice&)> onRetry;
  // Waits before a retry; empty for the clock itself. A
  // test reads the waits asked for here instead of timing them.
  std::function<void(Milliseconds wait)> wait;
  // As each try of a request goes, its pacing done: a listing with pages
  // in flight at once lets the next page go only after this one.
  std::function<void()> onSend;
};

}  // namespace gitlab
