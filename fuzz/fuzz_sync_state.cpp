// The sync state reader; a state it reads writes back and reads again to the
// same text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mirror/store/sync_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto state = mirror::decodeState({reinterpret_cast<const char*>(data), size});
  if (!state.ok()) return 0;
  const std::string stored = mirror::encodeState(state.value());
  const auto reread = mirror::decodeState(stored);
  if (!reread.ok() || mirror::encodeState(reread.value()) != stored) std::abort();
  return 0;
}
