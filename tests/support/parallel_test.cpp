#include "support/parallel.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <thread>

namespace support {
namespace {

// A run pinned to fewer cores than the machine has counts only those it may
// use: the count of the machine's would start a thread a core it cannot run on.
TEST(UsableCores, CountsTheCoresThisThreadMayRunOn) {
  std::thread pinned([] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    std::size_t first = 0;
    while (CPU_ISSET(first, &allowed) == 0) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(usableCores(), 1U);
  });
  pinned.join();
}

}  // namespace
}  // namespace support
