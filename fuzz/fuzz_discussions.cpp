// The discussions reader; discussions it reads write back and read again to
// the same text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gitlab/discussion_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto discussions = gitlab::decodeDiscussions({reinterpret_cast<const char*>(data), size});
  if (!discussions.ok()) return 0;
  const std::string stored = gitlab::encodeDiscussions(discussions.value());
  const auto reread = gitlab::decodeDiscussions(stored);
  if (!reread.ok() || gitlab::encodeDiscussions(reread.value()) != stored) std::abort();
  return 0;
}
