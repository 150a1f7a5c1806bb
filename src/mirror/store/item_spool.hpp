#pragma once
// The items of a fetch (issues, merge requests: one kind a spool), each
// written as its file will hold it under a
// temporary name in the destination, to be renamed into place once the
// whole fetch has succeeded: memory holds a few facts per issue, whatever
// the project's size, nothing is stored before the last page is in, and
// storing costs a rename an issue. Each issue's summary is encoded beside
// it into a scratch space, so that the summary index need not read back the
// files the run writes.
//
// An issue is kept in the form it was taken in: its record's members, or
// whole as received; its summary comes from its record either way.
//
// Issues are encoded and their files written on two threads of the spool's
// own while the reading thread goes on reading, across pages: accepting a
// page does not wait for its issues. A discarded page's issues are taken
// back.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "gitlab/issue.hpp"
#include "gitlab/merge_request.hpp"
#include "gitlab/page_taker.hpp"
#include "mirror/store/kept_items.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/summary_index.hpp"
#include "support/directory.hpp"
#include "support/error.hpp"
#include "support/json/whole.hpp"
#include "support/ordered_pipe.hpp"
#include "support/scratch_file.hpp"
#include "support/staged_files.hpp"

namespace mirror {

class ItemSpool final : public gitlab::ListingTaker<gitlab::Issue>,
                        public gitlab::ListingTaker<support::json::Whole<gitlab::Issue>>,
                        public gitlab::ListingTaker<gitlab::MergeRequest>,
                        public gitlab::ListingTaker<support::json::Whole<gitlab::MergeRequest>> {
 public:
  struct Entry {
    std::int64_t iid = 0;
    std::string state;
    std::size_t directory = 0;              // of its kind, for its state
    support::StagedFiles::Serial file = 0;  // its file, staged
    SummaryRecord summary;                  // of the file this issue is stored in
    // Its file already holds exactly this text: nothing was staged, and
    // storing leaves the file alone.
    bool unchanged = false;
  };

  // The kind's directories as they were before storing, each where it is
  // there: an item whose file in its own directory already holds exactly
  // its text is not staged (the first time its number comes in a run). No
  // directory at all: every item is staged, as a run that rewrites its
  // files wants.
  using StoredDirectories = std::vector<std::optional<support::Directory>>;

  // A spool that stages the issues' files in `files` and keeps their
  // summaries' texts in `summaries`, one after another in the order read;
  // both outlive it. Dropped, it removes the staged files not placed.
  // Each batch of files staged is handed on to `kept`, where given, which
  // outlives it too.
  ItemSpool(const Kind& kind, const support::StagedFiles& files, support::ScratchSpace& summaries,
            StoredDirectories stored = {}, KeptItemSink* kept = nullptr);
  ~ItemSpool() override;
  ItemSpool(const ItemSpool&) = delete;
  ItemSpool& operator=(const ItemSpool&) = delete;

  void take(gitlab::Issue&& issue) override;
  void take(support::json::Whole<gitlab::Issue>&& issue) override;
  void take(gitlab::MergeRequest&& mergeRequest) override;
  void take(support::json::Whole<gitlab::MergeRequest>&& mergeRequest) override;
  // Returns at once. A failure to keep an item ("keeping issue %d: %w",
  // "keeping merge request %d: %w") fails the first page accepted once it
  // is known, or else complete().
  support::Status acceptPage() override;
  void discardPage() override;
  // Forgets every issue taken, and removes their files.
  void restart() override;
  // Waits until every issue taken is kept; the first failure to keep one.
  support::Status complete();

  // The issues of the accepted pages, in the order read; once complete.
  const std::vector<Entry>& entries() const { return entries_; }
  // What the spool holds, which names them in messages.
  const Kind& kind() const { return kind_; }

  // Renames the staged file of `entry`, the first entry not placed yet, to
  // `name` in `to` (as StagedFiles::place).
  support::Status place(const Entry& entry, const support::Directory& to, const std::string& name,
                        support::StagedFiles::Place place);
  // Passes over `entry`, the first entry not placed yet, which is
  // unchanged.
  void leaveInPlace(const Entry& entry);

  // The summaries of the files that storing every entry in order leaves:
  // the last entry of each number, in its state's directory (a later entry
  // in another directory removes an earlier one's file).
  WrittenSummaries writtenSummaries() const;

 private:
  using Taken = std::variant<gitlab::Issue, support::json::Whole<gitlab::Issue>,
                             gitlab::MergeRequest, support::json::Whole<gitlab::MergeRequest>>;

  // Issues encoded, on their way to be kept: their texts and summaries one
  // after another, their texts' lengths, and their entries.
  struct EncodedBatch {
    std::string texts;
    std::vector<std::size_t> textLengths;
    std::string summaries;
    std::vector<Entry> entries;
    std::vector<KeptRecord> records;  // where they are handed on
  };

  void encodeTaken();
  template <typename Record, typename Form>
  void encode(const Record& record, const Form& form, EncodedBatch& batch) const;
  void takeItem(Taken&& item);
  void keepEncoded();
  void keep(EncodedBatch& batch);
  void handOn(EncodedBatch& batch, std::size_t kept) const;
  bool isUnchanged(const Entry& entry, std::string_view text);
  void removeStaged(const Entry& entry) const;
  void fail(const support::Error& error, const Entry& entry, std::size_t at);
  void awaitKept();
  void removeFrom(std::size_t first);
  void rollBack(std::size_t start);

  // Who owns what. The reading thread calls take, acceptPage, discardPage
  // and everything after the fetch; the encoder thread encodes the issues,
  // and the keeper thread writes their files and keeps their summaries, so
  // that both cores work while a page is read. The spaces, entries_ and
  // failure_ belong to the keeper while issues are in the pipes, and to the
  // reading thread once awaitKept returns, until it takes the next issue;
  // taken_ and pageStart_ are the reading thread's; failed_ tells the
  // reading thread, without waiting, that failure_ is set.
  const Kind& kind_;
  const support::StagedFiles& files_;
  support::ScratchSpace& summaries_;
  std::vector<Entry> entries_;
  std::size_t placed_ = 0;
  // The keeper's: where unchanged files are looked for, and the numbers
  // already looked for (a second copy in a run may follow a changed first).
  const StoredDirectories stored_;
  std::unordered_set<std::int64_t> looked_;
  KeptItemSink* const kept_;  // the keeper's

  // How many issues were taken, and where the page being read begins: an
  // issue's entry is at the place it was taken in, until a failure.
  std::size_t taken_ = 0;
  std::size_t pageStart_ = 0;
  // The first failure to keep an issue, and where that issue was in order.
  std::optional<support::Error> failure_;
  std::size_t failedAt_ = 0;
  std::atomic<bool> failed_{false};

  support::OrderedPipe<Taken> encoding_;
  support::OrderedPipe<EncodedBatch> keeping_;
  // The files of a restarted listing, removed while the next pages come.
  std::jthread remover_;
  // Last: they start once everything else is ready, and the keeper ends
  // after the encoder that feeds it.
  std::jthread keeper_;
  std::jthread encoder_;
};

}  // namespace mirror
