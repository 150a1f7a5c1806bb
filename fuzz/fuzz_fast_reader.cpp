// The quick page reader against the exact one: whatever the quick reader
// accepts, the exact reader must accept too and read into the same records,
// as an issue page and as a discussions page. Where the quick one gives up,
// the pages are read by the exact one alone, so that case needs no check.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/page_body.hpp"
#include "support/json_fast_reader.hpp"

namespace {

template <typename T>
void readBothWays(const std::string& text) {
  std::vector<T> quick;
  gitlab::ListItems<T> quickItems(quick);
  gitlab::AppendTarget<T> quickTarget(quickItems, "a page");
  support::json::FastReader reader;
  if (!reader.read(text, quickTarget)) return;

  std::vector<T> exact;
  gitlab::ListItems<T> exactItems(exact);
  gitlab::AppendTarget<T> exactTarget(exactItems, "a page");
  support::json::StreamReader stream(exactTarget);
  if (!stream.feed(text).ok() || !stream.finish().ok() || quick != exact) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  readBothWays<gitlab::Issue>(text);
  readBothWays<gitlab::Discussion>(text);
  return 0;
}
