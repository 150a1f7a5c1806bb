#pragma once
// The texts of the companion step and its companions, and the warnings of
// every request the mirror makes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gitlab/retry_policy.hpp"
#include "mirror/companions/companion.hpp"
#include "support/console.hpp"

namespace mirror::messages {

// The texts of a companion, `what` being its name ("comments", "events"),
// of the items of `kind`.
inline std::string fetchedOf(std::string_view what, const Kind& kind, std::size_t done,
                             std::size_t all) {
  return "\rFetched " + std::string(what) + " of " + std::to_string(done) + " of " +
         std::to_string(all) + " " + std::string(kind.plural) + "...";
}
// 50000 as "50,000".
inline std::string grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}
// "about 1 h 26 min left", "about 4 min left", "about 40 s left".
inline std::string timeLeft(std::chrono::seconds left) {
  const long long seconds = left.count();
  if (seconds >= 3600) {
    return "about " + std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) +
           " min left";
  }
  if (seconds >= 60) return "about " + std::to_string(seconds / 60) + " min left";
  return "about " + std::to_string(seconds) + " s left";
}
// The progress line on a terminal: "comments 8,120/50,000 · 1,930 req/min
// · about 1 h 26 min left", the estimate left out until there is one; it
// clears what a longer line before it left.
inline std::string progressOf(std::string_view what, std::size_t done, std::size_t all,
                              std::uint64_t perMinute, std::optional<std::chrono::seconds> left) {
  std::string line = "\r" + std::string(what) + " " + grouped(done) + "/" + grouped(all) +
                     " \u00b7 " + grouped(perMinute) + " req/min";
  if (left) line += " \u00b7 " + timeLeft(*left);
  return line + "\x1b[K";
}
inline std::string item(const Kind& kind, std::int64_t iid) {
  return std::string(kind.singular) + " " + std::to_string(iid);
}
inline std::string fetchingOf(std::string_view what, const Kind& kind, std::int64_t iid) {
  return "fetching " + std::string(what) + " of " + item(kind, iid);
}
inline std::string writingOf(std::string_view what, const Kind& kind, std::int64_t iid) {
  return "writing " + std::string(what) + " of " + item(kind, iid);
}
// Where a companion's directory is: "comments", "merge_requests/comments".
inline std::string directoryOf(std::string_view what, const Kind& kind) {
  std::string directory;
  if (!kind.root.empty()) directory.append(kind.root).append("/");
  return directory.append(what);
}
inline std::string creatingDirectoryOf(std::string_view what, const Kind& kind) {
  return "creating " + directoryOf(what, kind) + " directory";
}
inline std::string removingOf(std::string_view what, const Kind& kind) {
  return "removing " + directoryOf(what, kind);
}
inline std::string loadingWindowOf(std::string_view what, const Kind& kind) {
  return "loading " + directoryOf(what, kind) + " window";
}
inline std::string savingWindowOf(std::string_view what, const Kind& kind) {
  return "saving " + directoryOf(what, kind) + " window";
}
inline std::string recordingOf(std::string_view what, const Kind& kind) {
  return "recording the completed " + directoryOf(what, kind);
}
inline constexpr std::string_view kStopped = "stopped";
inline std::string issueGone(const Kind& kind, std::int64_t iid, std::string_view what) {
  return "warning: " + item(kind, iid) + " is no longer on the server; its " + std::string(what) +
         " were not fetched\n";
}
inline std::string syncedOf(std::string_view what, const Kind& kind, std::size_t issues,
                            const CompanionTally& tally) {
  return "Synced " + std::string(what) + " of " + std::to_string(issues) + " " +
         std::string(kind.plural) + " (" + std::to_string(tally.items) + " " + std::string(what) +
         ")\n";
}
inline std::string syncedAttachments(std::string_view /*what*/, const Kind& kind,
                                     std::size_t issues, const CompanionTally& tally) {
  return "Synced attachments of " + std::to_string(issues) + " " + std::string(kind.plural) + " (" +
         std::to_string(tally.items) + " files, " + std::to_string(tally.added) + " new, " +
         std::to_string(tally.unavailable) + " unavailable)\n";
}
inline std::string syncedApprovals(std::string_view what, const Kind& kind, std::size_t items,
                                   const CompanionTally& /*tally*/) {
  return "Synced " + std::string(what) + " of " + std::to_string(items) + " " +
         std::string(kind.plural) + "\n";
}
inline std::string noApprovals(const support::Error& error) {
  return "warning: this instance gives no approvals of merge requests (" + error.message() +
         "); they are recorded as null\n";
}
inline std::string attachmentUnavailable(std::string_view upload, const Kind& kind,
                                         std::int64_t iid, std::string_view reason) {
  return "warning: attachment " + std::string(upload) + " of " + item(kind, iid) +
         " is unavailable: " + std::string(reason) + "\n";
}
inline std::string fetchingAttachment(std::string_view upload, const Kind& kind, std::int64_t iid) {
  return "fetching attachment " + std::string(upload) + " of " + item(kind, iid);
}
inline std::string readingTexts(const Kind& kind, std::int64_t iid) {
  return "reading the texts of " + item(kind, iid);
}
inline constexpr std::string_view kLookingUpProject = "looking up the project";
inline constexpr std::string_view kRedirectedToSignIn = "redirected to a sign-in page";

}  // namespace mirror::messages
