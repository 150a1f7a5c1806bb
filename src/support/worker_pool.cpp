#include "support/worker_pool.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace support {
namespace {

using Clock = std::chrono::steady_clock;

// What the workers share.
class SharedRun {
 public:
  SharedRun(std::size_t tasks, const PoolProgress& progress) : tasks_(tasks), progress_(progress) {}

  const std::atomic<bool>& cancelled() const { return cancelled_; }
  // The next task to take, none once all are taken or the run failed.
  std::optional<std::size_t> take() {
    const std::size_t task = next_++;
    if (task >= tasks_ || cancelled_) return std::nullopt;
    return task;
  }
  void fail(Error error) {
    std::lock_guard lock(mutex_);
    if (!cancelled_.exchange(true)) failure_ = std::move(error);
  }
  // The last count is left to the calling thread.
  void taskDone() {
    std::lock_guard lock(mutex_);
    ++done_;
    const auto now = Clock::now();
    if (done_ == tasks_ || now - shown_ < progress_.interval) return;
    show(now);
  }
  // Called with the mutex held, or while no worker runs.
  void show(Clock::time_point now) {
    shown_ = now;
    shownDone_ = done_;
    progress_.show(done_);
  }
  Status outcome() {
    if (failure_) return *failure_;
    if (shownDone_ != done_) show(Clock::now());
    return {};
  }

 private:
  const std::size_t tasks_;
  const PoolProgress& progress_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;  // guards what follows
  std::size_t done_ = 0;
  std::size_t shownDone_ = 0;
  Clock::time_point shown_;
  std::optional<Error> failure_;
};

void work(const WorkerStart& start, SharedRun& run) {
  auto worker = start(run.cancelled());
  if (!worker.ok()) return run.fail(worker.error());
  while (const std::optional<std::size_t> task = run.take()) {
    if (Status done = worker.value()(*task); !done.ok()) return run.fail(done.error());
    run.taskDone();
  }
}

}  // namespace

Status runWorkers(std::size_t tasks, std::size_t workers, const WorkerStart& start,
                  const PoolProgress& progress) {
  SharedRun run(tasks, progress);
  run.show(Clock::now());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < std::min(workers, tasks); ++i) {
      threads.emplace_back([&] { work(start, run); });
    }
  }
  return run.outcome();
}

}  // namespace support
