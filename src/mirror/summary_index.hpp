#pragma once
// The summary index, index.json: one short record per stored issue file,
// rebuilt from the files on disk.
//
// Ordering contract: the highest issue number comes first. Records that
// share a number (a file placed by hand, or an issue left in both open/ and
// closed/) keep the order that the exchange sort below gives them, not a
// stable one, because existing summaries and the scripts that diff them
// were made with that order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/error.hpp"
#include "support/json_record.hpp"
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

inline constexpr std::string_view kSummaryFileName = "index.json";

// Reads every file whose name ends in ".json" in Dest/open, then Dest/closed
// (entries in byte order of name, directories skipped without following
// links, a missing directory taken as empty), and writes index.json: the
// array of summaries, or null when there are none. A listing or write error
// is returned unchanged; a file fails with "reading %s/%s: %w" or
// "parsing %s/%s: %w", and then index.json keeps its old content. Returns
// the summaries written, newest first.
support::Result<std::vector<IssueSummary>> buildSummaryIndex(const std::string& dest);

IssueSummary summarize(gitlab::Issue&& issue, std::string file);

// Orders by descending IID. Records with equal numbers end in the order that
// this exchange sort gives them: for each position i, for each later
// position j, swap the two when the record at i has the smaller number.
void sortNewestFirst(std::vector<IssueSummary>& summaries);

std::string encodeSummaries(const std::vector<IssueSummary>& summaries);

}  // namespace mirror
