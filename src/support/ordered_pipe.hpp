#pragma once
// Values passed in order from one thread, the sender, to another, the
// receiver, a batch at a time: a hand-over may wake the receiver, which
// costs more than its work on one value. At most `batchesAhead` batches wait
// between the two. Either side may close the pipe, after which sends fail
// and receives drain what is left, so that neither side waits for a partner
// that has stopped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace support {

template <typename T>
class OrderedPipe {
 public:
  OrderedPipe(std::size_t batchSize, std::size_t batchesAhead)
      : batchSize_(batchSize), batchesAhead_(batchesAhead) {}

  // On the sending thread.

  // Adds `value` to the batch, handing the batch over once it is full;
  // false, with the value dropped, once the pipe is closed.
  bool send(T value) {
    sending_.push_back(std::move(value));
    return sending_.size() < batchSize_ || handOver();
  }
  // Hands over what is batched, then waits until the receiver has called
  // done() for every batch it was given.
  void awaitDone() {
    handOver();
    awaitHandedOverDone();
  }
  // Hands over what is batched and closes the pipe: the receiver gets the
  // rest, then nothing.
  void finish() {
    handOver();
    close();
  }

  // On the receiving thread.

  // The next batch; none once the pipe is closed and every batch received.
  // Several receiving threads may each take whole batches, and say done()
  // for each, where the order between batches does not matter.
  std::optional<std::vector<T>> receiveBatch() {
    std::unique_lock lock(mutex_);
    batchOrClosed_.wait(lock, [&] { return closed_ || !batches_.empty(); });
    if (batches_.empty()) return std::nullopt;
    std::vector<T> batch = std::move(batches_.front());
    batches_.pop_front();
    roomOrClosed_.notify_one();
    return batch;
  }
  // The next value, taken from the batches in turn.
  std::optional<T> receive() {
    if (next_ == received_.size()) {
      received_ = receiveBatch().value_or(std::vector<T>{});
      next_ = 0;
      if (received_.empty()) return std::nullopt;
    }
    return std::move(received_[next_++]);
  }
  // The batch received last has been dealt with.
  void done() {
    std::lock_guard lock(mutex_);
    ++doneBatches_;
    doneMore_.notify_one();
  }

  // On any thread, while the sender sends nothing: waits until the
  // receiver has called done() for every batch handed over, as a third
  // thread waits for a chain of pipes to be worked through.
  void awaitHandedOverDone() {
    std::unique_lock lock(mutex_);
    doneMore_.wait(lock, [&] { return closed_ || doneBatches_ == sentBatches_; });
  }

  // On either thread.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    roomOrClosed_.notify_all();
    batchOrClosed_.notify_all();
    doneMore_.notify_all();
  }

 private:
  // Waits for room for the batch being filled; false once closed.
  bool handOver() {
    if (sending_.empty()) return true;
    std::unique_lock lock(mutex_);
    roomOrClosed_.wait(lock, [&] { return closed_ || batches_.size() < batchesAhead_; });
    if (closed_) {
      sending_.clear();
      return false;
    }
    batches_.push_back(std::exchange(sending_, {}));
    sending_.reserve(batchSize_);
    ++sentBatches_;
    batchOrClosed_.notify_one();
    return true;
  }

  const std::size_t batchSize_;
  const std::size_t batchesAhead_;
  std::vector<T> sending_;   // the sender's own
  std::vector<T> received_;  // the receiver's own, with next_
  std::size_t next_ = 0;

  std::mutex mutex_;  // guards what follows; a batch changes hands under it
  std::condition_variable roomOrClosed_;
  std::condition_variable batchOrClosed_;
  std::condition_variable doneMore_;
  std::deque<std::vector<T>> batches_;
  std::size_t sentBatches_ = 0;
  std::size_t doneBatches_ = 0;
  bool closed_ = false;
};

}  // namespace support
