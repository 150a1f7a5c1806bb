#pragma once
// Every path under the destination, and nothing else spells one:
//   open/<IID>.json, closed/<IID>.json  an issue: "opened" in open/, any
//                                       other state in closed/
//   .issues-index.json                  the issue index
//   .sync-state.json                    the issues' window
//   index.json                          the summary index
//   deleted.json                        the stored issues the server no
//                                       longer lists (deleted_items.hpp)
//   labels.json, milestones.json        the project's labels and milestones
//   <companion>/<IID>.json              a companion's file of an issue
//   <companion>/.window.json            a companion's own window
//   <companion>/.completed              the items a companion completed in
//                                       a window not yet saved
//                                       (completed_items.hpp)
//   uploads/<secret>/<name>             an attached file, kept once for all
//                                       issues that link it
//   html/index.html, html/index.js      the view's index page and its data
//   html/view.css, html/view.js         the view's stylesheet and script
//   html/labels.css                     the labels' colours
//   html/issues/<IID>.html              the view's page of an issue
//   html/issues/.marked.json            the pages marked as no longer on
//                                       the server (view/gone_marks.hpp)
//   merge_requests/...                  the merge requests' files, laid out
//                                       as the issues' are (kind.hpp), and
//                                       approvals/<IID>.json beside them
//   html/merge_requests.html, .js       the view's list of merge requests
//   html/merge_requests/<IID>.html      the view's page of a merge request
// and the scratch files of a run, which have no name. A restore's own
// state (.restore-state, journal.hpp) and a group run's projects.json
// (group_projects.hpp) are their owners' to spell.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mirror {

inline constexpr std::string_view kOpenSubdirectory = "open";
inline constexpr std::string_view kClosedSubdirectory = "closed";
// The companions' directories, and the words their texts use for what
// they keep.
inline constexpr std::string_view kCommentsName = "comments";
inline constexpr std::string_view kEventsName = "events";
inline constexpr std::string_view kLinksName = "links";
inline constexpr std::string_view kAttachmentsName = "attachments";
inline constexpr std::string_view kApprovalsName = "approvals";
// Attached files, kept once for every issue that links them.
inline constexpr std::string_view kUploadsDirectory = "uploads";

std::string statePath(const std::string& dest);
std::string summaryIndexPath(const std::string& dest);
// <root>/deleted.json, in a kind's root (kindRoot).
std::string deletedPath(const std::string& root);
inline constexpr std::string_view kLabelsFile = "labels.json";
inline constexpr std::string_view kMilestonesFile = "milestones.json";
std::string labelsPath(const std::string& dest);
std::string milestonesPath(const std::string& dest);
// Dest/`name`: the directory of the companion called `name` ("comments").
std::string companionDirectory(const std::string& dest, std::string_view name);
// The window file in a companion's directory.
std::string windowPath(const std::string& companionDirectory);
// The record of the items completed in the window not yet saved, in a
// companion's directory. Not a ".json" name: the history keeps none of it.
std::string completedItemsPath(const std::string& companionDirectory);

// Dest/html: the view.
std::string viewDirectory(const std::string& dest);
// The record of the marked pages in a directory of the view's pages.
std::string markedPagesPath(const std::string& pagesDirectory);
// "%d.html" of `iid`, and the number whose page bears exactly `name`.
std::string issuePageName(std::int64_t iid);
std::optional<std::int64_t> issueNumberOfPageName(std::string_view name);

struct IssueDirectories {
  std::string open;
  std::string closed;
};

// Dest/open and Dest/closed, joined and cleaned.
IssueDirectories issueDirectories(const std::string& dest);

bool isFiledAsOpen(std::string_view state);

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

// `name` (decoded) as one safe path component: each byte below 0x20, DEL and
// "/" becomes "_", the result is cut to 255 bytes where a UTF-8 sequence
// begins, and "", "." and ".." become "file".
std::string safeUploadName(std::string_view name);

// "uploads/<secret>/<safe name>": where an upload is kept, as the record of
// an issue's attachments names it.
std::string uploadFile(std::string_view secret, std::string_view safeName);

// Removes what a writer killed mid-write left in `directory`; once per
// directory that a run writes, before it writes there.
void removeLeftovers(const std::string& directory);

}  // namespace mirror
