#pragma once
// The summary index, index.json: one short record per stored issue file,
// highest issue number first, rebuilt from the files on disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct IssueSummary {
  std::int64_t IID = 0;
  std::string Title;
  std::string State;
  std::optional<std::vector<std::string>> Labels;  // null stays null, [] stays []
  std::string Author;                              // the author's username
  support::Timestamp CreatedAt;
  support::Timestamp UpdatedAt;
  std::string WebURL;
  std::string File;  // "open/12.json" or "closed/12.json", as found
};

inline constexpr std::string_view kSummaryFileName = "index.json";

// Reads every file whose name ends in ".json" in Dest/open, then Dest/closed
// (entries in byte order of name, directories skipped without following
// links, a missing directory taken as empty), and writes index.json: the
// array of summaries, or null when there are none. A listing or write error
// is returned unchanged; a file fails with "reading %s/%s: %w" or
// "parsing %s/%s: %w", and then index.json keeps its old content.
support::Status buildSummaryIndex(const std::string& dest);

IssueSummary summarize(gitlab::Issue&& issue, std::string file);

// Orders by descending IID. Records with equal numbers end in the order that
// this exchange sort gives them: for each position i, for each later
// position j, swap the two when the record at i has the smaller number.
void sortNewestFirst(std::vector<IssueSummary>& summaries);

std::string encodeSummaries(const std::vector<IssueSummary>& summaries);

}  // namespace mirror
