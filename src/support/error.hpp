#pragma once
// Errors are values: an operation that can fail returns a Result, and the
// caller checks it at once. Nothing is thrown across operations.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace support {

// A message, and for an error straight from the system the errno it came
// with. Wrapping prefixes a short lower-case phrase and ": "; what the
// wrapped error was stays in the message only, so that a file-not-found
// test can never answer for an error that already carries context.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error from a system call on `path`: "<what> <path>: <strerror>". The
  // errno is kept so that isNotFound() can be asked of this very error.
  static Error fromErrno(int errnum, std::string_view what, std::string_view path);

  // "<prefix>: <message of this error>".
  [[nodiscard]] Error wrap(std::string_view prefix) const;

  const std::string& message() const { return message_; }

  // True only for an unwrapped error of reading a file or listing a directory
  // that does not exist: a wrapped error never answers true.
  bool isNotFound() const;

  // Marks a failure that may pass if the operation is tried again (a lost
  // connection, a time-out); like isNotFound, wrapping drops the mark.
  [[nodiscard]] Error asTransient() const {
    Error marked = *this;
    marked.transient_ = true;
    return marked;
  }
  bool isTransient() const { return transient_; }

  // The status code of a protocol's answer that the failure is (an HTTP
  // status), 0 for any other failure; like isNotFound, wrapping drops it.
  [[nodiscard]] Error withStatus(long status) const {
    Error marked = *this;
    marked.status_ = status;
    return marked;
  }
  long status() const { return status_; }

 private:
  std::string message_;
  int errno_ = 0;
  bool transient_ = false;
  long status_ = 0;
};

// Either a value or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error)  // NOLINT(google-explicit-constructor)
      : error_(std::make_shared<const Error>(std::move(error))) {}

  bool ok() const { return !error_; }
  const Error& error() const { return *error_; }

 private:
  std::shared_ptr<const Error> error_;
};

using Status = Result<void>;

}  // namespace support
