#pragma once
// The summary index of a kind, index.json (merge_requests/index.json): one
// short record per stored item file, rebuilt from the files on disk.
//
// Ordering contract: the highest issue number comes first. Records that
// share a number (a file placed by hand, or an issue left in both open/ and
// closed/) keep the order that the exchange sort below gives them, not a
// stable one, because existing summaries and the scripts that diff them
// were made with that order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "gitlab/issue.hpp"
#include "gitlab/merge_request.hpp"
#include "mirror/store/deleted_items.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/unchanged_files.hpp"
#include "support/error.hpp"
#include "support/json/record.hpp"
#include "support/scratch_file.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct IssueSummary {
  std::int64_t iid = 0;
  std::string title;
  std::string state;
  std::optional<std::vector<std::string>> labels;  // null stays null, [] stays []
  std::string author;                              // the author's username
  support::Timestamp createdAt;
  support::Timestamp updatedAt;
  std::string webURL;
  std::string file;  // "open/12.json" or "closed/12.json", as found
};

constexpr auto jsonFields(support::json::Type<IssueSummary>) {
  using support::json::field;
  return std::tuple{field("iid", &IssueSummary::iid),
                    field("title", &IssueSummary::title),
                    field("state", &IssueSummary::state),
                    field("labels", &IssueSummary::labels),
                    field("author", &IssueSummary::author),
                    field("created_at", &IssueSummary::createdAt),
                    field("updated_at", &IssueSummary::updatedAt),
                    field("web_url", &IssueSummary::webURL),
                    field("file", &IssueSummary::file)};
}

// A merge request's summary: an issue's, and its branches and whether it
// is a draft.
struct MergeRequestSummary : IssueSummary {
  std::string sourceBranch;
  std::string targetBranch;
  bool draft = false;
};

// The issue's summary's members, then the merge request's own.
constexpr auto jsonFields(support::json::Type<MergeRequestSummary>) {
  using support::json::field;
  const auto asMergeRequest = [](auto issueField) {
    using Value = typename decltype(issueField)::Value;
    return field(issueField.name, static_cast<Value MergeRequestSummary::*>(issueField.member));
  };
  return std::tuple_cat(
      std::apply([&](auto... fields) { return std::tuple{asMergeRequest(fields)...}; },
                 jsonFields(support::json::Type<IssueSummary>{})),
      std::tuple{field("source_branch", &MergeRequestSummary::sourceBranch),
                 field("target_branch", &MergeRequestSummary::targetBranch),
                 field("draft", &MergeRequestSummary::draft)});
}

// What a build keeps in memory of each summary: its number and update time,
// and where its encoded text waits in a scratch file until index.json is
// written, so that memory does not follow the project's size.
struct SummaryRecord {
  std::int64_t iid = 0;
  support::Timestamp updatedAt;
  support::ScratchSpace::Location location;
  std::size_t length = 0;
};

// The summaries of the issue files a run has just written, for each of the
// kind's directories in order, sorted by number, their texts in the run's
// scratch space.
using WrittenSummaries = std::vector<std::vector<SummaryRecord>>;

// Reads every file whose name ends in ".json" in Dest/open, then Dest/closed
// (entries in byte order of name, directories skipped without following
// links, a missing directory taken as empty), and writes index.json: the
// array of summaries, or null when there are none. A listing or write error
// is returned unchanged; a file fails with "reading %s/%s: %w" or
// "parsing %s/%s: %w", and then index.json keeps its old content. Returns
// the records of the summaries written, newest first.
//
// A file named in `written` is not read: it holds what the run wrote, so
// its summary is the one the run made from the same issue. The texts of the
// summaries read are kept in `texts` too.
//
// Each summary whose number `writing.deleted` holds ends with the member
// "deleted": true; the others are as they were, so that a mirror without
// such items keeps its bytes.
struct SummaryWriting {
  const DeletedItems* deleted = nullptr;
  Rewrite rewrite = Rewrite::Always;
};
support::Result<std::vector<SummaryRecord>> buildSummaryIndex(const std::string& dest,
                                                              const Kind& kind,
                                                              support::ScratchSpace& texts,
                                                              const WrittenSummaries& written,
                                                              const SummaryWriting& writing = {});

// As above, with every file read.
support::Result<std::vector<SummaryRecord>> buildSummaryIndex(const std::string& dest,
                                                              const Kind& kind = kIssueKind,
                                                              const SummaryWriting& writing = {});

IssueSummary summarize(const gitlab::Issue& issue, std::string file);
MergeRequestSummary summarize(const gitlab::MergeRequest& mergeRequest, std::string file);

// `summary` as an element of the index.json array: from the line break
// before it to its closing brace, indented as the array's element.
void appendSummaryElement(std::string& out, const IssueSummary& summary);
void appendSummaryElement(std::string& out, const MergeRequestSummary& summary);

namespace detail {
void exchangeSortFrom(std::vector<std::pair<std::int64_t, std::size_t>>& keys);
}  // namespace detail

// Orders by descending iid. Records with equal numbers end in the order that
// this exchange sort gives them: for each position i, for each later
// position j, swap the two when the record at i has the smaller number.
//
// Why the way below gives the exchange sort's order. Each pass of the
// exchange sort rotates the records that are larger than all before them
// (from the pass's start) one step along that chain and puts the largest
// first. Seen only on the records numbered at least d, the chain's members
// among them are exactly the larger-than-all-before records of that
// subsequence (its first record always is one), so every pass acts on the
// subsequence as a pass of the same sort, and passes whose largest record is
// below d leave it alone. Hence the records numbered at least d, the
// smallest shared number, end first and in the order the exchange sort gives
// their subsequence; the records below d have distinct numbers and end after
// them, descending.
template <typename Record>
void sortNewestFirst(std::vector<Record>& records) {
  std::vector<std::int64_t> numbers;
  numbers.reserve(records.size());
  for (const Record& record : records) numbers.push_back(record.iid);
  std::sort(numbers.begin(), numbers.end());
  const auto shared = std::adjacent_find(numbers.begin(), numbers.end());
  const auto descending = [](const Record& a, const Record& b) { return a.iid > b.iid; };
  if (shared == numbers.end()) {
    std::sort(records.begin(), records.end(), descending);
    return;
  }
  const std::int64_t smallestShared = *shared;
  const auto below = std::stable_partition(
      records.begin(), records.end(), [&](const Record& r) { return r.iid >= smallestShared; });
  // The quadratic sort runs on the numbers alone; the records are then
  // placed once in the order found.
  std::vector<std::pair<std::int64_t, std::size_t>> keys;
  for (auto it = records.begin(); it != below; ++it) {
    keys.emplace_back(it->iid, static_cast<std::size_t>(it - records.begin()));
  }
  detail::exchangeSortFrom(keys);
  std::vector<Record> top;
  top.reserve(keys.size());
  for (const auto& key : keys) top.push_back(std::move(records[key.second]));
  std::move(top.begin(), top.end(), records.begin());
  std::sort(below, records.end(), descending);
}

}  // namespace mirror
