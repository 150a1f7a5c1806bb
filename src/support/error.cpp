/*
 * Composes error messages and answers the not-found test from the stored errno, which fromErrno
 * sets and wrap leaves at 0.
 */
#include "support/error.hpp"

#include <cerrno>
#include <cstring>

namespace support {

Error Error::fromErrno(int errnum, std::string_view what, std::string_view path) {
  std::string message;
  message.append(what).append(" ").append(path).append(": ").append(std::strerror(errnum));
  Error error(std::move(message));
  error.errno_ = errnum;
  return error;
}

Error Error::wrap(std::string_view prefix) const {
  std::string message;
  // The 2 counts the colon and space between the two parts.
  message.reserve(prefix.size() + 2 + message_.size());
  message.append(prefix).append(": ").append(message_);
  return Error(std::move(message));
}

bool Error::isNotFound() const {
  return errno_ == ENOENT;
}

}  // namespace support
