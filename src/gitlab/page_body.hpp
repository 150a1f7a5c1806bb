#pragma once
// The body of one page of a list: decoded (see PageBody) each element
// straight into the item the caller gives for it, when the status is 200;
// else kept as text for the error message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/http_session.hpp"
#include "support/json_fast_reader.hpp"
#include "support/json_record.hpp"

namespace gitlab {

// Where the elements of a page go as they are read (the rules: the top of
// gitlab_client.hpp). discard takes back every element of the page so far,
// which may then be read again from its start; accept ends a page read whole.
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

// A page's bytes are held until the transfer ends and read at once by the
// fast reader; the exact reader reads them instead where that one gives up,
// the transfer failed, or the page grew past what is worth holding (from
// there on it reads them as they arrive, in constant memory). Either way the
// items, errors and outcome are those of reading as the bytes arrive.
template <typename T>
class PageBody final : public ResponseBody {
 public:
  // `fastReader` is reused from page to page, keeping its memory.
  PageBody(PageItems<T>& items, std::string_view what, support::json::FastReader& fastReader)
      : items_(items),
        target_(items, what),
        reader_(target_),
        fastReader_(fastReader),
        held_(fastReader.collected()) {
    held_.clear();
  }

  bool write(long status, std::string_view bytes) override {
    if (status != 200) {
      errorBody_.append(bytes);
      return true;
    }
    decoding_ = true;
    if (!streaming_ && held_.size() + bytes.size() <= kMaxHeld) {
      held_.append(bytes);
      return true;
    }
    return streamHeld() && stream(bytes);
  }

  support::Status finish() {
    if (!streaming_) {
      if (fastReader_.read(held_, target_)) return {};
      items_.discard();
      streamHeld();
    }
    if (error_) return *error_;
    return reader_.finish();
  }

  const std::string& errorBody() const { return errorBody_; }

  bool settled() override {
    if (!decoding_) return false;
    streamHeld();
    return error_ || reader_.complete();
  }

 private:
  static constexpr std::size_t kMaxHeld = std::size_t{16} << 20;

  // Hands what is held to the exact reader, which reads everything after it.
  bool streamHeld() {
    if (streaming_) return !error_;
    streaming_ = true;
    const bool ok = stream(held_);
    held_.clear();
    return ok;
  }

  bool stream(std::string_view bytes) {
    // What follows the array is not read; white space is let through so that
    // the connection can be reused.
    if (reader_.complete()) return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
    support::Status fed = reader_.feed(bytes);
    if (!fed.ok()) error_ = fed.error();
    return fed.ok();
  }

  PageItems<T>& items_;
  AppendTarget<T> target_;
  support::json::StreamReader reader_;
  support::json::FastReader& fastReader_;
  std::string& held_;  // the fast reader's room, until streaming
  bool streaming_ = false;
  std::optional<support::Error> error_;
  std::string errorBody_;
  bool decoding_ = false;  // the status was 200
};

}  // namespace gitlab
