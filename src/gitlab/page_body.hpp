#pragma once
// The body of one page of a list: decoded as it arrives, each element
// straight into the item the caller gives for it, when the status is 200;
// else kept as text for the error message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/http_session.hpp"
#include "support/json_record.hpp"

namespace gitlab {

// Where the elements of a page go as they are read. A page ends with accept
// once it has been read whole, or with discard when it failed.
template <typename T>
class PageItems {
 public:
  virtual ~PageItems() = default;
  // The item to read the next element into; the one given before is whole.
  virtual T& next() = 0;
  virtual support::Status accept() = 0;
  virtual void discard() = 0;
};

// Items appended to a list; a discarded page's are taken back.
template <typename T>
class ListItems final : public PageItems<T> {
 public:
  explicit ListItems(std::vector<T>& items) : items_(items), pageStart_(items.size()) {}
  T& next() override { return items_.emplace_back(); }
  support::Status accept() override {
    pageStart_ = items_.size();
    return {};
  }
  void discard() override { items_.resize(pageStart_); }

 private:
  std::vector<T>& items_;
  std::size_t pageStart_;
};

// The top-level array of a page; null adds nothing.
template <typename T>
class AppendTarget final : public support::json::ValueTarget, public support::json::ArrayTarget {
 public:
  // `what` names the array in messages: "an array of issues".
  AppendTarget(PageItems<T>& items, std::string_view what) : items_(items), what_(what) {}
  std::string_view expected() const override { return what_; }
  ArrayTarget* beginArray() override { return this; }
  support::json::ValueTarget* element() override { return &element_.bind(items_.next()); }

 private:
  PageItems<T>& items_;
  std::string_view what_;
  support::json::TargetFor_t<T> element_;
};

template <typename T>
class PageBody final : public ResponseBody {
 public:
  PageBody(PageItems<T>& items, std::string_view what) : target_(items, what), reader_(target_) {}

  bool write(long status, std::string_view bytes) override {
    if (status != 200) {
      errorBody_.append(bytes);
      return true;
    }
    decoding_ = true;
    // What follows the array is not read; white space is let through so that
    // the connection can be reused.
    if (reader_.complete()) return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
    support::Status fed = reader_.feed(bytes);
    if (!fed.ok()) error_ = fed.error();
    return fed.ok();
  }

  support::Status finish() {
    if (error_) return *error_;
    return reader_.finish();
  }

  const std::string& errorBody() const { return errorBody_; }

  // The one value of the page has been read; what follows is never used.
  bool complete() const override { return decoding_ && !error_ && reader_.complete(); }

 private:
  AppendTarget<T> target_;
  support::json::StreamReader reader_;
  std::optional<support::Error> error_;
  std::string errorBody_;
  bool decoding_ = false;  // the status was 200
};

}  // namespace gitlab
