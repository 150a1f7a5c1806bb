#include "gitlab/offset_window.hpp"

namespace gitlab {

OffsetWindow::OffsetWindow(int jobs, int handed, std::optional<int> totalPages)
    : jobs_(jobs), handed_(handed), claimed_(handed), totalPages_(totalPages) {}

std::optional<int> OffsetWindow::claim() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_ || (!sending_ && mayClaim()); });
  if (ended_) return std::nullopt;
  sending_ = true;
  return ++claimed_;
}

bool OffsetWindow::mayClaim() const {
  const int next = claimed_ + 1;
  if (next - handed_ > jobs_) return false;
  if (next == handed_ + 1) return true;
  return totalPages_ ? next <= *totalPages_ : next <= handed_ + jobs_ - 1;
}

void OffsetWindow::sent(int number) {
  std::lock_guard lock(mutex_);
  if (number != claimed_ || !sending_) return;
  sending_ = false;
  changed_.notify_all();
}

void OffsetWindow::arrived(int number) {
  std::lock_guard lock(mutex_);
  // A page that failed before it went lets the next one go too.
  if (number == claimed_) sending_ = false;
  arrived_.insert(number);
  changed_.notify_all();
}

void OffsetWindow::awaitArrival(int number) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return arrived_.contains(number); });
}

void OffsetWindow::handedOn(int number, std::optional<int> totalPages) {
  std::lock_guard lock(mutex_);
  handed_ = number;
  totalPages_ = totalPages;
  arrived_.erase(number);
  changed_.notify_all();
}

void OffsetWindow::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

}  // namespace gitlab
