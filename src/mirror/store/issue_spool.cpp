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

IssueSpool::IssueSpool(const support::StagedFiles& files, support::ScratchSpace& summaries)
    : files_(files),
      summaries_(summaries),
      encoding_(kBatchIssues, kBatchesAhead),
      encoder_([this] { encodeTaken(); }) {}

IssueSpool::~IssueSpool() {
  encoding_.close();
  encoder_.join();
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
  while (std::optional<std::vector<Taken>> batch = encoding_.receiveBatch()) {
    for (const Taken& taken : *batch) {
      const auto* whole = std::get_if<support::json::Whole<gitlab::Issue>>(&taken);
      encode(whole != nullptr ? whole->record : std::get<gitlab::Issue>(taken), taken);
    }
    keepBatch();
    encoding_.done();
  }
}

void IssueSpool::encode(const gitlab::Issue& issue, const Taken& taken) {
  const std::size_t start = batchTexts_.size();
  support::JsonWriter writer(batchTexts_);
  if (const auto* whole = std::get_if<support::json::Whole<gitlab::Issue>>(&taken)) {
    support::json::writeValue(writer, *whole);
  } else {
    support::json::writeValue(writer, issue);
  }
  batchTextLengths_.push_back(batchTexts_.size() - start);
  std::string file(issueSubdirectory(issue.state));
  file.append("/").append(issueFileName(issue.iid));
  const std::size_t summaryStart = batchSummaries_.size();
  appendSummaryElement(batchSummaries_, summarize(issue, std::move(file)));
  batchEntries_.push_back(
      {issue.iid,
       issue.state,
       0,
       {issue.iid, issue.updatedAt, {}, batchSummaries_.size() - summaryStart}});
}

// Stages the batch's files, then keeps its summaries; after a failure,
// nothing more is kept.
void IssueSpool::keepBatch() {
  std::size_t staged = 0;
  for (std::size_t offset = 0; staged < batchEntries_.size() && !failure_; ++staged) {
    auto file =
        files_.stage(std::string_view(batchTexts_).substr(offset, batchTextLengths_[staged]));
    if (!file.ok()) {
      fail(file.error(), staged);
      break;
    }
    batchEntries_[staged].file = file.value();
    offset += batchTextLengths_[staged];
  }
  if (staged == 0) {
    clearBatch();
    return;
  }
  std::vector<std::size_t> summaryLengths;
  std::size_t summaryBytes = 0;
  for (std::size_t i = 0; i < staged; ++i) {
    summaryLengths.push_back(batchEntries_[i].summary.length);
    summaryBytes += batchEntries_[i].summary.length;
  }
  const support::ScratchSpace::KeptBatch summaries = summaries_.appendBatch(
      std::string_view(batchSummaries_).substr(0, summaryBytes), summaryLengths);
  if (summaries.failure) fail(*summaries.failure, summaries.locations.size());
  for (std::size_t i = 0; i < staged; ++i) {
    if (i < summaries.locations.size()) {
      batchEntries_[i].summary.location = summaries.locations[i];
      entries_.push_back(std::move(batchEntries_[i]));
    } else {
      files_.remove(batchEntries_[i].file);
    }
  }
  clearBatch();
}

void IssueSpool::clearBatch() {
  batchTexts_.clear();
  batchTextLengths_.clear();
  batchSummaries_.clear();
  batchEntries_.clear();
}

void IssueSpool::fail(const support::Error& error, std::size_t batchIndex) {
  if (failure_) return;
  failure_ = error.wrap(messages::keepingIssue(batchEntries_[batchIndex].iid));
  failedAt_ = entries_.size() + batchIndex;
  failed_.store(true, std::memory_order_release);
}

void IssueSpool::awaitKept() {
  encoding_.awaitDone();
}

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

void IssueSpool::discardPage() {
  awaitKept();
  rollBack(pageStart_);
}

void IssueSpool::restart() {
  awaitKept();
  pageStart_ = 0;
  rollBack(0);
}

// Forgets the issues taken from the `start`th on, and a failure to keep one
// of them.
void IssueSpool::rollBack(std::size_t start) {
  taken_ = start;
  if (start < entries_.size()) {
    summaries_.rollBack(summaries_.markAt(entries_[start].summary.location));
    removeFrom(start);
    entries_.resize(start);
  }
  if (failure_ && failedAt_ >= start) {
    failure_.reset();
    failed_.store(false, std::memory_order_relaxed);
  }
}

void IssueSpool::removeFrom(std::size_t first) {
  for (std::size_t i = first; i < entries_.size(); ++i) files_.remove(entries_[i].file);
}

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
