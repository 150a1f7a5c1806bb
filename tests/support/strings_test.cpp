#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace support {
namespace {

// Asked from ever later places, the next of either byte: at the place
// itself, after one was passed, the same byte twice in a row, and neither
// left.
TEST(Strings, EitherByteFindsTheNextOfTwoBytesFromEachPlace) {
  struct Case {
    std::string_view text;
    std::vector<std::size_t> asked;
    std::vector<std::size_t> found;
  };
  const Case cases[] = {
      {"", {0}, {0}},
      {"none here", {0, 4}, {9, 9}},
      {"a#b!c#", {0, 2, 4, 6}, {1, 3, 5, 6}},
      {"##!", {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"!ab#", {0, 1, 1, 4}, {0, 3, 3, 4}},
      {"#.........!", {1}, {10}},
  };
  for (const Case& c : cases) {
    EitherByte next(c.text, '#', '!');
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      EXPECT_EQ(next.from(c.asked[i]), c.found[i]) << c.text << " from " << c.asked[i];
    }
  }
}

}  // namespace
}  // namespace support
