#pragma once
// Independent tasks worked through by a few threads, each with what it
// holds of its own (a connection): the first failure cancels the tasks not
// yet begun and is the run's outcome, and progress is shown as tasks finish.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "support/error.hpp"

namespace support {

// One worker's way of doing task `task`, with what it holds of its own.
using TaskWork = std::function<Status(std::size_t task)>;
// Makes one worker; `cancelled` is set once the run fails, for work that
// can stop midway (a request in flight).
using WorkerStart = std::function<Result<TaskWork>(const std::atomic<bool>& cancelled)>;

struct PoolProgress {
  // Called with the number of tasks done, never on two threads at once: at
  // the start, at most once per `interval` while the workers run, and at the
  // end on the calling thread where the last count shown was another, so
  // that the last line does not depend on how the workers' timing fell.
  std::function<void(std::size_t done)> show;
  std::chrono::milliseconds interval{100};
};

// Does tasks 0 to `tasks` - 1, in that order of taking, on up to `workers`
// threads. Returns the first failure of a worker's start or of a task; the
// progress is not shown at the end then.
Status runWorkers(std::size_t tasks, std::size_t workers, const WorkerStart& start,
                  const PoolProgress& progress);

}  // namespace support
