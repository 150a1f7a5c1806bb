/*
 * Turns RFC 3339 text into a Timestamp and back, with the calendar arithmetic left to std::chrono.
 * Parsing reads fields at fixed positions, then a fraction of free length, then the zone, and
 * takes the offset away to get UTC seconds. Writing adds the offset back, so the text shows the
 * wall time of that zone; its helpers all append to one output string.
 */
#include "support/timestamp.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace support {
namespace {

namespace chrono = std::chrono;

struct CivilTime {
  chrono::year_month_day date;
  chrono::hh_mm_ss<chrono::seconds> time;
};

chrono::sys_seconds instantOf(const chrono::year_month_day& date, int hour, int minute,
                              int second) {
  return chrono::sys_days(date) + chrono::hours(hour) + chrono::minutes(minute) +
         chrono::seconds(second);
}

// floor rounds down, not towards zero, so the time of day is never negative: second -1 is 23:59:59
// on 1969-12-31.
CivilTime civilFromSeconds(std::int64_t seconds) {
  const chrono::sys_seconds instant{chrono::seconds(seconds)};
  const chrono::sys_days day = chrono::floor<chrono::days>(instant);
  return {chrono::year_month_day(day), chrono::hh_mm_ss<chrono::seconds>(instant - day)};
}

// Reads exactly `count` digits at `pos` into `value`; false if any is missing.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// A position past the end is a mismatch, so callers need no length check.
bool expect(std::string_view text, std::size_t pos, char c) {
  return pos < text.size() && text[pos] == c;
}

// Reads ".F" at `pos` (one digit or more) into nanoseconds and advances
// `pos`. RFC 3339 sets no limit on the digits; those past the ninth are cut,
// not rounded, as the whole-second form cuts the fraction.
bool readFraction(std::string_view text, std::size_t& pos, std::int32_t& nanos) {
  nanos = 0;
  if (!expect(text, pos, '.')) return true;
  std::size_t digits = 0;
  ++pos;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // Digits past the ninth are counted but not added, which keeps nanos within 32 bits.
    if (++digits <= 9) nanos = nanos * 10 + (text[pos] - '0');
  }
  if (digits == 0) return false;
  // Scales a short fraction up: ".5" reads as 5 and is multiplied by ten eight times, to
  // 500000000.
  for (std::size_t i = std::min<std::size_t>(digits, 9); i < 9; ++i) nanos *= 10;
  return true;
}

// Reads "Z" or "±hh:mm" at `pos`, which must end the text.
bool readZone(std::string_view text, std::size_t pos, std::int32_t& offsetSeconds) {
  if (expect(text, pos, 'Z')) {
    offsetSeconds = 0;
    return pos + 1 == text.size();
  }
  if (!expect(text, pos, '+') && !expect(text, pos, '-')) return false;
  int hours = 0;
  int minutes = 0;
  if (pos + 6 != text.size() || !readDigits(text, pos + 1, 2, hours) ||
      !expect(text, pos + 3, ':') || !readDigits(text, pos + 4, 2, minutes) || hours > 23 ||
      minutes > 59) {
    return false;
  }
  // "-02:30" gives -(7200 + 1800) = -9000; "-00:00" gives 0 and is later written as "Z".
  offsetSeconds = (hours * 3600 + minutes * 60) * (text[pos] == '-' ? -1 : 1);
  return true;
}

// Digits come out lowest first, so they are gathered in a buffer and copied backwards. `width` is
// a minimum: 5 at width 2 gives "05", while a longer number is not cut. `value` must not be
// negative, as its remainders would not make digits.
void appendDigits(std::string& out, std::int64_t value, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 || count < width);
  while (count > 0) out.push_back(digits[--count]);
}

void appendZone(std::string& out, std::int32_t offsetSeconds) {
  if (offsetSeconds == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(offsetSeconds < 0 ? '-' : '+');
  // The sign is written already, so the magnitude is enough: -9000 is 150 minutes, giving "02:30".
  const std::int32_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  appendDigits(out, minutes / 60, 2);
  out.push_back(':');
  appendDigits(out, minutes % 60, 2);
}

// "YYYY-MM-DDTHH:MM:SS" of the timestamp's wall time in its own offset.
void appendWholeSeconds(std::string& out, const Timestamp& timestamp) {
  const CivilTime civil = civilFromSeconds(timestamp.unixSeconds + timestamp.offsetSeconds);
  appendDigits(out, static_cast<int>(civil.date.year()), 4);
  out.push_back('-');
  appendDigits(out, static_cast<unsigned>(civil.date.month()), 2);
  out.push_back('-');
  appendDigits(out, static_cast<unsigned>(civil.date.day()), 2);
  out.push_back('T');
  appendDigits(out, civil.time.hours().count(), 2);
  out.push_back(':');
  appendDigits(out, civil.time.minutes().count(), 2);
  out.push_back(':');
  appendDigits(out, civil.time.seconds().count(), 2);
}

}  // namespace

Result<Timestamp> parseTimestamp(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Timestamp result;
  // The length of "YYYY-MM-DDTHH:MM:SS", where the fraction or the zone begins; readFraction moves
  // it on, so it has to run before readZone.
  std::size_t pos = 19;
  const bool valid =
      readDigits(text, 0, 4, year) && expect(text, 4, '-') && readDigits(text, 5, 2, month) &&
      expect(text, 7, '-') && readDigits(text, 8, 2, day) && expect(text, 10, 'T') &&
      readDigits(text, 11, 2, hour) && expect(text, 13, ':') && readDigits(text, 14, 2, minute) &&
      expect(text, 16, ':') && readDigits(text, 17, 2, second) && hour <= 23 && minute <= 59 &&
      second <= 59 && readFraction(text, pos, result.nanos) &&
      readZone(text, pos, result.offsetSeconds);
  const chrono::year_month_day date{chrono::year(year), chrono::month(static_cast<unsigned>(month)),
                                    chrono::day(static_cast<unsigned>(day))};
  // ok() checks the month and the day within it: 2023-02-29 fails, 2024-02-29 passes.
  if (!valid || !date.ok()) {
    return Error("invalid RFC 3339 timestamp \"" + std::string(text) + "\"");
  }
  // The fields are wall time, so an offset east of UTC is taken away: 1970-01-01T01:00:00+01:00 is
  // 3600 - 3600 = 0.
  result.unixSeconds =
      instantOf(date, hour, minute, second).time_since_epoch().count() - result.offsetSeconds;
  return result;
}

void appendTimestamp(std::string& out, const Timestamp& timestamp) {
  appendWholeSeconds(out, timestamp);
  // Zero must not reach the loop below, which would never end.
  if (timestamp.nanos != 0) {
    std::int32_t fraction = timestamp.nanos;
    int width = 9;
    // 120000000 loses seven zeros and leaves 12 at width 2, so ".12"; 5000000 leaves 5 at width 3,
    // so ".005".
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    out.push_back('.');
    appendDigits(out, fraction, width);
  }
  appendZone(out, timestamp.offsetSeconds);
}

std::string formatTimestamp(const Timestamp& timestamp) {
  std::string out;
  appendTimestamp(out, timestamp);
  return out;
}

std::string formatTimestampSeconds(const Timestamp& timestamp) {
  std::string out;
  appendWholeSeconds(out, timestamp);
  appendZone(out, timestamp.offsetSeconds);
  return out;
}

Timestamp localNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // Sets tm_gmtoff to the offset at this very instant, daylight saving time included.
  localtime_r(&now.tv_sec, &local);
  return Timestamp{now.tv_sec, static_cast<std::int32_t>(now.tv_nsec),
                   static_cast<std::int32_t>(local.tm_gmtoff)};
}

}  // namespace support
