#pragma once
// A stop asked by the user (Ctrl-C, SIGTERM) while a long run is under way:
// the handler only notes the signal, and the run looks between requests and
// while one is in flight, so that it ends soon with what it has kept.

#include <chrono>
#include <memory>

namespace support {

// While one lives, SIGINT and SIGTERM are noted instead of ending the
// process; the handlers that were there come back when it is dropped, and
// the note stays. For one thread to make at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// The signal that asked for a stop (SIGINT, SIGTERM), 0 for none.
int stopSignal();
inline bool stopRequested() {
  return stopSignal() != 0;
}

// Sleeps `time`, or less where a stop is asked meanwhile: a wait for the
// rate limit or a retry may last minutes, and a stop must not.
void sleepUnlessStopped(std::chrono::milliseconds time);

}  // namespace support
