/*
 * Encodes fetched issues on one thread and stages them as files on a second, while the reading
 * thread goes on taking more. An issue passes through encoding_ to encodeTaken, which turns a
 * batch into texts, summaries and entries, and then through keeping_ to keep, which stages the
 * files and extends entries_. Position i in entries_ is the ith issue taken, and taken_,
 * pageStart_, placed_ and failedAt_ count on that same scale. The keeper thread writes entries_
 * and failure_, so the reading thread must go through awaitKept before it uses them.
 */
#include "mirror/store/issue_spool.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <utility>

#include "gitlab/issue_json.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"

namespace mirror {
namespace {

constexpr std::size_t kBatchIssues = 32;
// Batches read ahead of the one being encoded.
constexpr std::size_t kBatchesAhead = 4;

}  // namespace

// Both threads use the pipes as soon as they start, so the pipes must be constructed before them.
// An element of keeping_ is already a whole batch, hence its batch size of 1.
IssueSpool::IssueSpool(const Kind& kind, const support::StagedFiles& files,
                       support::ScratchSpace& summaries)
    : kind_(kind),
      files_(files),
      summaries_(summaries),
      encoding_(kBatchIssues, kBatchesAhead),
      keeping_(1, kBatchesAhead),
      keeper_([this] { keepEncoded(); }),
      encoder_([this] { encodeTaken(); }) {}

// Closing encoding_ ends the encoder's loop, whose last step finishes keeping_ and so ends the
// keeper. Only then is entries_ stable enough to walk. Files before placed_ have gone to their
// directories; the staged ones from there on are removed, which after an abandoned fetch means all
// of them.
IssueSpool::~IssueSpool() {
  encoding_.close();
  encoder_.join();
  keeper_.join();
  if (remover_.joinable()) remover_.join();
  removeFrom(placed_);
}

void IssueSpool::take(gitlab::Issue&& issue) {
  ++taken_;
  encoding_.send(std::move(issue));
}

void IssueSpool::take(support::json::Whole<gitlab::Issue>&& issue) {
  ++taken_;
  encoding_.send(std::move(issue));
}

void IssueSpool::encodeTaken() {
  while (std::optional<std::vector<Taken>> taken = encoding_.receiveBatch()) {
    EncodedBatch batch;
    for (const Taken& issue : *taken) {
      const auto* whole = std::get_if<support::json::Whole<gitlab::Issue>>(&issue);
      encode(whole != nullptr ? whole->record : std::get<gitlab::Issue>(issue), issue, batch);
    }
    // Must come before done(): awaitKept relies on a batch being in keeping_ by the time encoding_
    // counts it as done.
    keeping_.send(std::move(batch));
    encoding_.done();
  }
  keeping_.finish();
}

// Appends to the batch's shared buffers and records how much was added, so that keep can cut them
// apart again. The file serial and the summary's location are placeholders until keep fills them
// in.
void IssueSpool::encode(const gitlab::Issue& issue, const Taken& taken, EncodedBatch& batch) const {
  const std::size_t start = batch.texts.size();
  support::JsonWriter writer(batch.texts);
  if (const auto* whole = std::get_if<support::json::Whole<gitlab::Issue>>(&taken)) {
    support::json::writeValue(writer, *whole);
  } else {
    support::json::writeValue(writer, issue);
  }
  batch.textLengths.push_back(batch.texts.size() - start);
  const std::size_t directory = directoryOf(kind_, issue.state);
  const std::size_t summaryStart = batch.summaries.size();
  appendSummaryElement(batch.summaries, summarize(issue, itemFile(kind_, directory, issue.iid)));
  batch.entries.push_back(
      {issue.iid,
       issue.state,
       directory,
       0,
       {issue.iid, issue.updatedAt, {}, batch.summaries.size() - summaryStart}});
}

void IssueSpool::keepEncoded() {
  while (std::optional<std::vector<EncodedBatch>> batches = keeping_.receiveBatch()) {
    for (EncodedBatch& batch : *batches) keep(batch);
    keeping_.done();
  }
}

// Stages the batch's files, then keeps its summaries; after a failure,
// nothing more is kept.
void IssueSpool::keep(EncodedBatch& batch) {
  std::size_t staged = 0;
  for (std::size_t offset = 0; staged < batch.entries.size() && !failure_; ++staged) {
    const std::size_t length = batch.textLengths[staged];
    auto file = files_.stage(std::string_view(batch.texts).substr(offset, length));
    if (!file.ok()) {
      fail(file.error(), batch.entries[staged], entries_.size() + staged);
      break;
    }
    batch.entries[staged].file = file.value();
    offset += length;
  }
  // Also the way out for a batch that arrives after an earlier failure, as the loop above then
  // stages nothing.
  if (staged == 0) return;
  std::vector<std::size_t> summaryLengths;
  std::size_t summaryBytes = 0;
  for (std::size_t i = 0; i < staged; ++i) {
    summaryLengths.push_back(batch.entries[i].summary.length);
    // Summaries lie in entry order, so those of the staged issues are a prefix of the buffer.
    summaryBytes += batch.entries[i].summary.length;
  }
  const support::ScratchSpace::KeptBatch summaries = summaries_.appendBatch(
      std::string_view(batch.summaries).substr(0, summaryBytes), summaryLengths);
  const std::size_t kept = summaries.locations.size();
  if (summaries.failure) fail(*summaries.failure, batch.entries[kept], entries_.size() + kept);
  for (std::size_t i = 0; i < staged; ++i) {
    if (i < kept) {
      batch.entries[i].summary.location = summaries.locations[i];
      entries_.push_back(std::move(batch.entries[i]));
    } else {
      // Staged, but its summary was not kept: the file goes, since no entry will refer to it.
      files_.remove(batch.entries[i].file);
    }
  }
}

// The first failure reported stands. `at` is the issue's position among those taken: with 64
// entries kept and the sixth of a batch failing, 64 + 5 = 69.
void IssueSpool::fail(const support::Error& error, const Entry& entry, std::size_t at) {
  if (failure_) return;
  failure_ = error.wrap(messages::keepingIssue(entry.iid));
  failedAt_ = at;
  failed_.store(true, std::memory_order_release);
}

// The order matters: only when the encoder is done has it handed over everything that the second
// wait must cover.
void IssueSpool::awaitKept() {
  encoding_.awaitDone();
  keeping_.awaitHandedOverDone();
}

// Does not wait while no failure is flagged, so an issue of this page that fails later is reported
// by a later acceptPage or by complete. The flag is atomic because the keeper may be setting it;
// failure_ itself is read only after the wait in complete.
support::Status IssueSpool::acceptPage() {
  pageStart_ = taken_;
  if (!failed_.load(std::memory_order_acquire)) return {};
  return complete();
}

support::Status IssueSpool::complete() {
  awaitKept();
  if (failure_) return *failure_;
  return {};
}

// The files are removed first, because rollBack drops the entries that name them.
void IssueSpool::discardPage() {
  awaitKept();
  removeFrom(pageStart_);
  rollBack(pageStart_);
}

void IssueSpool::restart() {
  awaitKept();
  pageStart_ = 0;
  // The listing starts again after as many as 50,000 issues: their files go
  // on a thread of their own while the next pages are read.
  std::vector<support::StagedFiles::Serial> dropped;
  dropped.reserve(entries_.size());
  for (const Entry& entry : entries_) dropped.push_back(entry.file);
  rollBack(0);
  // Assigning to a jthread joins the one it held, so a second restart waits for the first one's
  // removals. The thread owns its list of serials and does not touch entries_, which the keeper
  // fills again meanwhile.
  remover_ = std::jthread([this, dropped = std::move(dropped)] {
    for (const support::StagedFiles::Serial file : dropped) files_.remove(file);
  });
}

// Forgets the issues taken from the `start`th on, whose files are the
// caller's to remove, and a failure to keep one of them.
void IssueSpool::rollBack(std::size_t start) {
  taken_ = start;
  // After a failure fewer issues may have been kept than were taken, so `start` can lie past the
  // end, with no summary to roll back to.
  if (start < entries_.size()) {
    summaries_.rollBack(summaries_.markAt(entries_[start].summary.location));
    entries_.resize(start);
  }
  // A failure before `start` belongs to an accepted page and stays: one at 69 is cleared by a
  // rollback to 64 but not by one to 70.
  if (failure_ && failedAt_ >= start) {
    failure_.reset();
    failed_.store(false, std::memory_order_relaxed);
  }
}

void IssueSpool::removeFrom(std::size_t first) {
  for (std::size_t i = first; i < entries_.size(); ++i) files_.remove(entries_[i].file);
}

// Entries must be placed in order, without gaps, as placed_ is a plain count. A failed placing
// leaves it alone, so the destructor still removes that file.
support::Status IssueSpool::place(const Entry& entry, const support::Directory& to,
                                  const std::string& name, support::StagedFiles::Place place) {
  assert(&entry == &entries_[placed_]);
  support::Status placed = files_.place(entry.file, to, name, place);
  if (placed.ok()) ++placed_;
  return placed;
}

WrittenSummaries IssueSpool::writtenSummaries() const {
  // The entries of each number in the order added; the last one counts.
  std::vector<std::size_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability keeps equal numbers in the order taken. For issues 7, 3, 7 the order is 1, 0, 2;
  // position 0 is skipped because another 7 follows, and position 2 counts.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries_[a].iid < entries_[b].iid; });
  WrittenSummaries written(kind_.directories.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Entry& entry = entries_[order[k]];
    if (k + 1 < order.size() && entries_[order[k + 1]].iid == entry.iid) continue;
    written[entry.directory].push_back(entry.summary);
  }
  return written;
}

}  // namespace mirror
