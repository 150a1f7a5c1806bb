#include "support/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace support {

void forEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  // Large enough that handing out ranges costs nothing, small enough that
  // the threads finish together.
  constexpr std::size_t kRange = 128;
  const std::size_t ranges = (count + kRange - 1) / kRange;
  const std::size_t threads = std::min(usableCores(), ranges);
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t begin = next.fetch_add(kRange); begin < count;
         begin = next.fetch_add(kRange)) {
      work(begin, std::min(count, begin + kRange));
    }
  };
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the threads already started and this one share the work
    }
  }
  worker();
}

std::size_t usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof(cores), &cores) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace support
