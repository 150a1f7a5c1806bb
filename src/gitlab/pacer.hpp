#pragma once
// One run's pace: every request of the run, on any thread, asks the pacer
// first and tells it the answer's rate-limit headers after. It only ever
// waits, so requests keep their order, number and addresses.
//
// Three bounds, each where it is set: the server's budget (RateLimit-*
// headers, with 5 % of the period's budget left to other clients of the
// token, and the requests left spread over the time to the reset when the
// run would spend them sooner), `perMinute` (never more requests in any 60
// s), and a rate met in a refusal (a 429 without headers, as writes meet:
// kept under from then on). `inFlight` bounds the requests between acquire
// and observe at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "gitlab/fetch_observer.hpp"
#include "gitlab/http_session.hpp"

namespace gitlab {

// The pacer's time: the steady clock and a sleep in the tool, a fake in
// tests, which never sleep for real.
class PacerClock {
 public:
  virtual ~PacerClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // The wall clock, which RateLimit-Reset counts in.
  virtual std::chrono::system_clock::time_point wallNow() = 0;
  virtual void sleepFor(Milliseconds time) = 0;
};

// The steady clock and a real sleep.
PacerClock& steadyPacerClock();

struct PacerLimits {
  int perMinute = 0;  // -rate: at most this many requests in any 61 s; 0 for none
  int inFlight = 0;   // -jobs: at most this many requests at once; 0 for none
};

// What the run has sent: for a progress line's rate and estimate.
struct PacerCount {
  std::uint64_t sent = 0;        // requests since the pacer was made
  std::uint64_t lastMinute = 0;  // of them, in the last 60 s
  Milliseconds running{0};       // since the first request
};

// Given each wait longer than kAnnouncedWait (one line, ended), once.
using PacerAnnounce = std::function<void(std::string_view line)>;

inline constexpr Milliseconds kAnnouncedWait = std::chrono::seconds(5);

class Pacer {
 public:
  Pacer(PacerClock& clock, PacerLimits limits, PacerAnnounce announce);

  const PacerLimits& limits() const { return limits_; }

  // Waits until the next request may be sent (a free place among those in
  // flight, then its time), telling a long wait first. Each acquire is
  // followed by one observe.
  void acquire();
  // Notes the rate-limit headers of the answer to the request acquired
  // (none where no answer came, or the server sends none: then nothing is
  // paced by the server), and frees its place.
  void observe(const HttpResponse& answer);
  // A refusal (429) asking to wait `wait`: no request goes before it ends,
  // and from then on the requests keep under the rate that met it (those
  // sent since the last refusal, over the time from then to this wait's
  // end).
  void refused(Milliseconds wait);

  PacerCount count();

 private:
  using Time = std::chrono::steady_clock::time_point;
  // The server's rate-limit period the last answers told of.
  struct Period {
    std::int64_t resetUnix = 0;
    Time reset;
    long long remaining = 0;  // at most what the server said, less what was sent since
    long long reserve = 0;
  };

  // The earliest time the next request may go, at `now`.
  Time slotAfter(Time now);
  void announceWait(Time now, Time until);

  PacerClock& clock_;
  PacerLimits limits_;
  PacerAnnounce announce_;
  std::mutex mutex_;
  std::condition_variable placeFreed_;
  // All below are guarded by mutex_.
  int inFlight_ = 0;
  std::optional<Period> period_;
  std::optional<Time> lastSlot_;
  std::deque<Time> window_;  // the last perMinute slots given, oldest first
  Time heldUntil_{};
  std::optional<Milliseconds> metSpacing_;
  Time sinceRefusal_;
  long long sentSinceRefusal_ = 0;
  std::optional<Time> announcedUntil_;
  std::uint64_t sent_ = 0;
  std::optional<Time> firstSlot_;
  std::deque<Time> lastMinute_;  // the slots of the last 60 s, oldest first
};

}  // namespace gitlab
