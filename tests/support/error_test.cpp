#include "support/error.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace support {
namespace {

TEST(Error, WrappingPrefixesTheMessageAndKeepsTheCause) {
  const Error cause("disk full");
  const Error wrapped = cause.wrap("writing issue 7").wrap("saving");
  EXPECT_EQ(wrapped.message(), "saving: writing issue 7: disk full");
  ASSERT_NE(wrapped.cause(), nullptr);
  ASSERT_NE(wrapped.cause()->cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->cause()->message(), "disk full");
}

TEST(Error, NotFoundIsAPropertyOfTheUnwrappedError) {
  const auto missingFile = readFile("/nonexistent-dir/file.json");
  ASSERT_FALSE(missingFile.ok());
  EXPECT_TRUE(missingFile.error().isNotFound());
  EXPECT_FALSE(missingFile.error().wrap("loading index").isNotFound());

  const auto missingDir = listDirectory("/nonexistent-dir");
  ASSERT_FALSE(missingDir.ok());
  EXPECT_TRUE(missingDir.error().isNotFound());

  const auto notADirectory = listDirectory("/etc/hostname");
  ASSERT_FALSE(notADirectory.ok());
  EXPECT_FALSE(notADirectory.error().isNotFound());
}

}  // namespace
}  // namespace support
