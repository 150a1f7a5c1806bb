#include "mirror/run/item_sweep.hpp"

#include <algorithm>

namespace mirror {
namespace {

bool isListed(const WrittenSummaries& listed, std::int64_t iid) {
  return std::any_of(listed.begin(), listed.end(), [iid](const std::vector<SummaryRecord>& in) {
    const auto found = std::lower_bound(
        in.begin(), in.end(), iid,
        [](const SummaryRecord& record, std::int64_t n) { return record.iid < n; });
    return found != in.end() && found->iid == iid;
  });
}

// The items of `index` neither listed nor in `kept`, ascending; counts
// those listed into `outcome.named`.
std::vector<std::int64_t> missingItems(const IssueIndex& index, const WrittenSummaries& listed,
                                       const DeletedItems& kept, SweepOutcome& outcome) {
  std::vector<std::int64_t> missing;
  for (const auto& [iid, state] : index) {
    if (isListed(listed, iid)) {
      ++outcome.named;
    } else if (findDeleted(kept, iid) == nullptr) {
      missing.push_back(iid);
    }
  }
  std::sort(missing.begin(), missing.end());
  return missing;
}

}  // namespace

SweepOutcome sweepItems(const Kind& kind, const IssueIndex& index, const WrittenSummaries& listed,
                        const DeletedItems& previous,
                        const std::optional<support::Timestamp>& sweepStart) {
  SweepOutcome outcome;
  outcome.stored = index.size();
  for (const DeletedItem& item : previous) {
    if (!isListed(listed, item.iid)) outcome.deleted.push_back(item);
  }
  if (!sweepStart) return outcome;
  std::vector<std::int64_t> missing = missingItems(index, listed, outcome.deleted, outcome);
  const std::size_t markedBefore = static_cast<std::size_t>(
      std::count_if(outcome.deleted.begin(), outcome.deleted.end(),
                    [&](const DeletedItem& item) { return index.contains(item.iid); }));
  if (missing.size() * 2 > index.size() - markedBefore) {
    outcome.refused = true;
    return outcome;
  }
  for (const std::int64_t iid : missing) {
    outcome.deleted.push_back(
        {iid, itemFile(kind, directoryOf(kind, index.at(iid)), iid), *sweepStart});
  }
  std::sort(outcome.deleted.begin(), outcome.deleted.end(),
            [](const DeletedItem& a, const DeletedItem& b) { return a.iid < b.iid; });
  outcome.newlyMissing = std::move(missing);
  return outcome;
}

}  // namespace mirror
