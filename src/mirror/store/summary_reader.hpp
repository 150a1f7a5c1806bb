#pragma once
// The store's reader of a kind's summary index (index.json): the summaries
// handed over one at a time as the file is read a block at a time, so that
// a reader of a project's summaries needs no more memory than one of them.

#include <string>

#include "mirror/store/summary_index.hpp"
#include "support/error.hpp"

namespace mirror {

class SummaryTaker {
 public:
  virtual ~SummaryTaker() = default;
  virtual void take(IssueSummary&& summary) = 0;
};

// Hands each summary of the index at `path` to `taker`, in the file's
// order; an index of null holds none. Fails with "reading %s: %w" (a file
// that is not an array of summaries among them), after handing over the
// summaries read before the fault.
support::Status readSummaryIndex(const std::string& path, SummaryTaker& taker);

}  // namespace mirror
