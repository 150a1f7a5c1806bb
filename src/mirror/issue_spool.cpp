#include "mirror/issue_spool.hpp"

#include <algorithm>

#include "gitlab/issue_json.hpp"
#include "mirror/issue_paths.hpp"
#include "mirror/messages.hpp"

namespace mirror {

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

support::Status IssueSpool::read(const Entry& entry, std::string& text) const {
  return space_.read(entry.location, entry.length, text);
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
