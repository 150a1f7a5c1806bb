#include "mirror/store/item_spool.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <utility>

#include "gitlab/gitlab_client.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/merge_request_json.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/store/unchanged_files.hpp"

namespace mirror {
namespace {

constexpr std::size_t kBatchIssues = 32;
// Batches read ahead of the one being encoded.
constexpr std::size_t kBatchesAhead = 4;

}  // namespace

ItemSpool::ItemSpool(const Kind& kind, const support::StagedFiles& files,
                     support::ScratchSpace& summaries, StoredDirectories stored, KeptItemSink* kept)
    : kind_(kind),
      files_(files),
      summaries_(summaries),
      stored_(std::move(stored)),
      kept_(kept),
      encoding_(kBatchIssues, kBatchesAhead),
      keeping_(1, kBatchesAhead),
      keeper_([this] { keepEncoded(); }),
      encoder_([this] { encodeTaken(); }) {}

// The shutdown runs down the chain: closing encoding_ lets the encoder leave its loop and finish
// keeping_, which lets the keeper leave its own. The remover is joined as well, since it still
// uses files_. With no thread left, the staged files that were not placed can be removed.
ItemSpool::~ItemSpool() {
  encoding_.close();
  encoder_.join();
  keeper_.join();
  if (remover_.joinable()) remover_.join();
  removeFrom(placed_);
}

// The one way in for each form an item can take. taken_ is counted here, on the reading thread,
// and so runs ahead of entries_ until awaitKept returns.
void ItemSpool::takeItem(Taken&& item) {
  ++taken_;
  encoding_.send(std::move(item));
}

void ItemSpool::take(gitlab::Issue&& issue) {
  takeItem(std::move(issue));
}

void ItemSpool::take(support::json::Whole<gitlab::Issue>&& issue) {
  takeItem(std::move(issue));
}

void ItemSpool::take(gitlab::MergeRequest&& mergeRequest) {
  takeItem(std::move(mergeRequest));
}

void ItemSpool::take(support::json::Whole<gitlab::MergeRequest>&& mergeRequest) {
  takeItem(std::move(mergeRequest));
}

namespace {

template <typename Record>
Record& recordOf(Record& record) {
  return record;
}
template <typename Record>
Record& recordOf(support::json::Whole<Record>& whole) {
  return whole.record;
}

}  // namespace

void ItemSpool::encodeTaken() {
  while (std::optional<std::vector<Taken>> taken = encoding_.receiveBatch()) {
    EncodedBatch batch;
    for (Taken& item : *taken) {
      std::visit(
          [&](auto& form) {
            encode(recordOf(form), form, batch);
            // Encoded, the record is not needed here any more.
            if (kept_ != nullptr) batch.records.emplace_back(std::move(recordOf(form)));
          },
          item);
    }
    keeping_.send(std::move(batch));
    encoding_.done();
  }
  keeping_.finish();
}

// The item's file in the form it was taken in, and its summary.
template <typename Record, typename Form>
void ItemSpool::encode(const Record& record, const Form& form, EncodedBatch& batch) const {
  const std::size_t start = batch.texts.size();
  support::JsonWriter writer(batch.texts);
  support::json::writeValue(writer, form);
  batch.textLengths.push_back(batch.texts.size() - start);
  const std::size_t directory = directoryOf(kind_, record.state);
  const std::size_t summaryStart = batch.summaries.size();
  appendSummaryElement(batch.summaries, summarize(record, itemFile(kind_, directory, record.iid)));
  batch.entries.push_back(
      {record.iid,
       record.state,
       directory,
       0,
       {record.iid, record.updatedAt, {}, batch.summaries.size() - summaryStart}});
}

void ItemSpool::keepEncoded() {
  while (std::optional<std::vector<EncodedBatch>> batches = keeping_.receiveBatch()) {
    for (EncodedBatch& batch : *batches) keep(batch);
    keeping_.done();
  }
}

// Stages the batch's files, then keeps its summaries; after a failure,
// nothing more is kept.
void ItemSpool::keep(EncodedBatch& batch) {
  std::size_t staged = 0;
  for (std::size_t offset = 0; staged < batch.entries.size() && !failure_; ++staged) {
    const std::size_t length = batch.textLengths[staged];
    const std::string_view text = std::string_view(batch.texts).substr(offset, length);
    offset += length;
    if (isUnchanged(batch.entries[staged], text)) {
      batch.entries[staged].unchanged = true;
      continue;
    }
    auto file = files_.stage(text);
    if (!file.ok()) {
      fail(file.error(), batch.entries[staged], entries_.size() + staged);
      break;
    }
    batch.entries[staged].file = file.value();
  }
  if (staged == 0) return;
  std::vector<std::size_t> summaryLengths;
  std::size_t summaryBytes = 0;
  for (std::size_t i = 0; i < staged; ++i) {
    summaryLengths.push_back(batch.entries[i].summary.length);
    summaryBytes += batch.entries[i].summary.length;
  }
  const support::ScratchSpace::KeptBatch summaries = summaries_.appendBatch(
      std::string_view(batch.summaries).substr(0, summaryBytes), summaryLengths);
  const std::size_t kept = summaries.locations.size();
  if (summaries.failure) fail(*summaries.failure, batch.entries[kept], entries_.size() + kept);
  handOn(batch, kept);
  for (std::size_t i = 0; i < staged; ++i) {
    if (i < kept) {
      batch.entries[i].summary.location = summaries.locations[i];
      entries_.push_back(std::move(batch.entries[i]));
    } else {
      removeStaged(batch.entries[i]);
    }
  }
}

// The batch's first `kept` items whose files were staged, with their
// records, to the sink.
void ItemSpool::handOn(EncodedBatch& batch, std::size_t kept) const {
  if (kept_ == nullptr || kept == 0) return;
  KeptBatch handed;
  for (std::size_t i = 0; i < kept; ++i) {
    const Entry& entry = batch.entries[i];
    if (!entry.unchanged) {
      handed.items.push_back({entry.iid, entry.directory, entry.file, std::move(batch.records[i])});
    }
  }
  if (handed.items.empty()) return;
  kept_->take(std::move(handed));
}

bool ItemSpool::isUnchanged(const Entry& entry, std::string_view text) {
  if (stored_.empty() || !looked_.insert(entry.iid).second) return false;
  const std::optional<support::Directory>& directory = stored_[entry.directory];
  return directory && holdsExactly(*directory, issueFileName(entry.iid), text);
}

void ItemSpool::removeStaged(const Entry& entry) const {
  if (!entry.unchanged) files_.remove(entry.file);
}

void ItemSpool::fail(const support::Error& error, const Entry& entry, std::size_t at) {
  if (failure_) return;
  failure_ = error.wrap(messages::keepingItem(kind_, entry.iid));
  failedAt_ = at;
  failed_.store(true, std::memory_order_release);
}

void ItemSpool::awaitKept() {
  // Waits for the encoder before the keeper, because the encoder can still add work for the keeper
  // until it is done.
  encoding_.awaitDone();
  keeping_.awaitHandedOverDone();
}

support::Status ItemSpool::acceptPage() {
  // Moves the page boundary even when a failure is about to be returned. Without a flagged failure
  // there is no wait, so the keeper may still be working on this page; complete gives the final
  // answer.
  pageStart_ = taken_;
  if (!failed_.load(std::memory_order_acquire)) return {};
  return complete();
}

// Must succeed before the entries are used for storing: it is the point where the pipes are empty
// and a late failure comes to light.
support::Status ItemSpool::complete() {
  awaitKept();
  if (failure_) return *failure_;
  return {};
}

void ItemSpool::discardPage() {
  awaitKept();
  // Needs the entries that the next step drops. If keeping failed before this page, there are none
  // from pageStart_ on and nothing is removed.
  removeFrom(pageStart_);
  rollBack(pageStart_);
}

void ItemSpool::restart() {
  awaitKept();
  pageStart_ = 0;
  // The listing starts again after as many as 50,000 issues: their files go
  // on a thread of their own while the next pages are read.
  std::vector<support::StagedFiles::Serial> dropped;
  dropped.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    if (!entry.unchanged) dropped.push_back(entry.file);
  }
  rollBack(0);
  remover_ = std::jthread([this, dropped = std::move(dropped)] {
    for (const support::StagedFiles::Serial file : dropped) files_.remove(file);
  });
}

// Forgets the issues taken from the `start`th on, whose files are the
// caller's to remove, and a failure to keep one of them.
void ItemSpool::rollBack(std::size_t start) {
  taken_ = start;
  if (start < entries_.size()) {
    // Reads the location of the first dropped entry as the point to cut the summaries at, so it
    // has to precede the resize.
    summaries_.rollBack(summaries_.markAt(entries_[start].summary.location));
    entries_.resize(start);
  }
  // Drops a failure only if its item is dropped too. With a page starting at 64, a failure at 69
  // goes; one at 60 belongs to an earlier page and is still reported. A relaxed store is enough,
  // as both callers have waited for the keeper.
  if (failure_ && failedAt_ >= start) {
    failure_.reset();
    failed_.store(false, std::memory_order_relaxed);
  }
}

void ItemSpool::removeFrom(std::size_t first) {
  for (std::size_t i = first; i < entries_.size(); ++i) removeStaged(entries_[i]);
}

// Expects the entries in order, each one once; the assert checks this only in debug builds. Since
// placed_ moves on success alone, it marks the boundary between files that were placed and files
// the destructor has to remove.
support::Status ItemSpool::place(const Entry& entry, const support::Directory& to,
                                 const std::string& name, support::StagedFiles::Place place) {
  assert(&entry == &entries_[placed_]);
  support::Status placed = files_.place(entry.file, to, name, place);
  if (placed.ok()) ++placed_;
  return placed;
}

void ItemSpool::leaveInPlace([[maybe_unused]] const Entry& entry) {
  assert(&entry == &entries_[placed_] && entry.unchanged);
  ++placed_;
}

namespace {

// The spool is a taker of several types, so the reference it is passed through selects which form
// the client delivers: the trimmed record or the whole one as received.
template <typename Record>
support::Result<gitlab::IssueListing> listInto(const gitlab::GitLabClient& client,
                                               const gitlab::ItemList& list,
                                               const gitlab::IssueFilters& filters,
                                               gitlab::Paging paging,
                                               const gitlab::FetchObserver& observer, bool whole,
                                               ItemSpool& spool) {
  gitlab::ListingTaker<Record>& trimmed = spool;
  gitlab::ListingTaker<support::json::Whole<Record>>& wholes = spool;
  return whole ? client.fetchItems(list, filters, paging, observer, wholes)
               : client.fetchItems(list, filters, paging, observer, trimmed);
}

}  // namespace

support::Result<gitlab::IssueListing> listIssues(const gitlab::GitLabClient& client,
                                                 const gitlab::IssueFilters& filters,
                                                 gitlab::Paging paging,
                                                 const gitlab::FetchObserver& observer, bool whole,
                                                 ItemSpool& spool) {
  return listInto<gitlab::Issue>(client, gitlab::kIssueList, filters, paging, observer, whole,
                                 spool);
}

support::Result<gitlab::IssueListing> listMergeRequests(const gitlab::GitLabClient& client,
                                                        const gitlab::IssueFilters& filters,
                                                        gitlab::Paging paging,
                                                        const gitlab::FetchObserver& observer,
                                                        bool whole, ItemSpool& spool) {
  return listInto<gitlab::MergeRequest>(client, gitlab::kMergeRequestList, filters, paging,
                                        observer, whole, spool);
}

// Compares numbers alone, so a spool must hold items of one kind: issue 5 and merge request 5
// would count as the same item.
WrittenSummaries ItemSpool::writtenSummaries() const {
  // The entries of each number in the order added; the last one counts.
  std::vector<std::size_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries_[a].iid < entries_[b].iid; });
  WrittenSummaries written(kind_.directories.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Entry& entry = entries_[order[k]];
    // Skips an entry when the next in order has the same number. With 4 opened, then 9, then 4
    // closed, only the second 4 is listed, under the directory of its closed state. Each
    // directory's list comes out in ascending number.
    if (k + 1 < order.size() && entries_[order[k + 1]].iid == entry.iid) continue;
    written[entry.directory].push_back(entry.summary);
  }
  return written;
}

}  // namespace mirror
