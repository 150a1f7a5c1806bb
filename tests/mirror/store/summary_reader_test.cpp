#include "mirror/store/summary_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "temp_dir.hpp"

namespace mirror {
namespace {

class Numbers final : public SummaryTaker {
 public:
  void take(IssueSummary&& summary) override { taken.push_back(summary.iid); }
  std::vector<std::int64_t> taken;
};

// The summaries in the file's order; none for null; a fault named with the
// file, after the summaries read before it.
TEST(SummaryReader, HandsOverEachSummaryInOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int64_t> taken;
    bool fails;
  };
  const std::vector<Case> cases{
      {"two", R"([{"iid": 7, "title": "a"}, {"iid": 3, "labels": null}])", {7, 3}, false},
      {"null", "null", {}, false},
      {"empty", "[]", {}, false},
      {"cut off", R"([{"iid": 7}, {"iid": 3}, {"iid)", {7, 3}, true},
      {"not an array", R"({"iid": 7})", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    test_support::writeText(dir / "index.json", c.text);
    Numbers numbers;
    const support::Status read = readSummaryIndex(dir / "index.json", numbers);
    EXPECT_EQ(numbers.taken, c.taken);
    ASSERT_EQ(read.ok(), !c.fails);
    if (c.fails) {
      EXPECT_EQ(read.error().message().rfind("reading " + (dir / "index.json"), 0), 0u);
    }
  }
}

}  // namespace
}  // namespace mirror
