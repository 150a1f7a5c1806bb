#pragma once
// The texts of the history: its commits' messages, its errors and the
// prefixes it puts before a cause.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirror::history::messages {

inline constexpr std::string_view kRecordingHistory = "recording history";
inline constexpr std::string_view kCheckingHistory = "checking history";
inline constexpr std::string_view kCreatingHistory = "creating history";
inline constexpr std::string_view kListingKeptFiles = "listing kept files";
inline constexpr std::string_view kReadingHistory = "reading history";
inline constexpr std::string_view kSavingStamps = "saving file stamps";
inline constexpr std::string_view kReadingDeletedRecord = "reading the record of deleted items";

inline std::string notOurHistory(std::string_view path) {
  return std::string(path) +
         " is there and is not a history made by issue-mirror; move it away to keep a history "
         "here";
}
// "git fast-import failed: fatal: ...".
inline std::string gitFailed(std::string_view command, std::string_view standardError) {
  std::string text = "git " + std::string(command) + " failed";
  if (!standardError.empty()) text.append(": ").append(standardError);
  return text;
}
inline std::string unreadableTreeLine(std::string_view line) {
  return "unexpected line in git ls-tree: " + std::string(line);
}

// The commit's author and committer where the history's own configuration
// names none.
inline constexpr std::string_view kDefaultName = "issue-mirror";
inline constexpr std::string_view kDefaultEmail = "issue-mirror@localhost";

// One line per item the commit changed: "issue 5: updated", "merge request
// 3: moved to merged".
inline constexpr std::string_view kNewItem = "new";
inline constexpr std::string_view kUpdatedItem = "updated";
inline constexpr std::string_view kRemovedItem = "removed";
// An item newly in its kind's deleted.json, and one that left it.
inline constexpr std::string_view kNoLongerOnServer = "no longer on the server";
inline constexpr std::string_view kListedAgain = "listed again";
inline std::string movedItem(std::string_view directory) {
  return "moved to " + std::string(directory);
}
inline std::string itemLine(std::string_view kind, std::int64_t iid, std::string_view what) {
  return std::string(kind) + " " + std::to_string(iid) + ": " + std::string(what);
}
// After the first lines of items, the count of the others.
inline constexpr std::size_t kMostItemLines = 1000;
inline std::string moreItems(std::size_t count) {
  return "and " + std::to_string(count) + " more";
}

}  // namespace mirror::history::messages
