#pragma once
// Every path under the destination, and nothing else spells one:
//   open/<IID>.json, closed/<IID>.json  an issue: "opened" in open/, any
//                                       other state in closed/
//   .issues-index.json                  the issue index
//   .sync-state.json                    the issues' window
//   index.json                          the summary index
//   <companion>/<IID>.json              a companion's file of an issue
//   <companion>/.window.json            a companion's own window
// and the scratch files of a run, which have no name.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mirror {

inline constexpr std::string_view kOpenSubdirectory = "open";
inline constexpr std::string_view kClosedSubdirectory = "closed";

std::string issueIndexPath(const std::string& dest);
std::string statePath(const std::string& dest);
std::string summaryIndexPath(const std::string& dest);
// Dest/`name`: the directory of the companion called `name` ("comments").
std::string companionDirectory(const std::string& dest, std::string_view name);
// The window file in a companion's directory.
std::string windowPath(const std::string& companionDirectory);

struct IssueDirectories {
  std::string open;
  std::string closed;
};

// Dest/open and Dest/closed, joined and cleaned.
IssueDirectories issueDirectories(const std::string& dest);

bool isFiledAsOpen(std::string_view state);

// "open" or "closed", for an issue in `state`.
std::string_view issueSubdirectory(std::string_view state);

// "%d.json" of `iid`.
std::string issueFileName(std::int64_t iid);

// The number whose issue file bears exactly `name`, if any: "12.json" gives
// 12, "012.json" and "+12.json" give none.
std::optional<std::int64_t> issueNumberOfFileName(std::string_view name);

// Whether the summary index reads the file `name` of open/ or closed/: any
// name that ends in ".json", so that a file placed there by hand shows too.
bool isSummarizedFileName(std::string_view name);

// The numbers that have a file named by the rule above in `directory`
// (none where it cannot be listed).
std::set<std::int64_t> numbersWithFiles(const std::string& directory);

// Whether issue `iid` has a file in open/ or closed/ of `dest`.
bool hasIssueFile(const std::string& dest, std::int64_t iid);

// Removes what a writer killed mid-write left in `directory`; once per
// directory that a run writes, before it writes there.
void removeLeftovers(const std::string& directory);

}  // namespace mirror
