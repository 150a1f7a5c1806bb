#pragma once
// Reads JSON text straight into typed records, with no document in between.
// The tokenizer reports each value to a ValueTarget, which stores it or
// rejects its type; objects hand out one target per member and arrays one per
// element. Members whose target is nullptr are skipped, however deep.
//
// Reading never fails on invalid UTF-8 inside a string: each invalid byte,
// and each escaped lone surrogate, reads as U+FFFD.

#include <cstdint>
#include <memory>
#include <string_view>

#include "support/error.hpp"

namespace support::json {

class ObjectTarget;
class ArrayTarget;

// Receives one JSON value. A method that returns false (or nullptr) rejects
// the value, which fails the whole read with a message naming the member.
class ValueTarget {
 public:
  virtual ~ValueTarget() = default;
  // What this target takes, for messages: "an integer", "a string", ...
  virtual std::string_view expected() const = 0;
  // By default null leaves the value as it is.
  virtual bool acceptNull() { return true; }
  virtual bool acceptString(std::string_view /*text*/) { return false; }
  virtual bool acceptInteger(std::int64_t /*value*/) { return false; }
  // A number that is not a signed 64-bit integer (past its range, with a
  // fraction or an exponent), as written.
  virtual bool acceptNumberText(std::string_view /*text*/) { return false; }
  virtual bool acceptBoolean(bool /*value*/) { return false; }
  virtual ObjectTarget* beginObject() { return nullptr; }
  virtual ArrayTarget* beginArray() { return nullptr; }
};

class ObjectTarget {
 public:
  virtual ~ObjectTarget() = default;
  // The target of the member named `key`, nullptr to skip its value, or an
  // error when the name itself is not acceptable.
  virtual Result<ValueTarget*> member(std::string_view key) = 0;
};

class ArrayTarget {
 public:
  virtual ~ArrayTarget() = default;
  // The target of the next element.
  virtual ValueTarget* element() = 0;
};

// Reads `text`, which must hold one JSON value and nothing else but white
// space, into `root`.
Status readJson(std::string_view text, ValueTarget& root);

// Reads one JSON value from bytes that arrive in pieces, decoding each piece
// as it comes. Whatever follows the value is ignored.
class StreamReader {
 public:
  explicit StreamReader(ValueTarget& root);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  Status feed(std::string_view bytes);
  // Ends the input; fails unless a whole value has been read.
  Status finish();
  // True once a whole value has been read.
  bool complete() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace support::json
