#pragma once
// Bodies of answers that are not pages of a list: a small JSON object read
// whole, and a download streamed to a sink. Each keeps the body of an answer
// other than 200 as text for the error message.

#include <optional>
#include <string>
#include <string_view>

#include "gitlab/answer_body.hpp"
#include "gitlab/error_body.hpp"
#include "support/error.hpp"

namespace gitlab {

// Where a download's bytes go as they arrive.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual support::Status write(std::string_view bytes) = 0;
  // Takes back everything written, for the download to begin again.
  virtual support::Status restart() = 0;
};

// A body kept whole: small answers only. A success (200, or 201 for a
// write) is its text; anything else its error body.
class TextBody final : public AnswerBody {
 public:
  bool write(long status, std::string_view bytes) override {
    (status >= 200 && status < 300 ? text_ : errorBody_).append(bytes);
    return true;
  }
  support::Status finish() override { return {}; }
  void discard() override { text_.clear(); }
  const std::string& text() const { return text_; }
  std::string errorBody() const override { return errorBody_; }

 private:
  std::string text_;
  std::string errorBody_;
};

// A body streamed into a sink; the first failure to write stops the transfer.
class SinkBody final : public AnswerBody {
 public:
  static constexpr std::size_t kErrorBodyBytes = 200;

  explicit SinkBody(ByteSink& sink) : sink_(sink) {}
  bool write(long status, std::string_view bytes) override {
    if (status != 200) {
      errorBody_.append(bytes);
      return true;
    }
    support::Status written = sink_.write(bytes);
    if (!written.ok()) failure_ = written.error();
    return written.ok();
  }
  // Ends a transfer that succeeded, or that the sink stopped.
  support::Status finish() override {
    if (failure_) return *failure_;
    return {};
  }
  void discard() override {
    if (support::Status restarted = sink_.restart(); !restarted.ok()) failure_ = restarted.error();
  }
  // What an error names of an answer other than 200: its gist, not a whole
  // page.
  std::string errorBody() const override { return bodySummary(errorBody_, kErrorBodyBytes); }

 private:
  ByteSink& sink_;
  std::string errorBody_;
  std::optional<support::Error> failure_;
};

}  // namespace gitlab
