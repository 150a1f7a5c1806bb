// The issue index reader; an index it reads writes back and reads again to
// the same text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mirror/store/issue_index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto index = mirror::decodeIndex({reinterpret_cast<const char*>(data), size});
  if (!index.ok()) return 0;
  const std::string stored = mirror::encodeIndex(index.value());
  const auto reread = mirror::decodeIndex(stored);
  if (!reread.ok() || mirror::encodeIndex(reread.value()) != stored) std::abort();
  return 0;
}
