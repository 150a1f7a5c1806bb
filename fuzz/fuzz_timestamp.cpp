// The timestamp parser; whatever it accepts writes back to text that reads
// as the same instant in the same offset.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/timestamp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = support::parseTimestamp({reinterpret_cast<const char*>(data), size});
  if (!parsed.ok()) return 0;
  const auto reread = support::parseTimestamp(support::formatTimestamp(parsed.value()));
  if (!reread.ok() || !(reread.value() == parsed.value())) std::abort();
  if (!support::parseTimestamp(support::formatTimestampSeconds(parsed.value())).ok()) std::abort();
  return 0;
}
