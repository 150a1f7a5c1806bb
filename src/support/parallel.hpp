#pragma once
// Spreads independent pieces of work over the machine's cores.

#include <cstddef>
#include <functional>

namespace support {

// Calls `work(begin, end)` for consecutive ranges that together cover
// [0, count), on up to one thread per core, and returns when all are done.
// Calls may run at the same time, in any order. Where no thread can be
// started, the calling thread does everything.
void forEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

// The cores this process may run on (its affinity, which a pinned run
// narrows), at least one.
std::size_t usableCores();

}  // namespace support
