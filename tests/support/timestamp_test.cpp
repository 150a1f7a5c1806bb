/*
 * Checks that timestamps are parsed strictly, written back with their own offset, and compared as
 * instants in Unix seconds. Most tests pass text through parseTimestamp and look at the fields or
 * at the formatted result. The last one reads the clock under a changed TZ, which is state of the
 * whole process.
 */
#include "support/timestamp.hpp"

#include <gtest/gtest.h>

#include "scoped_environment.hpp"

#include <cstdlib>

namespace support {
namespace {

TEST(Timestamp, RoundTripsKeepTheOffsetAndDropTrailingZeros) {
  struct Case {
    const char* input;
    const char* full;
    const char* seconds;
  };
  // An offset of +00:00 comes back as Z. The 1969 row lies before the Unix epoch, and its seconds
  // form must stay at 23:59:59 instead of moving up to midnight.
  const Case cases[] = {
      {"2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30+00:00", "2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.120Z", "2024-03-05T10:20:30.12Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.000Z", "2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.999999999+02:00", "2024-03-05T10:20:30.999999999+02:00",
       "2024-03-05T10:20:30+02:00"},
      {"2024-12-31T23:59:59.5-05:30", "2024-12-31T23:59:59.5-05:30", "2024-12-31T23:59:59-05:30"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.000000001Z", "1969-12-31T23:59:59.000000001Z", "1969-12-31T23:59:59Z"},
      // Digits past the ninth are cut, not rounded.
      {"2024-03-05T10:20:30.123456789987+01:00", "2024-03-05T10:20:30.123456789+01:00",
       "2024-03-05T10:20:30+01:00"},
      {"2024-03-05T10:20:30.0000000009Z", "2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = parseTimestamp(c.input);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(formatTimestamp(parsed.value()), c.full);
    EXPECT_EQ(formatTimestampSeconds(parsed.value()), c.seconds);
  }
}

TEST(Timestamp, OffsetsNameTheSameInstant) {
  const auto utc = parseTimestamp("2024-01-01T00:00:00Z").value();
  // 02:00 at two hours east is 02:00 less 7200 seconds, so midnight UTC: 19723 days after the
  // epoch, times 86400, gives 1704067200.
  const auto east = parseTimestamp("2024-01-01T02:00:00+02:00").value();
  EXPECT_EQ(utc.unixSeconds, east.unixSeconds);
  EXPECT_EQ(east.offsetSeconds, 7200);
  EXPECT_EQ(utc.unixSeconds, 1704067200);
}

TEST(Timestamp, RejectsAnythingButRfc3339) {
  // Stricter than RFC 3339 itself, which permits lower-case t and z and a leap second of 60.
  // 2023-02-29 and 2024-04-31 must fail on the length of the month. The last entry starts with a
  // full-width digit, several bytes in UTF-8, not an ASCII 2.
  const char* bad[] = {"",
                       "2024-01-01",
                       "2024-01-01 00:00:00Z",
                       "2024-01-01t00:00:00Z",
                       "2024-01-01T00:00:00z",
                       "2024-01-01T00:00:00",
                       "2024-01-01T00:00:00.Z",
                       "2024-13-01T00:00:00Z",
                       "2023-02-29T00:00:00Z",
                       "2024-04-31T00:00:00Z",
                       "2024-01-01T24:00:00Z",
                       "2024-01-01T00:60:00Z",
                       "2024-01-01T00:00:60Z",
                       "2024-01-01T00:00:00+24:00",
                       "2024-01-01T00:00:00+0200",
                       "2024-01-01T00:00:00Z ",
                       "+2024-01-01T00:00:00Z",
                       "２024-01-01T00:00:00Z"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseTimestamp(text).ok());
  }
}

TEST(Timestamp, ZeroIsTheFirstInstantOfYearOne) {
  const Timestamp zero;
  EXPECT_TRUE(zero.isZero());
  EXPECT_EQ(formatTimestamp(zero), "0001-01-01T00:00:00Z");
  // The instant decides, not the offset: 01:00 at +01:00 is 00:00 UTC. A single nanosecond more is
  // no longer zero.
  EXPECT_TRUE(parseTimestamp("0001-01-01T01:00:00+01:00").value().isZero());
  EXPECT_FALSE(parseTimestamp("0001-01-01T00:00:00.000000001Z").value().isZero());
}

TEST(Timestamp, LocalClockCarriesTheZoneOffset) {
  {
    // POSIX counts offsets westwards, so the minus sign puts this zone 5:30 east of UTC, or 19800
    // seconds.
    const test_support::ScopedEnvironment zone("TZ", "IST-5:30");  // POSIX form: no zone database
    tzset();
    const Timestamp now = localNow();
    EXPECT_EQ(now.offsetSeconds, 5 * 3600 + 30 * 60);
    EXPECT_NE(formatTimestamp(now).find("+05:30"), std::string::npos);
  }
  // zone is destroyed at the brace above, so this call reads TZ as its destructor left it. Inside
  // the block it would pick up IST-5:30 again.
  tzset();
}

}  // namespace
}  // namespace support
