#include "support/scratch_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace support {
namespace {

using test_support::TempDir;

// Runs `body` under a file-size limit of `bytes`, writes past it failing
// instead of ending the process.
template <typename Body>
void withFileLimit(rlim_t bytes, Body body) {
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  limited.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limited);
  body();
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
}

// Texts of `lengths`, each of its own letter, laid one after another.
std::string batchOf(const std::vector<std::size_t>& lengths) {
  std::string texts;
  for (std::size_t i = 0; i < lengths.size(); ++i) texts.append(lengths[i], char('a' + i));
  return texts;
}

void expectReadBack(const ScratchSpace& space, const ScratchSpace::KeptBatch& kept,
                    const std::vector<std::size_t>& lengths) {
  std::string text;
  for (std::size_t i = 0; i < kept.locations.size(); ++i) {
    ASSERT_TRUE(space.read(kept.locations[i], lengths[i], text).ok());
    EXPECT_EQ(text, std::string(lengths[i], char('a' + i))) << i;
  }
}

TEST(ScratchSpace, KeepsABatchWholeWithOneWriteOrTextByTextPastAFileLimit) {
  const std::vector<std::size_t> lengths = {1000, 0, 3000, 2500, 1};
  TempDir dir;
  ScratchSpace unlimited(dir.path());
  ASSERT_TRUE(unlimited.append("before").ok());
  const ScratchSpace::KeptBatch whole = unlimited.appendBatch(batchOf(lengths), lengths);
  EXPECT_FALSE(whole.failure);
  ASSERT_EQ(whole.locations.size(), lengths.size());
  expectReadBack(unlimited, whole, lengths);

  withFileLimit(4096, [&] {
    ScratchSpace limited(dir.path());
    const ScratchSpace::KeptBatch split = limited.appendBatch(batchOf(lengths), lengths);
    EXPECT_FALSE(split.failure);
    ASSERT_EQ(split.locations.size(), lengths.size());
    expectReadBack(limited, split, lengths);
    EXPECT_GT(split.locations.back().file, 0u);  // no file grew past the limit

    const std::vector<std::size_t> tooLong = {10, 5000, 10};
    const ScratchSpace::KeptBatch failed = limited.appendBatch(batchOf(tooLong), tooLong);
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(failed.locations.size(), 1u);  // the second text is the one not kept
    expectReadBack(limited, failed, tooLong);
  });
}

}  // namespace
}  // namespace support
