#include "mirror/issue_spool.hpp"

#include <algorithm>

#include "gitlab/issue_json.hpp"
#include "mirror/issue_paths.hpp"
#include "mirror/messages.hpp"

namespace mirror {
namespace {

// Spooled texts are read back this much at a time.
constexpr std::uint64_t kReadBlockBytes = 4 << 20;

}  // namespace

support::Status IssueSpool::add(const gitlab::Issue& issue) {
  texts_.clear();
  support::JsonWriter writer(texts_);
  support::json::writeValue(writer, issue);
  const std::size_t length = texts_.size();
  std::string file(issueSubdirectory(issue.state));
  file.append("/").append(issueFileName(issue.iid));
  appendSummaryElement(texts_, summarize(issue, std::move(file)));
  // One write for both texts, which so share a scratch file.
  auto location = space_.append(texts_);
  if (!location.ok()) return location.error().wrap(messages::marshalingIssue(issue.iid));
  const SummaryRecord summary{issue.iid,
                              issue.updatedAt,
                              {location.value().file, location.value().offset + length},
                              texts_.size() - length};
  entries_.push_back({issue.iid, issue.state, location.value(), length, summary});
  return {};
}

support::Status IssueSpool::forEach(const Visit& visit) const {
  std::string block;
  support::ScratchSpace::Location blockStart;
  for (const Entry& entry : entries_) {
    const bool inBlock = entry.location.file == blockStart.file &&
                         entry.location.offset >= blockStart.offset &&
                         entry.location.offset + entry.length <= blockStart.offset + block.size();
    if (!inBlock) {
      blockStart = entry.location;
      const std::size_t length = std::max<std::uint64_t>(
          entry.length, std::min<std::uint64_t>(kReadBlockBytes, space_.bytesFrom(blockStart)));
      if (support::Status read = space_.read(blockStart, length, block); !read.ok()) {
        return read.error().wrap(messages::writingIssue(entry.iid));
      }
    }
    const std::string_view text(block.data() + (entry.location.offset - blockStart.offset),
                                entry.length);
    if (support::Status visited = visit(entry, text); !visited.ok()) return visited;
  }
  return {};
}

WrittenSummaries IssueSpool::writtenSummaries() const {
  // The entries of each number in the order added; the last one counts.
  std::vector<std::size_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries_[a].iid < entries_[b].iid; });
  WrittenSummaries written;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Entry& entry = entries_[order[k]];
    if (k + 1 < order.size() && entries_[order[k + 1]].iid == entry.iid) continue;
    (isFiledAsOpen(entry.state) ? written.open : written.closed).push_back(entry.summary);
  }
  return written;
}

}  // namespace mirror
