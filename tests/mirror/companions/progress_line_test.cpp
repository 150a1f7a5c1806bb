#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "mirror/companions/messages.hpp"

namespace mirror {
namespace {

using std::chrono::seconds;

TEST(ProgressLine, ShowsCountsRateAndTimeLeftAsATerminalLine) {
  struct Case {
    std::size_t done;
    std::size_t all;
    std::uint64_t perMinute;
    std::optional<seconds> left;
    std::string line;
  };
  const Case cases[] = {
      {8120, 50000, 1930, seconds(5160),
       "\rcomments 8,120/50,000 \u00b7 1,930 req/min \u00b7 about 1 h 26 min left\x1b[K"},
      {0, 999, 0, std::nullopt, "\rcomments 0/999 \u00b7 0 req/min\x1b[K"},
      {1000, 1000000, 600, seconds(3600),
       "\rcomments 1,000/1,000,000 \u00b7 600 req/min \u00b7 "
       "about 1 h 0 min left\x1b[K"},
      {5, 9, 120, seconds(119), "\rcomments 5/9 \u00b7 120 req/min \u00b7 about 1 min left\x1b[K"},
      {5, 9, 120, seconds(40), "\rcomments 5/9 \u00b7 120 req/min \u00b7 about 40 s left\x1b[K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(messages::progressOf("comments", c.done, c.all, c.perMinute, c.left), c.line);
  }
}

}  // namespace
}  // namespace mirror
