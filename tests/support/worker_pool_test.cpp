#include "support/worker_pool.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace support {
namespace {

// Every task is done once; the progress starts at 0 and ends at the count.
TEST(WorkerPool, DoesEveryTaskOnceAndShowsTheLastCount) {
  constexpr std::size_t kTasks = 200;
  std::mutex mutex;
  std::vector<int> doneTimes(kTasks, 0);
  std::vector<std::size_t> shown;
  const WorkerStart start = [&](const std::atomic<bool>&) -> Result<TaskWork> {
    return TaskWork([&](std::size_t task) {
      std::lock_guard lock(mutex);
      ++doneTimes[task];
      return Status();
    });
  };
  const PoolProgress progress{.show = [&](std::size_t done) { shown.push_back(done); }};
  ASSERT_TRUE(runWorkers(kTasks, 4, start, progress).ok());
  EXPECT_EQ(doneTimes, std::vector<int>(kTasks, 1));
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), 0u);
  EXPECT_EQ(shown.back(), kTasks);
}

// A failing task ends the run with its error, and no task is begun after
// it: task 0 holds its worker until the run is cancelled by task 1, on the
// other worker, and then neither takes another.
TEST(WorkerPool, TheFirstFailureCancelsTheRest) {
  std::atomic<std::size_t> begun{0};
  const WorkerStart start = [&](const std::atomic<bool>& cancelled) -> Result<TaskWork> {
    return TaskWork([&](std::size_t task) -> Status {
      ++begun;
      if (task == 1) return Error("task 1 failed");
      while (task == 0 && !cancelled) std::this_thread::yield();
      return {};
    });
  };
  const Status failed = runWorkers(1000, 2, start, {.show = [](std::size_t) {}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "task 1 failed");
  EXPECT_EQ(begun.load(), 2u);

  const WorkerStart refused = [](const std::atomic<bool>&) -> Result<TaskWork> {
    return Error("no connection");
  };
  const Status none = runWorkers(10, 4, refused, {.show = [](std::size_t) {}});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no connection");
}

}  // namespace
}  // namespace support
