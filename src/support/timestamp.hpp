#pragma once
// Instants with nanoseconds, kept together with the zone offset they were
// given in, read and written as RFC 3339 text.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace support {

struct Timestamp {
  // Seconds since 1970-01-01T00:00:00Z of the instant; the zero timestamp,
  // 0001-01-01T00:00:00Z, is the default.
  std::int64_t unixSeconds = -62135596800;
  std::int32_t nanos = 0;          // 0 .. 999'999'999
  std::int32_t offsetSeconds = 0;  // zone offset east of UTC, shown when written

  // True for the zero instant, whatever offset it is shown in.
  bool isZero() const { return unixSeconds == Timestamp{}.unixSeconds && nanos == 0; }
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Reads "YYYY-MM-DDTHH:MM:SS[.F]Z" or "...±hh:mm", with one fraction digit
// or more, of which the first nine are kept (the rest cut, not rounded).
// Every field is range-checked (the day against its month); any other text is
// an error.
Result<Timestamp> parseTimestamp(std::string_view text);

// The full form: fraction with trailing zeros dropped (no point when zero),
// "Z" whenever the offset is zero, else "±hh:mm".
void appendTimestamp(std::string& out, const Timestamp& timestamp);
std::string formatTimestamp(const Timestamp& timestamp);

// The whole-second form used in messages and queries: the fraction is cut.
std::string formatTimestampSeconds(const Timestamp& timestamp);

// The wall clock now, carrying the local zone's offset (TZ honoured).
Timestamp localNow();

}  // namespace support
