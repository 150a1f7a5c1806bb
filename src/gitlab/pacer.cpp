#include "gitlab/pacer.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string>
#include <string_view>

#include "gitlab/messages.hpp"
#include "gitlab/retry_policy.hpp"
#include "support/stop_signal.hpp"

namespace gitlab {
namespace {

using std::chrono::seconds;

constexpr auto kWindow = std::chrono::minutes(1);
// A slot is when a request leaves; it reaches the server later by a time
// that varies, so that two requests a window apart could arrive a little
// less than one apart: -rate keeps this much more between them.
constexpr auto kRateMargin = std::chrono::seconds(1);
// Left to the other clients of the token: 5 % of the period's budget.
constexpr long long kReservePercent = 5;
constexpr auto kLongestWaitHere =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLongestWait);

class SteadyPacerClock final : public PacerClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wallNow() override {
    return std::chrono::system_clock::now();
  }
  void sleepFor(Milliseconds time) override { support::sleepUnlessStopped(time); }
};

std::optional<long long> headerNumber(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "10:42:00" in the local zone, as the run's other times are told.
std::string localClockTime(std::chrono::system_clock::time_point time) {
  const std::time_t unix = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&unix, &local);
  char text[16];
  const std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return {text, length};
}

}  // namespace

PacerClock& steadyPacerClock() {
  static SteadyPacerClock clock;
  return clock;
}

Pacer::Pacer(PacerClock& clock, PacerLimits limits, PacerAnnounce announce)
    : clock_(clock), limits_(limits), announce_(std::move(announce)), sinceRefusal_(clock.now()) {}

void Pacer::acquire() {
  std::unique_lock lock(mutex_);
  placeFreed_.wait(lock, [this] { return limits_.inFlight <= 0 || inFlight_ < limits_.inFlight; });
  ++inFlight_;
  const Time now = clock_.now();
  const Time slot = slotAfter(now);
  if (slot - now > kAnnouncedWait) announceWait(now, slot);
  lock.unlock();
  if (slot > now) clock_.sleepFor(std::chrono::ceil<Milliseconds>(slot - now));
}

// Each request takes its slot before it sleeps, never before the slot of
// one that asked earlier, so that threads waiting at once go in the order
// they asked and each bound holds over the slots in that order.
Pacer::Time Pacer::slotAfter(Time now) {
  Time slot = std::max({now, heldUntil_, lastSlot_.value_or(now)});
  if (period_ && slot < period_->reset) {
    const long long usable = period_->remaining - period_->reserve;
    if (usable <= 0) {
      // A reset that far ahead is not waited for in one go: the request
      // after it meets the server's answer, and the retries' limit.
      slot = std::max(slot, std::min(period_->reset, now + kLongestWaitHere));
    } else if (lastSlot_) {
      // Spread what is left over the time to the reset, the last before
      // it: a run slower than that is not held at all.
      const auto spacing = (period_->reset - *lastSlot_) / (usable + 1);
      slot = std::max(slot, *lastSlot_ + std::chrono::duration_cast<Time::duration>(spacing));
    }
    if (slot < period_->reset) --period_->remaining;
  }
  if (metSpacing_ && lastSlot_) {
    slot = std::max(slot, *lastSlot_ + std::chrono::duration_cast<Time::duration>(*metSpacing_));
  }
  if (limits_.perMinute > 0) {
    if (window_.size() >= static_cast<std::size_t>(limits_.perMinute)) {
      slot = std::max(slot, window_.front() +
                                std::chrono::duration_cast<Time::duration>(kWindow + kRateMargin));
      window_.pop_front();
    }
    window_.push_back(slot);
  }
  lastSlot_ = slot;
  ++sentSinceRefusal_;
  ++sent_;
  if (!firstSlot_) firstSlot_ = slot;
  lastMinute_.push_back(slot);
  const auto window = std::chrono::duration_cast<Time::duration>(kWindow);
  while (lastMinute_.front() + window <= slot) lastMinute_.pop_front();
  return slot;
}

// A wait that starts while another told is still under way is part of it.
void Pacer::announceWait(Time now, Time until) {
  if (announcedUntil_ && now < *announcedUntil_) return;
  announcedUntil_ = until;
  if (!announce_) return;
  const auto wall = clock_.wallNow() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(until - now);
  const auto wait = std::chrono::ceil<seconds>(until - now);
  announce_(messages::waitingForRateLimit(wait.count(), localClockTime(wall)));
}

void Pacer::observe(const HttpResponse& answer) {
  std::lock_guard lock(mutex_);
  --inFlight_;
  placeFreed_.notify_one();
  const auto remaining = headerNumber(answer.rateLimitRemaining);
  const auto reset = headerNumber(answer.rateLimitReset);
  if (!remaining || !reset) return;
  // Answers of an earlier period may come after a later one's, from other
  // threads: they tell nothing new.
  if (period_ && *reset < period_->resetUnix) return;
  if (period_ && *reset == period_->resetUnix) {
    period_->remaining = std::min(period_->remaining, *remaining);
    return;
  }
  const auto observed = headerNumber(answer.rateLimitObserved);
  const auto limit = headerNumber(answer.rateLimitLimit);
  const long long budget = observed ? *observed + *remaining : limit.value_or(*remaining);
  const auto untilReset =
      std::chrono::system_clock::from_time_t(static_cast<std::time_t>(*reset)) - clock_.wallNow();
  // The requests still in flight may all be counted in this period.
  period_ = Period{.resetUnix = *reset,
                   .reset = clock_.now() + std::chrono::duration_cast<Time::duration>(untilReset),
                   .remaining = *remaining - inFlight_,
                   .reserve = (budget * kReservePercent + 99) / 100};
}

void Pacer::refused(Milliseconds wait) {
  std::lock_guard lock(mutex_);
  const Time end = clock_.now() + std::chrono::duration_cast<Time::duration>(wait);
  heldUntil_ = std::max(heldUntil_, end);
  if (sentSinceRefusal_ > 0) {
    metSpacing_ = std::chrono::ceil<Milliseconds>((end - sinceRefusal_) / sentSinceRefusal_);
  }
  sinceRefusal_ = end;
  sentSinceRefusal_ = 0;
}

PacerCount Pacer::count() {
  std::lock_guard lock(mutex_);
  const Time now = clock_.now();
  const auto window = std::chrono::duration_cast<Time::duration>(kWindow);
  while (!lastMinute_.empty() && lastMinute_.front() + window <= now) lastMinute_.pop_front();
  return {.sent = sent_,
          .lastMinute = lastMinute_.size(),
          .running = firstSlot_ ? std::chrono::duration_cast<Milliseconds>(now - *firstSlot_)
                                : Milliseconds(0)};
}

}  // namespace gitlab
