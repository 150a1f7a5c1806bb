// A JSON value kept whole: whatever the exact reader reads, the writer writes
// as valid JSON that reads back to the same value.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/json/value.hpp"

namespace {

bool read(const std::string& text, support::json::JsonValue& value) {
  support::json::JsonValueTarget target;
  return support::json::readJson(text, target.bind(value)).ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  support::json::JsonValue value;
  if (!read(text, value)) return 0;
  std::string written;
  support::JsonWriter writer(written);
  support::json::writeValue(writer, value);
  support::json::JsonValue again;
  if (!read(written, again) || again != value) std::abort();
  return 0;
}
