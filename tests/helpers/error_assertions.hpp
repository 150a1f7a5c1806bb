#pragma once
// One assertion for every test that expects an operation to fail.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace test_support {

// Succeeds when `result` failed with a message that contains `expected`.
template <typename R>
::testing::AssertionResult failsWith(const R& result, std::string_view expected) {
  if (result.ok())
    return ::testing::AssertionFailure() << "succeeded, expected \"" << expected << "\"";
  const std::string& message = result.error().message();
  if (message.find(expected) == std::string::npos) {
    return ::testing::AssertionFailure()
           << "failed with \"" << message << "\", expected \"" << expected << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
