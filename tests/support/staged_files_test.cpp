/*
 * Follows content from a staging directory to its final name. What stage returns is handed either
 * to place, with a target directory and name, or to remove, and afterwards the staging directory
 * has to be empty. The first test stays within one temporary directory; the second places a file
 * on another file system and skips itself where there is none.
 */
#include "support/staged_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "temp_dir.hpp"

namespace support {
namespace {

using test_support::modeOf;
using test_support::readText;
using test_support::TempDir;
using test_support::writeText;

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  // The result is held in a variable because the loop walks what value() gives, which must not
  // belong to a temporary that is already gone.
  const auto entries = listDirectory(directory);
  for (const DirectoryEntry& entry : entries.value()) names.push_back(entry.name);
  return names;
}

// Staged files show only under temporary names until placed; a placed one
// replaces what is there as a whole write does (a regular file lends its
// mode, a link is replaced, not followed); a removed one is gone.
TEST(StagedFiles, ShowUnderTheirNamesOnlyOncePlaced) {
  TempDir dir;
  const std::string into = dir / "into";
  ASSERT_TRUE(createDirectories(into).ok());
  writeText(into + "/old.json", "old");
  // A newly created file commonly gets 0600 or 0644, so finding 0640 after the placement shows
  // that the mode came from the old file.
  chmod((into + "/old.json").c_str(), 0640);
  // Nothing called elsewhere exists in this directory, so the link dangles until a regular file
  // takes its name.
  ASSERT_EQ(symlink("elsewhere", (into + "/link.json").c_str()), 0);
  ASSERT_TRUE(createDirectories(dir / "staging").ok());
  const Directory staging = Directory::open(dir / "staging").value();
  const Directory target = Directory::open(into).value();
  const StagedFiles files(staging);

  const auto fresh = files.stage("new");
  const auto replacing = files.stage("replaced");
  const auto overLink = files.stage("file");
  const auto dropped = files.stage("x");
  ASSERT_TRUE(fresh.ok() && replacing.ok() && overLink.ok() && dropped.ok());
  const std::vector<std::string> staged = namesIn(dir / "staging");
  EXPECT_EQ(staged.size(), 4u);
  for (const std::string& name : staged) EXPECT_TRUE(isTemporaryName(name)) << name;

  // Names that already exist, old.json and link.json, go with MayBeTaken; new.json is not there
  // yet and goes with Free.
  ASSERT_TRUE(
      files.place(replacing.value(), target, "old.json", StagedFiles::Place::MayBeTaken).ok());
  EXPECT_EQ(readText(into + "/old.json"), "replaced");
  EXPECT_EQ(modeOf(into + "/old.json"), 0640u);
  ASSERT_TRUE(files.place(fresh.value(), target, "new.json", StagedFiles::Place::Free).ok());
  EXPECT_EQ(readText(into + "/new.json"), "new");
  ASSERT_TRUE(
      files.place(overLink.value(), target, "link.json", StagedFiles::Place::MayBeTaken).ok());
  EXPECT_TRUE(target.isRegularFile("link.json"));
  files.remove(dropped.value());
  EXPECT_TRUE(namesIn(dir / "staging").empty());
}

// A place on another file system (a directory a user keeps elsewhere through
// a link) gets the content all the same.
TEST(StagedFiles, ArePlacedAcrossFileSystems) {
  TempDir dir;
  const std::string other = "/dev/shm";
  struct stat here {};
  struct stat there {};
  // Equal device numbers mean a single file system, where this would only repeat the ordinary
  // case.
  if (stat(dir.path().c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at " << other;
  }
  std::string elsewhere = other + "/staged-files-test-XXXXXX";
  // mkdtemp overwrites the X characters in place, so from here on elsewhere holds the real
  // directory name.
  ASSERT_NE(mkdtemp(elsewhere.data()), nullptr);
  const Directory staging = Directory::open(dir.path()).value();
  const Directory target = Directory::open(elsewhere).value();
  const StagedFiles files(staging);
  const auto staged = files.stage("content");
  ASSERT_TRUE(staged.ok());
  // The status is kept and asserted only after the directory is deleted, since a failing ASSERT
  // leaves the test at once and would skip the deletion.
  const Status placed = files.place(staged.value(), target, "1.json", StagedFiles::Place::Free);
  const std::string content = readText(elsewhere + "/1.json");
  std::filesystem::remove_all(elsewhere);
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(content, "content");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

}  // namespace
}  // namespace support
