// The issue-list reader, fed in two pieces as a page arrives; what it reads
// must write back and read again to the same text, and summarize as the
// issue read back from its file does (a run summarizes the files it writes
// from the issues fetched).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gitlab/issue_json.hpp"
#include "mirror/store/summary_index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::vector<gitlab::Issue>> issues;
  support::json::TargetFor_t<std::optional<std::vector<gitlab::Issue>>> target;
  target.bind(issues);
  support::json::StreamReader reader(target);
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  if (!reader.feed(text.substr(0, cut)).ok() || !reader.feed(text.substr(cut)).ok() ||
      !reader.finish().ok() || !issues) {
    return 0;
  }
  for (const gitlab::Issue& issue : *issues) {
    const std::string stored = gitlab::encodeIssue(issue);
    const auto reread = gitlab::decodeIssue(stored);
    if (!reread.ok() || gitlab::encodeIssue(reread.value()) != stored) std::abort();
    std::string fromFetch;
    std::string fromFile;
    mirror::appendSummaryElement(fromFetch, mirror::summarize(issue, "open/1.json"));
    mirror::appendSummaryElement(fromFile, mirror::summarize(reread.value(), "open/1.json"));
    if (fromFetch != fromFile) std::abort();
  }
  return 0;
}
