/*
 * Each wrap puts its context in front, so the outermost caller's words come first.
 */
#include "support/error.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(Error, WrappingPrefixesTheMessage) {
  const Error cause("disk full");
  EXPECT_EQ(cause.wrap("writing issue 7").wrap("saving").message(),
            "saving: writing issue 7: disk full");
}

}  // namespace
}  // namespace support
