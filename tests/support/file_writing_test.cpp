#include "support/file_writing.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "support/files.hpp"
#include "temp_dir.hpp"

namespace support {
namespace {

using test_support::readText;
using test_support::TempDir;
using test_support::writeText;

mode_t modeOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(FileWriting, NewFilesGet0644UnderTheUmaskAndExistingFilesKeepTheirMode) {
  TempDir dir;
  const mode_t previous = umask(022);
  ASSERT_TRUE(writeFileAtomically(dir / "new.json", "one").ok());
  EXPECT_EQ(modeOf(dir / "new.json"), 0644u);
  umask(077);
  ASSERT_TRUE(writeFileAtomically(dir / "private.json", "x").ok());
  EXPECT_EQ(modeOf(dir / "private.json"), 0600u);
  umask(previous);

  chmod((dir / "new.json").c_str(), 0640);
  ASSERT_TRUE(writeFileAtomically(dir / "new.json", "two").ok());
  EXPECT_EQ(readText(dir / "new.json"), "two");
  EXPECT_EQ(modeOf(dir / "new.json"), 0640u);
}

TEST(FileWriting, ReplacesASymbolicLinkInsteadOfFollowingIt) {
  TempDir dir;
  writeText(dir / "elsewhere", "untouched");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link.json").c_str()), 0);
  ASSERT_TRUE(writeFileAtomically(dir / "link.json", "new").ok());
  EXPECT_EQ(readText(dir / "elsewhere"), "untouched");
  EXPECT_EQ(readText(dir / "link.json"), "new");
  struct stat status {};
  lstat((dir / "link.json").c_str(), &status);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

// Files prepared ahead show only when placed, in the order placed, replace
// as a whole write does, and leave nothing when dropped unplaced.
TEST(FileWriting, PreparedFilesShowOnlyOncePlaced) {
  TempDir dir;
  writeText(dir / "old.json", "old");
  chmod((dir / "old.json").c_str(), 0640);
  auto directory = Directory::open(dir.path());
  ASSERT_TRUE(directory.ok());
  {
    PreparedFile fresh = PreparedFile::prepare(directory.value(), "new.json", "new");
    PreparedFile replacing = PreparedFile::prepare(directory.value(), "old.json", "replaced");
    PreparedFile dropped = PreparedFile::prepare(directory.value(), "dropped.json", "x");
    EXPECT_EQ(listDirectory(dir.path()).value().size(), 1u);
    ASSERT_TRUE(replacing.place().ok());
    EXPECT_EQ(readText(dir / "old.json"), "replaced");
    EXPECT_EQ(modeOf(dir / "old.json"), 0640u);
    EXPECT_FALSE(directory.value().hasEntry("new.json"));
    ASSERT_TRUE(fresh.place().ok());
    EXPECT_EQ(readText(dir / "new.json"), "new");
  }
  EXPECT_EQ(listDirectory(dir.path()).value().size(), 2u);
}

TEST(FileWriting, AFailedWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  writeText(dir / "1.json", "old content");
  // A file-size limit below the new content's size fails the write midway.
  const std::string big(200000, 'x');
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  limited.rlim_cur = 65536;
  setrlimit(RLIMIT_FSIZE, &limited);
  const Status written = writeFileAtomically(dir / "1.json", big);
  const Status writtenNew = writeFileAtomically(dir / "2.json", big);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().message().find("1.json"), std::string::npos);
  EXPECT_FALSE(writtenNew.ok());
  EXPECT_EQ(readText(dir / "1.json"), "old content");
  const auto entries = listDirectory(dir.path()).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "1.json");
}

TEST(FileWriting, FailsInAMissingOrReadOnlyDirectory) {
  TempDir dir;
  EXPECT_FALSE(writeFileAtomically(dir / "missing/1.json", "x").ok());
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  mkdir((dir / "ro").c_str(), 0555);
  const Status written = writeFileAtomically(dir / "ro/1.json", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().message().find("Permission denied"), std::string::npos);
}

TEST(FileWriting, DurableWritesAndFileSystemFlushes) {
  TempDir dir;
  ASSERT_TRUE(writeFileAtomically(dir / "state.json", "{}", Durability::Durable).ok());
  chmod((dir / "state.json").c_str(), 0600);
  ASSERT_TRUE(writeFileAtomically(dir / "state.json", "[]", Durability::Durable).ok());
  EXPECT_EQ(readText(dir / "state.json"), "[]");
  EXPECT_EQ(modeOf(dir / "state.json"), 0600u);
  EXPECT_TRUE(flushFileSystem(dir.path()).ok());
  EXPECT_FALSE(flushFileSystem(dir / "missing").ok());
  EXPECT_FALSE(writeFileAtomically(dir / "missing/x.json", "{}", Durability::Durable).ok());
}

TEST(FileWriting, TemporaryNamesNeverEndInJsonAndLeftoversAreRemoved) {
  TempDir dir;
  writeText(dir / ".7.json.tmp-123-4", "partial");
  writeText(dir / "7.json", "kept");
  writeText(dir / ".hidden", "kept");
  EXPECT_TRUE(isTemporaryName(".7.json.tmp-123-4"));
  EXPECT_FALSE(isTemporaryName("7.json"));
  EXPECT_FALSE(isTemporaryName(".x.tmp-"));
  removeLeftoverTemporaryFiles(dir.path());
  const auto entries = listDirectory(dir.path()).value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, ".hidden");
  EXPECT_EQ(entries[1].name, "7.json");
}

}  // namespace
}  // namespace support
