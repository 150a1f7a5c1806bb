#pragma once
// The texts a restore prints and the prefixes it puts before a cause.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirror::messages {

inline std::string readingPath(std::string_view path) {
  return "reading " + std::string(path);
}
inline std::string restoreOfAnother(std::string_view dest, std::string_view project,
                                    std::string_view url, std::string_view target) {
  return std::string(dest) + " holds the restore of another project (" + std::string(project) +
         " at " + std::string(url) + "); remove its .restore-state to restore into " +
         std::string(target);
}
inline std::string holdsNoMirror(std::string_view dest) {
  return std::string(dest) + " holds no mirror to restore (no .sync-state.json)";
}
inline constexpr std::string_view kLookingUpTarget = "looking up the project to restore into";
inline std::string sameProject(std::string_view project, std::string_view url) {
  return std::string(project) + " at " + std::string(url) +
         " is the project this mirror was made from; restore into another project";
}
inline std::string needsOwner(std::string_view project) {
  return "restoring into " + std::string(project) +
         " needs an owner's or an administrator's token (to keep issue numbers and dates)";
}
inline std::string holdsIssues(std::string_view project, std::size_t count) {
  return std::string(project) + " already holds " + std::to_string(count) +
         " issues; restore into a project without issues";
}
inline std::string userNotFound(std::string_view username, std::int64_t iid) {
  return "warning: no user " + std::string(username) + " on the target; issue " +
         std::to_string(iid) + " is restored without this assignee\n";
}
inline std::string restoringIssue(std::int64_t iid) {
  return "restoring issue " + std::to_string(iid);
}
inline std::string creatingLabel(std::string_view name) {
  return "creating label " + std::string(name);
}
inline std::string creatingMilestone(std::string_view title) {
  return "creating milestone " + std::string(title);
}
inline std::string closingMilestone(std::string_view title) {
  return "closing milestone " + std::string(title);
}
inline std::string labelRefused(std::string_view name, std::string_view words) {
  return "warning: the target refuses label " + std::string(name) + ": " + std::string(words) +
         "; its issues are restored without it\n";
}
inline std::string colourNotTaken(std::string_view colour) {
  return "its colour " + std::string(colour) + " is of no form GitLab takes";
}
inline constexpr std::string_view kRestoringLinks = "restoring links";
// Built by appending, as the other progress lines: GCC 12's release build
// takes `"\r" + std::string&&` for an overlapping copy (-Wrestrict).
inline std::string restoredOf(std::string_view verb, std::size_t done, std::size_t all) {
  std::string line = "\r";
  return line.append(verb)
      .append(" ")
      .append(std::to_string(done))
      .append(" of ")
      .append(std::to_string(all))
      .append(" issues...");
}
inline std::string restoredInto(std::string_view verb, std::size_t issues, std::size_t comments,
                                std::size_t files, std::size_t links, std::string_view project) {
  return std::string(verb) + " " + std::to_string(issues) + " issues (" + std::to_string(comments) +
         " comments, " + std::to_string(files) + " files, " + std::to_string(links) +
         " links) into " + std::string(project) + "\n";
}
inline std::string nothingToRestore(std::size_t issues, std::string_view project) {
  return "Nothing to restore: all " + std::to_string(issues) + " issues are already in " +
         std::string(project) + "\n";
}
// What a restore leaves out, for its last line.
struct LeftOut {
  std::size_t systemNotes = 0;
  std::size_t events = 0;
  std::size_t linksToOtherProjects = 0;
  std::size_t linksOutOfMirror = 0;  // to the project's issues the mirror lacks
  std::size_t unavailableFiles = 0;
  std::size_t mergeRequests = 0;
  std::vector<std::string> refusedLabels;
};
// The counts that are not 0 beyond the first two, which are always shown.
inline std::string notRestored(const LeftOut& left) {
  std::string line = "Not restored: " + std::to_string(left.systemNotes) + " system notes, " +
                     std::to_string(left.events) + " events";
  const auto part = [&line](std::size_t count, std::string_view what) {
    if (count > 0) line.append(", ").append(std::to_string(count)).append(" ").append(what);
  };
  part(left.linksToOtherProjects, "links to other projects");
  part(left.linksOutOfMirror, "links to issues not in the mirror");
  part(left.unavailableFiles, "files unavailable in the mirror");
  part(left.mergeRequests, "merge requests (the API cannot give them their numbers)");
  if (!left.refusedLabels.empty()) {
    part(left.refusedLabels.size(), "labels the target refused (");
    for (std::size_t i = 0; i < left.refusedLabels.size(); ++i) {
      line.append(i == 0 ? "" : ", ").append(left.refusedLabels[i]);
    }
    line.append(")");
  }
  return line + "; closing times and closers are the restore's own\n";
}
inline constexpr std::string_view kRestored = "Restored";
inline constexpr std::string_view kWouldRestore = "Would restore";

}  // namespace mirror::messages
