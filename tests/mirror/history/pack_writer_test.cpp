// The tool's own packs, read back by the real git: every blob byte for
// byte, and an index git verifies.

#include "mirror/history/pack_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mirror/history/file_table.hpp"
#include "mirror/history/git_command.hpp"
#include "temp_dir.hpp"

namespace {

using mirror::history::ObjectId;
using mirror::history::PackEntry;
using mirror::history::PackWriter;
using mirror::history::runGit;
using test_support::TempDir;

std::vector<std::string> packFiles(const std::string& packDir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(packDir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes zlib cannot shrink, so that one blob spans several of the
// writer's flushes.
std::string randomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xffU);
  return bytes;
}

TEST(PackWriter, GitReadsEveryBlobOfThePackAndVerifiesItsIndex) {
  const TempDir dir;
  const std::string gitDir = dir / "repo.git";
  ASSERT_TRUE(mirror::history::initBareRepository(gitDir, "main").ok());
  const std::string packDir = gitDir + "/objects/pack";
  const std::vector<std::string> contents = {"", "{\"iid\": 1}\n", std::string(100000, 'a'),
                                             randomBytes(3 << 20), "{\"iid\": 1}\n"};
  auto writer = PackWriter::create(packDir);
  ASSERT_TRUE(writer.ok()) << writer.error().message();
  for (const std::string& content : contents) {
    const auto added = writer.value().addBlob(mirror::history::blobId(content), content);
    ASSERT_TRUE(added.ok()) << added.error().message();
  }
  const auto finished = writer.value().finish();
  ASSERT_TRUE(finished.ok()) << finished.error().message();

  const std::vector<std::string> files = packFiles(packDir);
  ASSERT_EQ(files.size(), 2u);  // the pack and its index, no temporary file left
  ASSERT_TRUE(files[0].ends_with(".idx") && files[1].ends_with(".pack")) << files[0];
  const auto verified = runGit(gitDir, {"verify-pack", "-v", packDir + "/" + files[0]});
  ASSERT_TRUE(verified.ok()) << verified.error().message();
  // The blob given twice is in the pack once.
  EXPECT_NE(verified.value().find("non delta: 4 objects"), std::string::npos) << verified.value();
  for (const std::string& content : contents) {
    const auto read = runGit(gitDir, {"cat-file", "blob", mirror::history::blobId(content)});
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value(), content);
  }
  EXPECT_TRUE(runGit(gitDir, {"fsck", "--strict"}).ok());
}

TEST(PackWriter, AWriterGivenNoBlobLeavesNothing) {
  const TempDir dir;
  auto writer = PackWriter::create(dir.path());
  ASSERT_TRUE(writer.ok());
  EXPECT_TRUE(writer.value().finish().ok());
  EXPECT_EQ(packFiles(dir.path()), std::vector<std::string>());
}

TEST(PackWriter, AWriterDroppedUnfinishedLeavesNothing) {
  const TempDir dir;
  {
    auto writer = PackWriter::create(dir.path());
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer.value().addBlob(mirror::history::blobId("x"), "x").ok());
  }
  EXPECT_EQ(packFiles(dir.path()), std::vector<std::string>());
}

// A pack past 2 GiB is too large to write here: its index is read as git
// reads one, an offset of 2 GiB or more naming an entry of the table of
// 8-byte offsets that follows the 4-byte ones.
TEST(PackIndex, OffsetsPastTwoGigabytesGoToTheTableOfLargeOffsets) {
  const auto entry = [](unsigned char first, std::uint64_t offset) {
    PackEntry made;
    made.id[0] = first;
    made.crc = first;
    made.offset = offset;
    return made;
  };
  const ObjectId checksum{};
  const std::string index =
      mirror::history::packIndexOf({entry(0x20, 0x7fffffffU), entry(0x10, 12),
                                    entry(0x30, 0x80000000U), entry(0x40, 0x123456789ULL)},
                                   checksum);
  const auto word = [&](std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8U | static_cast<unsigned char>(index[at + i]);
    return value;
  };
  const std::size_t count = 4;
  const std::size_t fanout = 8;
  const std::size_t word4 = 4;
  EXPECT_EQ(word(fanout + word4 * 0x0f), 0u);  // how many ids begin with a byte up to 0x0f
  EXPECT_EQ(word(fanout + word4 * 0x10), 1u);
  EXPECT_EQ(word(fanout + word4 * 0xff), count);
  const std::size_t ids = fanout + word4 * 256;
  EXPECT_EQ(static_cast<unsigned char>(index[ids]), 0x10);  // sorted by id
  const std::size_t crcs = ids + 20 * count;
  EXPECT_EQ(word(crcs + 4), 0x20u);
  const std::size_t offsets = crcs + 4 * count;
  EXPECT_EQ(word(offsets), 12u);
  EXPECT_EQ(word(offsets + 4), 0x7fffffffU);
  EXPECT_EQ(word(offsets + 8), 0x80000000U);   // the first large offset
  EXPECT_EQ(word(offsets + 12), 0x80000001U);  // the second
  const std::size_t large = offsets + 4 * count;
  EXPECT_EQ(word(large) << 32U | word(large + 4), 0x80000000U);
  EXPECT_EQ(word(large + 8) << 32U | word(large + 12), 0x123456789ULL);
  EXPECT_EQ(index.size(), large + 16 + 20 + 20);
}

}  // namespace
