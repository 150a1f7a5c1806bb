#include "mirror/issue_spool.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "gitlab/issue_json.hpp"
#include "mirror/issue_paths.hpp"
#include "mirror/messages.hpp"

namespace mirror {
namespace {

constexpr std::size_t kBatchIssues = 16;
// Batches read ahead of the one being encoded.
constexpr std::size_t kBatchesAhead = 8;

// Spooled texts are read back this much at a time.
constexpr std::uint64_t kReadBlockBytes = 4 << 20;

}  // namespace

IssueSpool::IssueSpool(support::ScratchSpace& space)
    : space_(space),
      pageStart_(space.mark()),
      taken_(kBatchesAhead),
      encoder_([this] { encodeTaken(); }) {}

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
    if (!pageFailure_) {
      if (support::Status kept = keepBatch(); !kept.ok()) pageFailure_ = kept.error();
    }
    batchTexts_.clear();
    batchEntries_.clear();
    std::lock_guard lock(mutex_);
    encodedCount_ += batch->size();
    encodedMore_.notify_one();
  }
}

void IssueSpool::encode(const gitlab::Issue& issue) {
  const std::size_t start = batchTexts_.size();
  support::JsonWriter writer(batchTexts_);
  support::json::writeValue(writer, issue);
  const std::size_t length = batchTexts_.size() - start;
  std::string file(issueSubdirectory(issue.state));
  file.append("/").append(issueFileName(issue.iid));
  appendSummaryElement(batchTexts_, summarize(issue, std::move(file)));
  const SummaryRecord summary{
      issue.iid, issue.updatedAt, {0, start + length}, batchTexts_.size() - start - length};
  batchEntries_.push_back({issue.iid, issue.state, {0, start}, length, summary});
}

// With one write where one scratch file can hold the whole batch, else one
// per issue; a failure names the issue whose text could not be kept.
support::Status IssueSpool::keepBatch() {
  const auto place = [](Entry& entry, support::ScratchSpace::Location at) {
    const std::uint64_t summaryAfter = entry.summary.location.offset - entry.location.offset;
    entry.location = at;
    entry.summary.location = {at.file, at.offset + summaryAfter};
  };
  if (batchTexts_.size() <= space_.fileLimit()) {
    if (auto kept = space_.append(batchTexts_); kept.ok()) {
      for (Entry& entry : batchEntries_) {
        place(entry, {kept.value().file, kept.value().offset + entry.location.offset});
        pageEntries_.push_back(std::move(entry));
      }
      return {};
    }
  }
  for (Entry& entry : batchEntries_) {
    const std::size_t start = entry.location.offset;
    const std::size_t end = entry.summary.location.offset + entry.summary.length;
    auto kept = space_.append(std::string_view(batchTexts_).substr(start, end - start));
    if (!kept.ok()) return kept.error().wrap(messages::marshalingIssue(entry.iid));
    place(entry, kept.value());
    pageEntries_.push_back(std::move(entry));
  }
  return {};
}

void IssueSpool::awaitEncoded() {
  handOverBatch();
  std::unique_lock lock(mutex_);
  encodedMore_.wait(lock, [&] { return encodedCount_ == takenCount_; });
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
  space_.rollBack(pageStart_);
  startPage();
}

void IssueSpool::startPage() {
  pageStart_ = space_.mark();
  pageEntries_.clear();
  pageFailure_.reset();
}

support::Status IssueSpool::forEach(const Visit& visit) const {
  std::string block;
  support::ScratchSpace::Location blockStart;
  for (const Entry& entry : entries_) {
    const bool inBlock = entry.location.file == blockStart.file &&
                         entry.location.offset >= blockStart.offset &&
                         entry.location.offset + entry.length <= blockStart.offset + block.size();
    if (!inBlock) {
      blockStart = entry.location;
      const std::size_t length = std::max<std::uint64_t>(
          entry.length, std::min<std::uint64_t>(kReadBlockBytes, space_.bytesFrom(blockStart)));
      if (support::Status read = space_.read(blockStart, length, block); !read.ok()) {
        return read.error().wrap(messages::writingIssue(entry.iid));
      }
    }
    const std::string_view text(block.data() + (entry.location.offset - blockStart.offset),
                                entry.length);
    if (support::Status visited = visit(entry, text); !visited.ok()) return visited;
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
