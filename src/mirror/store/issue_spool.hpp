#pragma once
// The issues of a fetch, encoded as their files will hold them and kept in
// scratch files in the destination until the whole fetch has succeeded:
// memory holds a few facts per issue, whatever the project's size, and
// nothing is stored before the last page is in. Each issue's summary is
// encoded beside it, so that the summary index need not read back the files
// the run writes.
//
// An issue is kept in the form it was taken in: its record's members, or
// whole as received; its summary comes from its record either way.
//
// Issues are encoded and their texts written to the scratch space on a
// thread of the spool's own as they are read, while the rest of their page
// is read; a discarded page's texts are taken back, and an accepted page's
// failure to keep them is known before the next page is asked for.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "gitlab/gitlab_client.hpp"
#include "gitlab/issue.hpp"
#include "mirror/store/summary_index.hpp"
#include "support/error.hpp"
#include "support/ordered_pipe.hpp"
#include "support/scratch_file.hpp"

namespace mirror {

class IssueSpool final : public gitlab::ListingTaker<gitlab::Issue>,
                         public gitlab::ListingTaker<support::json::Whole<gitlab::Issue>> {
 public:
  struct Entry {
    std::int64_t iid = 0;
    std::string state;  // "opened" files it in open/
    support::ScratchSpace::Location location;
    std::size_t length = 0;
    SummaryRecord summary;  // of the file this issue is stored in
  };

  // A spool that keeps the issues' texts in `texts` and their summaries'
  // in `summaries`, one after another in the order read; both outlive it.
  IssueSpool(support::ScratchSpace& texts, support::ScratchSpace& summaries);
  ~IssueSpool() override;
  IssueSpool(const IssueSpool&) = delete;
  IssueSpool& operator=(const IssueSpool&) = delete;

  void take(gitlab::Issue&& issue) override;
  void take(support::json::Whole<gitlab::Issue>&& issue) override;
  // Fails with "keeping issue %d: %w" when the text of an issue of the
  // page could not be kept.
  support::Status acceptPage() override;
  void discardPage() override;
  // Forgets every issue taken, and gives their room back.
  void restart() override;

  // The issues of the accepted pages, in the order read.
  const std::vector<Entry>& entries() const { return entries_; }

  // Calls `visit` with each entry and its text, in the order added, until
  // one fails; the texts are read in large blocks, many at a time, and each
  // block's room given back once read, so a spool is drained once. A read
  // failure is "writing issue %d: %w" of the entry it was for.
  using Visit = std::function<support::Status(const Entry&, std::string_view text)>;
  support::Status drain(const Visit& visit);

  // The summaries of the files that storing every entry in order leaves:
  // the last entry of each number, in its state's directory (a later entry
  // in the other directory removes an earlier one's file).
  WrittenSummaries writtenSummaries() const;

 private:
  struct PageStart {
    support::ScratchSpace::Mark texts;
    support::ScratchSpace::Mark summaries;
  };

  using Taken = std::variant<gitlab::Issue, support::json::Whole<gitlab::Issue>>;

  void encodeTaken();
  void encode(const Taken& taken);
  support::Status keepBatch();
  // Waits until every issue taken has been encoded and kept.
  void awaitEncoded();
  void startPage();
  void rollBack(const PageStart& start);

  // Who owns what. The reading thread calls take, acceptPage, discardPage
  // and everything after the fetch; the encoder thread encodes and keeps the
  // texts. The spaces, pageEntries_ and pageFailure_ belong to the encoder
  // while issues are in the pipe, and to the reading thread once
  // awaitEncoded returns, until it takes the next issue; the batch_ members
  // are the encoder's alone; entries_ and pageStart_ the reading thread's.
  support::ScratchSpace& texts_;
  support::ScratchSpace& summaries_;
  std::vector<Entry> entries_;

  // Where the listing's texts begin in the scratch space.
  PageStart listingStart_;
  // The page being read: where its texts begin in the scratch space, the
  // entries of its issues kept so far, and the first failure to keep one.
  PageStart pageStart_;
  std::vector<Entry> pageEntries_;
  std::optional<support::Error> pageFailure_;
  // The texts of the batch being encoded, one after another, and their
  // entries (lengths in order), whose locations are set once the texts are
  // kept.
  std::string batchTexts_;
  std::string batchSummaries_;
  std::vector<Entry> batchEntries_;

  support::OrderedPipe<Taken> taken_;
  std::jthread encoder_;  // last: it starts once everything else is ready
};

}  // namespace mirror
