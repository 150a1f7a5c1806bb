/*
 * Encodes fetched issues on a second thread and keeps their texts in scratch space, page by page.
 * take gathers issues into batches for the encoder, which writes each batch's JSON and summaries
 * and notes where they lie. acceptPage moves the page's entries to the accepted ones, while
 * discardPage rolls the scratch space back to the page's start; both first wait for the encoder.
 * drain and writtenSummaries then work on accepted entries alone.
 */
#include "mirror/issue_spool.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "gitlab/issue_json.hpp"
#include "mirror/layout.hpp"
#include "mirror/messages.hpp"

namespace mirror {
namespace {

// A page of 70 issues goes over as 32 and 32, and the last 6 when awaitEncoded hands over the
// rest.
constexpr std::size_t kBatchIssues = 32;
// Batches read ahead of the one being encoded.
constexpr std::size_t kBatchesAhead = 4;

}  // namespace

// The encoder may run as soon as it is constructed, so the members encodeTaken uses must be
// declared before encoder_.
IssueSpool::IssueSpool(support::ScratchSpace& texts, support::ScratchSpace& summaries)
    : texts_(texts),
      summaries_(summaries),
      pageStart_{texts.mark(), summaries.mark()},
      taken_(kBatchesAhead),
      encoder_([this] { encodeTaken(); }) {}

// Ends the loop in encodeTaken, which would otherwise go on waiting for batches.
IssueSpool::~IssueSpool() {
  taken_.close();
}

void IssueSpool::take(gitlab::Issue&& issue) {
  batch_.push_back(std::move(issue));
  if (batch_.size() == kBatchIssues) handOverBatch();
}

void IssueSpool::handOverBatch() {
  if (batch_.empty()) return;
  takenCount_ += batch_.size();
  taken_.put(std::exchange(batch_, {}));
  batch_.reserve(kBatchIssues);
}

void IssueSpool::encodeTaken() {
  while (std::optional<std::vector<gitlab::Issue>> batch = taken_.take()) {
    for (const gitlab::Issue& issue : *batch) encode(issue);
    // After a failure the page's later batches are not kept, but they are still counted below, or
    // awaitEncoded would wait forever.
    if (!pageFailure_) {
      if (support::Status kept = keepBatch(); !kept.ok()) pageFailure_ = kept.error();
    }
    batchTexts_.clear();
    batchSummaries_.clear();
    batchEntries_.clear();
    // Raising the count under the mutex comes last, so that a thread that sees it in awaitEncoded
    // also sees the entries and any failure written before.
    std::lock_guard lock(mutex_);
    encodedCount_ += batch->size();
    encodedMore_.notify_one();
  }
}

void IssueSpool::encode(const gitlab::Issue& issue) {
  const std::size_t start = batchTexts_.size();
  support::JsonWriter writer(batchTexts_);
  support::json::writeValue(writer, issue);
  std::string file(issueSubdirectory(issue.state));
  file.append("/").append(issueFileName(issue.iid));
  const std::size_t summaryStart = batchSummaries_.size();
  appendSummaryElement(batchSummaries_, summarize(issue, std::move(file)));
  // Offsets count from the start of the batch's strings for now, and file 0 is filled in by
  // keepBatch.
  const SummaryRecord summary{
      issue.iid, issue.updatedAt, {0, summaryStart}, batchSummaries_.size() - summaryStart};
  batchEntries_.push_back(
      {issue.iid, issue.state, {0, start}, batchTexts_.size() - start, summary});
}

// Each kind of text with one write where one scratch file can hold the
// batch's, else one per issue; a failure names the issue whose text could
// not be kept.
support::Status IssueSpool::keepBatch() {
  const auto keptBatch = [&]() -> std::optional<std::pair<Location, Location>> {
    if (batchTexts_.size() > texts_.fileLimit() ||
        batchSummaries_.size() > summaries_.fileLimit()) {
      return std::nullopt;
    }
    const PageStart before{texts_.mark(), summaries_.mark()};
    auto texts = texts_.append(batchTexts_);
    auto summaries = texts.ok() ? summaries_.append(batchSummaries_) : texts.error();
    if (summaries.ok()) return std::pair{texts.value(), summaries.value()};
    // The texts may have been kept before the summaries failed; without this they would lie there
    // twice after the retry.
    rollBack(before);  // and find out which issue fails
    return std::nullopt;
  }();
  for (Entry& entry : batchEntries_) {
    Location& text = entry.location;
    Location& summary = entry.summary.location;
    if (keptBatch) {
      // A text at 500 in a batch that was kept at offset 2000 ends up at 2500.
      text = {keptBatch->first.file, keptBatch->first.offset + text.offset};
      summary = {keptBatch->second.file, keptBatch->second.offset + summary.offset};
    } else {
      auto textAt = texts_.append(std::string_view(batchTexts_).substr(text.offset, entry.length));
      auto summaryAt =
          textAt.ok()
              ? summaries_.append(
                    std::string_view(batchSummaries_).substr(summary.offset, entry.summary.length))
              : textAt.error();
      if (!summaryAt.ok()) return summaryAt.error().wrap(messages::keepingIssue(entry.iid));
      text = textAt.value();
      summary = summaryAt.value();
    }
    pageEntries_.push_back(std::move(entry));
  }
  return {};
}

void IssueSpool::rollBack(const PageStart& start) {
  texts_.rollBack(start.texts);
  summaries_.rollBack(start.summaries);
}

void IssueSpool::awaitEncoded() {
  handOverBatch();
  std::unique_lock lock(mutex_);
  // Once the counts are equal the encoder has no batch left, so the caller may use the page's
  // entries and the scratch space without the lock.
  encodedMore_.wait(lock, [&] { return encodedCount_ == takenCount_; });
}

support::Status IssueSpool::acceptPage() {
  awaitEncoded();
  // A failed page is not cleared here: its entries and failure stay until discardPage.
  if (pageFailure_) return *pageFailure_;
  std::move(pageEntries_.begin(), pageEntries_.end(), std::back_inserter(entries_));
  startPage();
  return {};
}

void IssueSpool::discardPage() {
  awaitEncoded();
  // Must come before startPage, which takes new marks and would lose the old ones.
  rollBack(pageStart_);
  startPage();
}

void IssueSpool::startPage() {
  pageStart_ = {texts_.mark(), summaries_.mark()};
  pageEntries_.clear();
  pageFailure_.reset();
}

support::Status IssueSpool::drain(const Visit& visit) {
  // Accepted entries lie in the order added: a discarded page's room goes
  // only to the pages after it.
  auto reader = support::ScratchReader::releasing(texts_);
  for (const Entry& entry : entries_) {
    auto text = reader.read(entry.location, entry.length);
    if (!text.ok()) return text.error().wrap(messages::writingIssue(entry.iid));
    if (support::Status visited = visit(entry, text.value()); !visited.ok()) return visited;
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
    // With numbers 7, 9, 7 the sorted positions are 0, 2, 1: entry 0 is skipped because entry 2
    // has the same number and came later.
    if (k + 1 < order.size() && entries_[order[k + 1]].iid == entry.iid) continue;
    (isFiledAsOpen(entry.state) ? written.open : written.closed).push_back(entry.summary);
  }
  return written;
}

}  // namespace mirror
