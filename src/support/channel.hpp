#pragma once
// A bounded queue between two threads: one puts values in, the other takes
// them out in the same order. Either side may close it, after which puts
// fail and takes drain what is left, so that neither side waits for a
// partner that has stopped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace support {

template <typename T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  // Waits for room; false, with `value` dropped, once the channel is closed.
  bool put(T value) {
    std::unique_lock lock(mutex_);
    roomOrClosed_.wait(lock, [&] { return closed_ || values_.size() < capacity_; });
    if (closed_) return false;
    values_.push_back(std::move(value));
    valueOrClosed_.notify_one();
    return true;
  }

  // Waits for the next value; none once the channel is closed and empty.
  std::optional<T> take() {
    std::unique_lock lock(mutex_);
    valueOrClosed_.wait(lock, [&] { return closed_ || !values_.empty(); });
    if (values_.empty()) return std::nullopt;
    T value = std::move(values_.front());
    values_.pop_front();
    roomOrClosed_.notify_one();
    return value;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    roomOrClosed_.notify_all();
    valueOrClosed_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable roomOrClosed_;
  std::condition_variable valueOrClosed_;
  std::deque<T> values_;
  bool closed_ = false;
};

}  // namespace support
