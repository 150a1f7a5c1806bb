#include "mirror/store/issue_spool.hpp"

#include <algorithm>
#include <iterator>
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

IssueSpool::IssueSpool(support::ScratchSpace& texts, support::ScratchSpace& summaries)
    : texts_(texts),
      summaries_(summaries),
      listingStart_{texts.mark(), summaries.mark()},
      pageStart_(listingStart_),
      taken_(kBatchIssues, kBatchesAhead),
      encoder_([this] { encodeTaken(); }) {}

IssueSpool::~IssueSpool() {
  taken_.close();
}

void IssueSpool::take(gitlab::Issue&& issue) {
  taken_.send(std::move(issue));
}

void IssueSpool::take(support::json::Whole<gitlab::Issue>&& issue) {
  taken_.send(std::move(issue));
}

void IssueSpool::encodeTaken() {
  while (std::optional<std::vector<Taken>> batch = taken_.receiveBatch()) {
    for (const Taken& issue : *batch) encode(issue);
    if (!pageFailure_) {
      if (support::Status kept = keepBatch(); !kept.ok()) pageFailure_ = kept.error();
    }
    batchTexts_.clear();
    batchSummaries_.clear();
    batchEntries_.clear();
    taken_.done();
  }
}

void IssueSpool::encode(const Taken& taken) {
  const std::size_t start = batchTexts_.size();
  support::JsonWriter writer(batchTexts_);
  std::visit([&](const auto& form) { support::json::writeValue(writer, form); }, taken);
  const gitlab::Issue& issue = std::holds_alternative<gitlab::Issue>(taken)
                                   ? std::get<gitlab::Issue>(taken)
                                   : std::get<support::json::Whole<gitlab::Issue>>(taken).record;
  std::string file(issueSubdirectory(issue.state));
  file.append("/").append(issueFileName(issue.iid));
  const std::size_t summaryStart = batchSummaries_.size();
  appendSummaryElement(batchSummaries_, summarize(issue, std::move(file)));
  batchEntries_.push_back(
      {issue.iid,
       issue.state,
       {},
       batchTexts_.size() - start,
       {issue.iid, issue.updatedAt, {}, batchSummaries_.size() - summaryStart}});
}

// The batch's texts, then its summaries; a failure names the issue whose
// text or summary could not be kept, and fails the page.
support::Status IssueSpool::keepBatch() {
  const auto failed = [&](const support::ScratchSpace::KeptBatch& kept) {
    return kept.failure->wrap(messages::keepingIssue(batchEntries_[kept.locations.size()].iid));
  };
  std::vector<std::size_t> textLengths;
  std::vector<std::size_t> summaryLengths;
  for (const Entry& entry : batchEntries_) {
    textLengths.push_back(entry.length);
    summaryLengths.push_back(entry.summary.length);
  }
  const support::ScratchSpace::KeptBatch texts = texts_.appendBatch(batchTexts_, textLengths);
  if (texts.failure) return failed(texts);
  const support::ScratchSpace::KeptBatch summaries =
      summaries_.appendBatch(batchSummaries_, summaryLengths);
  if (summaries.failure) return failed(summaries);
  for (std::size_t i = 0; i < batchEntries_.size(); ++i) {
    Entry& entry = batchEntries_[i];
    entry.location = texts.locations[i];
    entry.summary.location = summaries.locations[i];
    pageEntries_.push_back(std::move(entry));
  }
  return {};
}

void IssueSpool::rollBack(const PageStart& start) {
  texts_.rollBack(start.texts);
  summaries_.rollBack(start.summaries);
}

void IssueSpool::awaitEncoded() {
  taken_.awaitDone();
}

support::Status IssueSpool::acceptPage() {
  awaitEncoded();
  if (pageFailure_) return *pageFailure_;
  std::move(pageEntries_.begin(), pageEntries_.end(), std::back_inserter(entries_));
  startPage();
  return {};
}

void IssueSpool::discardPage() {
  awaitEncoded();
  rollBack(pageStart_);
  startPage();
}

void IssueSpool::restart() {
  awaitEncoded();
  rollBack(listingStart_);
  entries_.clear();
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
    if (k + 1 < order.size() && entries_[order[k + 1]].iid == entry.iid) continue;
    (isFiledAsOpen(entry.state) ? written.open : written.closed).push_back(entry.summary);
  }
  return written;
}

}  // namespace mirror
