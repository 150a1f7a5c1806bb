#pragma once
// A pacer's clock that moves only when the test moves it, and keeps the
// sleeps it was asked for instead of sleeping.

#include <chrono>
#include <mutex>
#include <vector>

#include "gitlab/pacer.hpp"

namespace test_support {

class FakePacerClock final : public gitlab::PacerClock {
 public:
  // The wall clock starts at `unixSeconds`.
  explicit FakePacerClock(long long unixSeconds)
      : wall_(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unixSeconds))) {}

  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  std::chrono::system_clock::time_point wallNow() override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void sleepFor(gitlab::Milliseconds time) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(time);
  }

  void advance(gitlab::Milliseconds time) {
    std::lock_guard lock(mutex_);
    steady_ += time;
    wall_ += time;
  }
  // The sleeps asked for so far, and none kept.
  std::vector<gitlab::Milliseconds> takeSleeps() {
    std::lock_guard lock(mutex_);
    return std::exchange(sleeps_, {});
  }
  // The time that passes in the one sleep since the last call, none where
  // there was none: for a test that lets each sleep pass as it comes.
  gitlab::Milliseconds passSleep() {
    const auto sleeps = takeSleeps();
    const gitlab::Milliseconds slept = sleeps.empty() ? gitlab::Milliseconds(0) : sleeps.back();
    advance(slept);
    return slept;
  }

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point steady_{};
  std::chrono::system_clock::time_point wall_;
  std::vector<gitlab::Milliseconds> sleeps_;
};

}  // namespace test_support
