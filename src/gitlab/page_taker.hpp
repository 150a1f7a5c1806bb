#pragma once
// Where the items of a list go as they are read (how a page is read: the
// top of gitlab_client.hpp).

#include <cstddef>
#include <vector>

#include "support/error.hpp"

namespace gitlab {

template <typename T>
class PageTaker {
 public:
  virtual ~PageTaker() = default;
  // Each item as soon as it is whole, before its page is known to be whole,
  // so that the taker can work on it while the rest of the page is read.
  virtual void take(T&& item) = 0;
  // Ends a page read whole; an error ends the fetch before the next request.
  virtual support::Status acceptPage() = 0;
  // Takes back every item of the page so far: the page is then read again
  // (by the exact reader) or fetched again, or the fetch ends.
  virtual void discardPage() = 0;
};

// The taker of a listing that may start over: an instance that refuses deep
// offset pages is asked again from the first item, by keyset.
template <typename T>
class ListingTaker : public PageTaker<T> {
 public:
  // Takes back every item of every page so far, accepted or not.
  virtual void restart() = 0;
};

// Items appended to a list; a discarded page's are taken back.
template <typename T>
class ListTaker final : public PageTaker<T> {
 public:
  explicit ListTaker(std::vector<T>& items) : items_(items), pageStart_(items.size()) {}
  void take(T&& item) override { items_.push_back(std::move(item)); }
  support::Status acceptPage() override {
    pageStart_ = items_.size();
    return {};
  }
  void discardPage() override { items_.resize(pageStart_); }

 private:
  std::vector<T>& items_;
  std::size_t pageStart_;
};

}  // namespace gitlab
