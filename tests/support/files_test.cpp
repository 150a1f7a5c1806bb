/*
 * Checks, on real directories, how creating, reading and listing treat paths that exist, are
 * missing or have the wrong type.
 */
#include "support/files.hpp"

#include <gtest/gtest.h>

#include "error_assertions.hpp"
#include "temp_dir.hpp"

namespace support {
namespace {

using test_support::failsWith;
using test_support::TempDir;
using test_support::writeText;

TEST(Files, CreatesParentsAndRefusesAFileInTheWay) {
  TempDir dir;
  ASSERT_TRUE(createDirectories(dir / "a/b/c").ok());
  // Repeating the call succeeds: directories already there are no error.
  ASSERT_TRUE(createDirectories(dir / "a/b/c").ok());
  writeText(dir / "file", "x");
  EXPECT_TRUE(failsWith(createDirectories(dir / "file"), "Not a directory"));
  EXPECT_TRUE(failsWith(createDirectories(dir / "file/sub"), "Not a directory"));
}

TEST(Files, NotFoundIsAPropertyOfTheUnwrappedError) {
  TempDir dir;
  const auto missingFile = readFile(dir / "missing/file.json");
  ASSERT_FALSE(missingFile.ok());
  EXPECT_TRUE(missingFile.error().isNotFound());
  // Wrapping drops the not-found mark, so a caller has to test for it before adding context.
  EXPECT_FALSE(missingFile.error().wrap("loading index").isNotFound());

  const auto missingDir = listDirectory(dir / "missing");
  ASSERT_FALSE(missingDir.ok());
  EXPECT_TRUE(missingDir.error().isNotFound());

  // Here the path exists but is no directory, which must not pass for absence.
  writeText(dir / "file", "x");
  const auto notADirectory = listDirectory(dir / "file");
  ASSERT_FALSE(notADirectory.ok());
  EXPECT_FALSE(notADirectory.error().isNotFound());
}

}  // namespace
}  // namespace support
