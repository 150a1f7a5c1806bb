#include "support/json/reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/json/lone_surrogate_filter.hpp"

namespace support::json {
namespace {

using boost::json::error_code;
using boost::json::string_view;

// Keeps a message short: the cut is at 40 bytes, not characters, and "..." marks it.
std::string describeString(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string described = "string \"";
  described.append(text.substr(0, kShown));
  if (text.size() > kShown) described.append("...");
  return described + "\"";
}

}  // namespace

// Named, because StreamReader::Impl keeps a parser of it across calls.
namespace detail {

// Drives the targets from the tokenizer's events. Unwanted values are skipped
// by counting container depth; the path of members and indexes is kept only
// for messages.
class Handler {
 public:
  // The tokenizer reads these four limits from its handler; the largest size_t leaves lengths
  // effectively unbounded.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit Handler(ValueTarget& root) : root_(root) {}

  const std::optional<Error>& error() const { return error_; }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code& ec) { return beginContainer(ec, true); }
  bool on_array_begin(error_code& ec) { return beginContainer(ec, false); }
  bool on_object_end(std::size_t, error_code&) { return endContainer(); }
  bool on_array_end(std::size_t, error_code&) { return endContainer(); }

  // Comes for the pieces of a key before the last one, which on_key receives. Nothing is gathered
  // while skipping, so text_ stays empty for the next wanted text.
  bool on_key_part(string_view part, std::size_t, error_code&) {
    if (skipDepth_ == 0) text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(string_view last, std::size_t, error_code& ec) {
    if (skipDepth_ > 0) return true;
    Frame& frame = frames_.back();
    // Copied into the frame because path() needs the key after the tokenizer's view is gone. A
    // null member target makes the value that follows be skipped.
    frame.key = completeText(last);
    auto target = frame.object->member(frame.key);
    if (!target.ok()) return fail(ec, Error(target.error().message()));
    memberTarget_ = target.value();
    return true;
  }

  bool on_string_part(string_view part, std::size_t, error_code&) {
    if (skipDepth_ == 0) text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(string_view last, std::size_t, error_code& ec) {
    if (skipDepth_ > 0) return true;
    const std::string_view text = completeText(last);
    ValueTarget* target = nextTarget();
    return target == nullptr || target->acceptString(text) ||
           mismatch(ec, *target, describeString(text));
  }

  bool on_number_part(string_view part, error_code&) {
    if (skipDepth_ == 0) text_.append(part.data(), part.size());
    return true;
  }
  bool on_int64(std::int64_t value, string_view, error_code& ec) {
    // The value is already converted, so parts gathered from a number split across pieces must go:
    // for 123 arriving as "12" and "3", the "12" would otherwise lead the next key or string.
    text_.clear();
    if (skipDepth_ > 0) return true;
    ValueTarget* target = nextTarget();
    return target == nullptr || target->acceptInteger(value) ||
           mismatch(ec, *target, "number " + std::to_string(value));
  }
  // Integers past the signed 64-bit range, fractions and exponents.
  bool on_uint64(std::uint64_t, string_view last, error_code& ec) { return badNumber(last, ec); }
  bool on_double(double, string_view last, error_code& ec) { return badNumber(last, ec); }

  bool on_bool(bool value, error_code& ec) {
    if (skipDepth_ > 0) return true;
    ValueTarget* target = nextTarget();
    return target == nullptr || target->acceptBoolean(value) || mismatch(ec, *target, "a boolean");
  }
  bool on_null(error_code& ec) {
    if (skipDepth_ > 0) return true;
    ValueTarget* target = nextTarget();
    return target == nullptr || target->acceptNull() || mismatch(ec, *target, "null");
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  // One open container that is not skipped. Either object or array is set, never both; elements
  // counts the array elements begun so far, and key is the object's latest member.
  struct Frame {
    ObjectTarget* object = nullptr;
    ArrayTarget* array = nullptr;
    std::size_t elements = 0;
    std::string key;
  };

  // The target of the value that begins now; nullptr when it is skipped.
  ValueTarget* nextTarget() {
    // With no container open, the value is the top-level one. Elsewhere this must run exactly once
    // per value, since it advances the element count that path() reports.
    if (frames_.empty()) return &root_;
    Frame& frame = frames_.back();
    if (frame.array == nullptr) return memberTarget_;
    ++frame.elements;
    return frame.array->element();
  }

  bool beginContainer(error_code& ec, bool isObject) {
    // In an unwanted {"a":[1]} the object sets the depth to 1 and the array raises it to 2; their
    // ends bring it back to 0. No frame is pushed for either, so endContainer must pop only at
    // depth 0.
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    ValueTarget* target = nextTarget();
    if (target == nullptr) {
      skipDepth_ = 1;
      return true;
    }
    Frame frame;
    if (isObject) {
      frame.object = target->beginObject();
      // Refused before the frame is pushed, so that the path names the refused container itself.
      if (frame.object == nullptr) return mismatch(ec, *target, "an object");
    } else {
      frame.array = target->beginArray();
      if (frame.array == nullptr) return mismatch(ec, *target, "an array");
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool endContainer() {
    if (skipDepth_ > 0) {
      --skipDepth_;
    } else {
      frames_.pop_back();
    }
    return true;
  }

  bool badNumber(string_view last, error_code& ec) {
    const std::string number(completeText(last));
    if (skipDepth_ > 0) return true;
    ValueTarget* target = nextTarget();
    return target == nullptr || target->acceptNumberText(number) ||
           mismatch(ec, *target, "number " + number);
  }

  // Returns the tokenizer's own view when the text came in one piece, else one of completed_,
  // which the next assembled text overwrites. Swapping leaves text_ empty for that text and lets
  // both buffers keep their memory.
  std::string_view completeText(string_view last) {
    if (text_.empty()) return {last.data(), last.size()};
    text_.append(last.data(), last.size());
    completed_.swap(text_);
    text_.clear();
    return completed_;
  }

  bool mismatch(error_code& ec, const ValueTarget& target, const std::string& got) {
    std::string message = "json: cannot read " + path() + ": expected ";
    message.append(target.expected()).append(", got ").append(got);
    return fail(ec, Error(std::move(message)));
  }

  // Both signals are needed: the error code and the false result stop the tokenizer, while error_
  // keeps the real message, for which the syntax code only stands in.
  bool fail(error_code& ec, Error error) {
    error_ = std::move(error);
    ec = boost::json::error::syntax;
    return false;
  }

  std::string path() const {
    std::string path;
    for (const Frame& frame : frames_) {
      if (frame.array != nullptr) {
        // nextTarget has already counted the current element, hence the minus one: refusing "x" in
        // {"a":[1,"x"]} finds two elements and gives "a[1]".
        path.append("[").append(std::to_string(frame.elements - 1)).append("]");
      } else {
        if (!path.empty()) path.push_back('.');
        path.append(frame.key);
      }
    }
    return path.empty() ? "value" : "\"" + path + "\"";
  }

  ValueTarget& root_;
  std::vector<Frame> frames_;
  // Set by on_key and taken by the value right after it, so a nested object may overwrite it
  // freely.
  ValueTarget* memberTarget_ = nullptr;
  std::size_t skipDepth_ = 0;
  std::string text_;       // the parts of a key, string or number so far
  std::string completed_;  // a key, string or number assembled from parts
  std::optional<Error> error_;
};

}  // namespace detail

namespace {

boost::json::parse_options parseOptions() {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;  // each invalid byte reads as U+FFFD
  options.max_depth = 10000;
  return options;
}

using Parser = boost::json::basic_parser<detail::Handler>;

Error parseError(Parser& parser, const error_code& ec) {
  // Comes first, because after a target's refusal ec holds only the placeholder set by fail.
  if (parser.handler().error()) return *parser.handler().error();
  if (ec == boost::json::error::incomplete) return Error("json: unexpected end of input");
  return Error("json: " + ec.message());
}

bool isWhitespace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Status readJson(std::string_view text, ValueTarget& root) {
  std::string repaired;
  text = filterLoneSurrogates(text, repaired);
  Parser parser(parseOptions(), root);
  error_code ec;
  // Passing false says no more input follows, so a text cut short fails as incomplete. Whatever
  // lies past the used bytes may only be whitespace; an empty rest passes.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) return parseError(parser, ec);
  if (!isWhitespace(text.substr(used))) {
    return Error("json: invalid character after top-level value");
  }
  return {};
}

class StreamReader::Impl {
 public:
  explicit Impl(ValueTarget& root) : parser_(parseOptions(), root) {}

  Status write(std::string_view bytes, bool more) {
    // Once the value is complete, later bytes are ignored, whereas readJson refuses trailing text.
    if (parser_.done()) return {};
    error_code ec;
    parser_.write_some(more, bytes.data(), bytes.size(), ec);
    if (ec) return parseError(parser_, ec);
    return {};
  }

  Parser parser_;
  LoneSurrogateFilter filter_;
  // The filter's result may be a view of this buffer, so it must stay unchanged until write
  // returns.
  std::string filtered_;
};

// The root target is held by reference and must outlive the reader.
StreamReader::StreamReader(ValueTarget& root) : impl_(std::make_unique<Impl>(root)) {}
// Defined here because destroying impl_ needs the complete Impl.
StreamReader::~StreamReader() = default;

Status StreamReader::feed(std::string_view bytes) {
  return impl_->write(impl_->filter_.filter(bytes, impl_->filtered_), true);
}

Status StreamReader::finish() {
  return impl_->write(impl_->filter_.flush(impl_->filtered_), false);
}

bool StreamReader::complete() const {
  return impl_->parser_.done();
}

}  // namespace support::json
