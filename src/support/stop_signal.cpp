#include "support/stop_signal.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

namespace support {
namespace {

// A lock-free atomic is the one thing a handler may touch besides a
// volatile sig_atomic_t, and unlike that it is safe to read from any thread.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteStop(int signal) {
  noted.store(signal);
}

}  // namespace

struct StopSignals::Saved {
  struct sigaction interrupt {};
  struct sigaction terminate {};
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  struct sigaction action {};
  action.sa_handler = noteStop;
  sigemptyset(&action.sa_mask);
  // The run looks for the note itself; a system call under way goes on.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &saved_->interrupt);
  sigaction(SIGTERM, &action, &saved_->terminate);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGTERM, &saved_->terminate, nullptr);
}

int stopSignal() {
  return noted.load();
}

void sleepUnlessStopped(std::chrono::milliseconds time) {
  // Short enough that a stop is seen well within the time it is promised.
  constexpr std::chrono::milliseconds kLook{100};
  const auto end = std::chrono::steady_clock::now() + time;
  for (auto now = std::chrono::steady_clock::now(); now < end && !stopRequested();
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kLook));
  }
}

}  // namespace support
