#pragma once
// The texts a restore prints and the prefixes it puts before a cause.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
inline std::string notRestored(std::size_t systemNotes, std::size_t events) {
  return "Not restored: " + std::to_string(systemNotes) + " system notes, " +
         std::to_string(events) + " events; closing times and closers are the restore's own\n";
}
inline constexpr std::string_view kRestored = "Restored";
inline constexpr std::string_view kWouldRestore = "Would restore";

}  // namespace mirror::messages
