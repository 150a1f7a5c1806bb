#pragma once
// The body of one page of a list: when the status is 200, each element
// decoded (see PageBody) straight into an item handed to the page's taker;
// else kept as text for the error message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/answer_body.hpp"
#include "gitlab/page_taker.hpp"
#include "support/json/fast_reader.hpp"
#include "support/json/record.hpp"

namespace gitlab {

// The top-level array of a page, each element read into an item of its own
// and handed to the taker once the next one begins or the page is read
// whole; null adds nothing.
template <typename T>
class AppendTarget final : public support::json::ValueTarget, public support::json::ArrayTarget {
 public:
  // `what` names the array in messages: "an array of issues".
  AppendTarget(PageTaker<T>& taker, std::string_view what) : taker_(taker), what_(what) {}
  std::string_view expected() const override { return what_; }
  ArrayTarget* beginArray() override { return this; }
  support::json::ValueTarget* element() override {
    handOver();
    ++count_;
    return &element_.bind(current_.emplace());
  }

  // The page was read whole: its last item goes too.
  void handOver() {
    if (current_) taker_.take(std::move(*current_));
    current_.reset();
  }
  // Takes back what was handed over of the page, to be read again.
  void discard() {
    current_.reset();
    count_ = 0;
    taker_.discardPage();
  }
  std::size_t count() const { return count_; }

 private:
  PageTaker<T>& taker_;
  std::string_view what_;
  support::json::TargetFor_t<T> element_;
  std::optional<T> current_;
  std::size_t count_ = 0;  // elements begun in the page
};

// A page's bytes are held until the transfer ends and read at once by the
// fast reader; the exact reader reads them instead where that one gives up,
// the transfer failed, or the page grew past what is worth holding (from
// there on it reads them as they arrive, in constant memory). Either way the
// items, errors and outcome are those of reading as the bytes arrive.
template <typename T>
class PageBody final : public AnswerBody {
 public:
  // `fastReader` is reused from page to page, keeping its memory.
  PageBody(PageTaker<T>& taker, std::string_view what, support::json::FastReader& fastReader)
      : target_(taker, what),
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

  // Ends a transfer that succeeded: the page's items are all handed over,
  // or its error returned (and what was handed over then stays, for the
  // caller to discard with the try).
  support::Status finish() override {
    if (!streaming_) {
      if (fastReader_.read(held_, target_)) {
        target_.handOver();
        return {};
      }
      target_.discard();
      streamHeld();
    }
    if (error_) return *error_;
    support::Status finished = reader_.finish();
    if (finished.ok()) target_.handOver();
    return finished;
  }

  // Takes back what this try handed over.
  void discard() override { target_.discard(); }
  // The elements of the page.
  std::size_t count() const { return target_.count(); }

  std::string errorBody() const override { return errorBody_; }

  bool settleWithoutRest() override {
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
