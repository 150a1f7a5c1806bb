#pragma once
// The issues of a fetch, encoded as their files will hold them and kept in
// scratch files in the destination until the whole fetch has succeeded:
// memory holds a few facts per issue, whatever the project's size, and
// nothing is stored before the last page is in. Each issue's summary is
// encoded beside it, so that the summary index need not read back the files
// the run writes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/issue.hpp"
#include "mirror/summary_index.hpp"
#include "support/error.hpp"
#include "support/scratch_file.hpp"

namespace mirror {

class IssueSpool {
 public:
  struct Entry {
    std::int64_t iid = 0;
    std::string state;  // "opened" files it in open/
    support::ScratchSpace::Location location;
    std::size_t length = 0;
    SummaryRecord summary;  // of the file this issue is stored in
  };

  // A spool kept in `space`, which outlives it.
  explicit IssueSpool(support::ScratchSpace& space) : space_(space) {}

  // Encodes `issue` and its summary and keeps their texts ("marshaling issue
  // %d: %w" when they cannot be kept).
  support::Status add(const gitlab::Issue& issue);

  // The issues in the order added.
  const std::vector<Entry>& entries() const { return entries_; }

  // Calls `visit` with each entry and its text, in the order added, until
  // one fails; the texts are read in large blocks, many at a time. A read
  // failure is "writing issue %d: %w" of the entry it was for.
  using Visit = std::function<support::Status(const Entry&, std::string_view text)>;
  support::Status forEach(const Visit& visit) const;

  // The summaries of the files that storing every entry in order leaves:
  // the last entry of each number, in its state's directory (a later entry
  // in the other directory removes an earlier one's file).
  WrittenSummaries writtenSummaries() const;

 private:
  support::ScratchSpace& space_;
  std::vector<Entry> entries_;
  std::string texts_;  // reused for each issue's encoding
};

}  // namespace mirror
