#include "mirror/store/summary_index.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "temp_dir.hpp"

namespace mirror {
namespace {

// The ordering procedure written out as plainly as it is described.
std::vector<IssueSummary> exchangeSorted(std::vector<IssueSummary> records) {
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      if (records[i].iid < records[j].iid) std::swap(records[i], records[j]);
    }
  }
  return records;
}

std::vector<std::string> filesOf(const std::vector<IssueSummary>& records) {
  std::vector<std::string> files;
  for (const IssueSummary& record : records) files.push_back(record.file);
  return files;
}

TEST(SummaryIndexOrder, MatchesTheExchangeSortWithAndWithoutEqualNumbers) {
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    const int size = 1 + static_cast<int>(random() % 60);
    // Small ranges make equal numbers common, middling ones make a few, and
    // wide ones make them rare.
    const int ranges[] = {6, size * 2, 1000000};
    const int range = ranges[round % 3];
    std::vector<IssueSummary> records;
    for (int i = 0; i < size; ++i) {
      IssueSummary record;
      record.iid = static_cast<std::int64_t>(random() % static_cast<unsigned>(range)) - range / 3;
      record.file = "f" + std::to_string(i);
      records.push_back(record);
    }
    std::vector<IssueSummary> sorted = records;
    sortNewestFirst(sorted);
    ASSERT_EQ(filesOf(sorted), filesOf(exchangeSorted(records))) << "round " << round;
  }
}

// Files are read on several threads, yet the failure reported is the one a
// reading in name order meets first, and the summary is in the same order.
TEST(SummaryIndexBuild, ManyFilesGiveTheSameResultAndFirstFailureAsOneByOne) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "open");
  std::filesystem::create_directories(dir / "closed");
  for (int iid = 1; iid <= 1000; ++iid) {
    test_support::writeText(dir / ("open/" + std::to_string(iid) + ".json"),
                            R"({"iid":)" + std::to_string(iid) + "}");
  }
  ASSERT_TRUE(buildSummaryIndex(dir.path()).ok());
  const std::string summary = test_support::readText(dir / "index.json");
  EXPECT_EQ(summary.find(R"("iid": 1000,)"), summary.find(R"("iid": )"));
  EXPECT_EQ(summary.rfind(R"("iid": 1,)"), summary.rfind(R"("iid": )"));

  test_support::writeText(dir / "open/999.json", "{");
  test_support::writeText(dir / "closed/1.json", "[]");
  std::filesystem::remove(dir / "open/500.json");
  ASSERT_EQ(symlink("missing", (dir / "open/500.json").c_str()), 0);
  const auto failed = buildSummaryIndex(dir.path());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind("reading open/500.json: ", 0), 0u)
      << failed.error().message();
  EXPECT_EQ(test_support::readText(dir / "index.json"), summary);
}

}  // namespace
}  // namespace mirror
