#include "mirror/summary_index.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "gitlab/issue_json.hpp"
#include "mirror/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json_writer.hpp"
#include "support/parallel.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;

// The smallest number that two records share, if any.
std::optional<std::int64_t> smallestSharedNumber(const std::vector<IssueSummary>& summaries) {
  std::vector<std::int64_t> numbers;
  numbers.reserve(summaries.size());
  for (const IssueSummary& summary : summaries) numbers.push_back(summary.iid);
  std::sort(numbers.begin(), numbers.end());
  const auto shared = std::adjacent_find(numbers.begin(), numbers.end());
  if (shared == numbers.end()) return std::nullopt;
  return *shared;
}

// The exchange sort itself, quadratic, on the numbers alone; the records are
// then placed once in the order found.
void exchangeSort(std::vector<IssueSummary>& summaries) {
  std::vector<std::pair<std::int64_t, std::size_t>> keys;
  keys.reserve(summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i) keys.emplace_back(summaries[i].iid, i);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i].first < keys[j].first) std::swap(keys[i], keys[j]);
    }
  }
  std::vector<IssueSummary> sorted;
  sorted.reserve(summaries.size());
  for (const auto& key : keys) sorted.push_back(std::move(summaries[key.second]));
  summaries = std::move(sorted);
}

void sortDescending(std::vector<IssueSummary>::iterator begin,
                    std::vector<IssueSummary>::iterator end) {
  std::sort(begin, end, [](const IssueSummary& a, const IssueSummary& b) { return a.iid > b.iid; });
}

bool isIssueFileName(std::string_view name) {
  return name.ends_with(".json");
}

Result<IssueSummary> readSummary(const std::string& directory, std::string_view subdirectory,
                                 const std::string& name, std::string& text) {
  if (Status read = support::readFileInto(support::joinPath(directory, name), text); !read.ok()) {
    return read.error().wrap(messages::readingFile(subdirectory, name));
  }
  auto issue = gitlab::decodeIssue(text);
  if (!issue.ok()) return issue.error().wrap(messages::parsingFile(subdirectory, name));
  std::string file(subdirectory);
  file.append("/").append(name);
  return summarize(std::move(issue).value(), std::move(file));
}

// Appends the summaries of the issue files in Dest/<subdirectory>. The files
// are read and decoded on all cores; the failure reported is the first in
// name order, as reading them one by one would find it.
Status summarizeDirectory(const std::string& dest, std::string_view subdirectory,
                          std::vector<IssueSummary>& summaries) {
  const std::string directory = support::joinPath(dest, subdirectory);
  auto entries = support::listDirectory(directory);
  if (!entries.ok()) return entries.error().isNotFound() ? Status() : Status(entries.error());
  std::vector<std::string> names;
  for (support::DirectoryEntry& entry : entries.value()) {
    if (!entry.isDirectory && isIssueFileName(entry.name)) names.push_back(std::move(entry.name));
  }
  const std::size_t first = summaries.size();
  summaries.resize(first + names.size());
  std::vector<std::optional<support::Error>> failures(names.size());
  support::forEachRange(names.size(), [&](std::size_t begin, std::size_t end) {
    std::string text;  // one buffer for the range
    for (std::size_t i = begin; i < end; ++i) {
      auto summary = readSummary(directory, subdirectory, names[i], text);
      if (summary.ok()) {
        summaries[first + i] = std::move(summary).value();
      } else {
        failures[i] = summary.error();
      }
    }
  });
  for (std::optional<support::Error>& failure : failures) {
    if (failure) return std::move(*failure);
  }
  return {};
}

}  // namespace

IssueSummary summarize(gitlab::Issue&& issue, std::string file) {
  return {issue.iid,
          std::move(issue.title),
          std::move(issue.state),
          std::move(issue.labels),
          std::move(issue.author.username),
          issue.createdAt,
          issue.updatedAt,
          std::move(issue.webURL),
          std::move(file)};
}

// Why this gives the exchange sort's order. Each pass of the exchange sort
// rotates the records that are larger than all before them (from the pass's
// start) one step along that chain and puts the largest first. Seen only on
// the records numbered at least d, the chain's members among them are exactly
// the larger-than-all-before records of that subsequence (its first record
// always is one), so every pass acts on the subsequence as a pass of the same
// sort, and passes whose largest record is below d leave it alone. Hence the
// records numbered at least d, the smallest shared number, end first and in
// the order the exchange sort gives their subsequence; the records below d
// have distinct numbers and end after them, descending.
void sortNewestFirst(std::vector<IssueSummary>& summaries) {
  const std::optional<std::int64_t> shared = smallestSharedNumber(summaries);
  if (!shared) {
    sortDescending(summaries.begin(), summaries.end());
    return;
  }
  const auto below =
      std::stable_partition(summaries.begin(), summaries.end(),
                            [&](const IssueSummary& summary) { return summary.iid >= *shared; });
  std::vector<IssueSummary> top(std::make_move_iterator(summaries.begin()),
                                std::make_move_iterator(below));
  exchangeSort(top);
  std::move(top.begin(), top.end(), summaries.begin());
  sortDescending(below, summaries.end());
}

std::string encodeSummaries(const std::vector<IssueSummary>& summaries) {
  if (summaries.empty()) return "null";
  std::string text;
  text.reserve(summaries.size() * 400);
  support::JsonWriter writer(text);
  writer.beginArray();
  for (const IssueSummary& summary : summaries) support::json::writeValue(writer, summary);
  writer.endArray();
  return text;
}

Result<std::vector<IssueSummary>> buildSummaryIndex(const std::string& dest) {
  std::vector<IssueSummary> summaries;
  for (const std::string_view subdirectory : {"open", "closed"}) {
    if (Status found = summarizeDirectory(dest, subdirectory, summaries); !found.ok()) {
      return found.error();
    }
  }
  sortNewestFirst(summaries);
  if (Status written = support::writeFileAtomically(support::joinPath(dest, kSummaryFileName),
                                                    encodeSummaries(summaries));
      !written.ok()) {
    return written.error();
  }
  return summaries;
}

}  // namespace mirror
