/*
 * Builds the wording a run shows, as constants and small functions that do nothing but join their
 * arguments; warnOfRetry and warnOfHold also print. The shape of a text tells its use. One that
 * ends in a line break is printed as it is, one that starts with a carriage return is a progress
 * line to be overwritten, and one with neither is a phrase for an error, such as the prefix before
 * a cause. Nothing is kept between calls, and no argument is checked or escaped.
 */
#pragma once
// The texts the sync run prints and the prefixes it puts before a cause.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "gitlab/retry_policy.hpp"
#include "mirror/companion.hpp"
#include "support/console.hpp"

namespace mirror::messages {

// These name a step and carry neither colon nor line break, because the cause follows them, as in
// "saving index: No space left on device".
inline constexpr std::string_view kCreatingDest = "creating dest directory";
inline constexpr std::string_view kLoadingState = "loading state";
inline constexpr std::string_view kFetchingIssues = "fetching issues";
inline constexpr std::string_view kLoadingIndex = "loading index";
inline constexpr std::string_view kCreatingOpen = "creating open directory";
inline constexpr std::string_view kCreatingClosed = "creating closed directory";
inline constexpr std::string_view kSavingIndex = "saving index";
inline constexpr std::string_view kBuildingSummary = "building summary index";
inline constexpr std::string_view kSavingState = "saving state";

inline constexpr std::string_view kLockingDest = "locking dest directory";
// The view is copied into a std::string because + does not join a string_view to a literal; the
// first copy makes the rest of the chain work. The functions below copy their views for the same
// reason.
inline std::string inUse(std::string_view dest) {
  return std::string(dest) + " is in use by another run of issue-mirror";
}
// The URLs are shown without their "user:password@" part.
inline std::string mirrorOfAnotherProject(std::string_view dest, std::string_view stateProject,
                                          std::string_view stateURL, std::string_view project,
                                          std::string_view url) {
  // Both URLs go in exactly as passed, so the caller must already have taken the user part out.
  // The recorded project comes first and the requested one second; the compiler would not notice a
  // swap, since all five parameters have one type.
  return std::string(dest) + " holds a mirror of " + std::string(stateProject) + " at " +
         std::string(stateURL) + ", not " + std::string(project) + " at " + std::string(url) +
         "; mirror this project into another destination";
}

// Fetched issues wait in scratch files until every page is in: a full or
// read-only disk fails there, not in encoding.
inline std::string keepingIssue(std::int64_t iid) {
  return "keeping issue " + std::to_string(iid);
}
inline std::string removingMovedIssue(std::int64_t iid) {
  return "removing moved issue " + std::to_string(iid);
}
inline std::string writingIssue(std::int64_t iid) {
  return "writing issue " + std::to_string(iid);
}
// The parts are joined with one slash and not cleaned: "open" and "12.json" give "reading
// open/12.json", and a dir that ends in a slash would show two.
inline std::string readingFile(std::string_view dir, std::string_view name) {
  return "reading " + std::string(dir) + "/" + std::string(name);
}
inline std::string parsingFile(std::string_view dir, std::string_view name) {
  return "parsing " + std::string(dir) + "/" + std::string(name);
}

// A member of .issues-index.json that names no issue.
inline std::string notAnIssueNumber(std::string_view key) {
  // The key is put between the quotes unescaped, so a key of abc reads: cannot read member name
  // "abc".
  return "json: cannot read member name \"" + std::string(key) +
         "\": expected a decimal issue number";
}

// The progress line, overwritten after each page; the line break ends it
// once the fetch has succeeded.
inline std::string fetchedIssues(std::size_t fetched) {
  // The carriage return goes back to the start of the line without erasing it, so a new text must
  // be no shorter than the one it covers. That holds as long as the count does not drop during a
  // fetch.
  return "\rFetched " + std::to_string(fetched) + " issues...";
}
inline constexpr std::string_view kFetchDone = "\n";
inline constexpr std::string_view kRenderingView = "rendering the view";
inline std::string rebuiltIndex(std::size_t issues) {
  std::string line = "Rebuilt index.json from ";
  return line.append(std::to_string(issues)).append(" issue files\n");
}
// The finished pages come first, then the total: 3 and 40 give "Rendered 3 of 40 pages...". There
// is no line break, so the line must be ended before ordinary output follows.
inline std::string renderedOf(std::size_t done, std::size_t all) {
  std::string line = "\rRendered ";
  return line.append(std::to_string(done))
      .append(" of ")
      .append(std::to_string(all))
      .append(" pages...");
}
inline std::string renderedInto(std::size_t pages, std::string_view directory) {
  std::string line = "Rendered ";
  return line.append(std::to_string(pages)).append(" pages into ").append(directory).append("\n");
}
// The texts of a companion, `what` being its name ("comments", "events").
inline std::string fetchedOf(std::string_view what, std::size_t done, std::size_t all) {
  // For "comments", 5 and 20 this reads "Fetched comments of 5 of 20 issues...".
  return "\rFetched " + std::string(what) + " of " + std::to_string(done) + " of " +
         std::to_string(all) + " issues...";
}
inline std::string fetchingOf(std::string_view what, std::int64_t iid) {
  return "fetching " + std::string(what) + " of issue " + std::to_string(iid);
}
inline std::string writingOf(std::string_view what, std::int64_t iid) {
  return "writing " + std::string(what) + " of issue " + std::to_string(iid);
}
inline std::string creatingDirectoryOf(std::string_view what) {
  return "creating " + std::string(what) + " directory";
}
inline std::string removingOf(std::string_view what) {
  return "removing " + std::string(what);
}
inline std::string loadingWindowOf(std::string_view what) {
  return "loading " + std::string(what) + " window";
}
inline std::string savingWindowOf(std::string_view what) {
  return "saving " + std::string(what) + " window";
}
// The sentence says "were", so `what` must be a plural such as "comments".
inline std::string issueGone(std::int64_t iid, std::string_view what) {
  return "warning: issue " + std::to_string(iid) + " is no longer on the server; its " +
         std::string(what) + " were not fetched\n";
}
// `what` serves twice, as the thing synced and as the unit of tally.items: "Synced comments of 3
// issues (41 comments)". The tally's other counts are shown only by syncedAttachments.
inline std::string syncedOf(std::string_view what, std::size_t issues,
                            const CompanionTally& tally) {
  return "Synced " + std::string(what) + " of " + std::to_string(issues) + " issues (" +
         std::to_string(tally.items) + " " + std::string(what) + ")\n";
}
// Has the same parameters as syncedOf, with the name unused, so that either function fits where a
// summary is called through one function type.
inline std::string syncedAttachments(std::string_view /*what*/, std::size_t issues,
                                     const CompanionTally& tally) {
  return "Synced attachments of " + std::to_string(issues) + " issues (" +
         std::to_string(tally.items) + " files, " + std::to_string(tally.added) + " new, " +
         std::to_string(tally.unavailable) + " unavailable)\n";
}
// Holds its own reason and line break, so it is printed as it is; fetchingAttachment stays open
// for a cause to follow.
inline std::string attachmentUnavailable(std::string_view upload, std::int64_t iid,
                                         std::string_view reason) {
  return "warning: attachment " + std::string(upload) + " of issue " + std::to_string(iid) +
         " is unavailable: " + std::string(reason) + "\n";
}
inline std::string fetchingAttachment(std::string_view upload, std::int64_t iid) {
  return "fetching attachment " + std::string(upload) + " of issue " + std::to_string(iid);
}
inline std::string readingIssueTexts(std::int64_t iid) {
  return "reading the texts of issue " + std::to_string(iid);
}
// -labels: "fetching labels", "fetching milestones".
inline std::string fetchingList(std::string_view resource) {
  return "fetching " + std::string(resource);
}
inline std::string writingPath(std::string_view path) {
  return "writing " + std::string(path);
}
inline std::string syncedVocabulary(std::size_t labels, std::size_t milestones) {
  return "Synced " + std::to_string(labels) + " labels and " + std::to_string(milestones) +
         " milestones\n";
}
inline constexpr std::string_view kLookingUpProject = "looking up the project";
inline constexpr std::string_view kRedirectedToSignIn = "redirected to a sign-in page";

// A wait shown in whole seconds, rounded.
inline std::string retrying(std::string_view request, std::string_view failure,
                            std::chrono::milliseconds wait, int attempt, int retries) {
  // Adding 500 before the integer division rounds to the nearest second: 1499 ms gives 1, 1500
  // gives 2, and anything under 500 shows as "0s". A wait of 2300 ms on attempt 2 of 5 ends in
  // "retrying in 2s (2 of 5)".
  return "warning: " + std::string(request) + ": " + std::string(failure) + "; retrying in " +
         std::to_string((wait.count() + 500) / 1000) + "s (" + std::to_string(attempt) + " of " +
         std::to_string(retries) + ")\n";
}

// Prints the warning of a retry, ending an unfinished progress line first.
inline void warnOfRetry(const gitlab::RetryNotice& notice) {
  support::printWarning(
      retrying(notice.request, notice.failure, notice.wait, notice.attempt, notice.retries));
}

// Rounds as retrying does: a hold of 59600 ms gives 60100 / 1000, so "waiting 60s".
inline std::string rateLimitReached(std::chrono::milliseconds hold) {
  return "warning: rate limit reached; waiting " + std::to_string((hold.count() + 500) / 1000) +
         "s\n";
}
// Goes through printWarning like warnOfRetry, so that a hold in the middle of a fetch is not glued
// to the progress line.
inline void warnOfHold(std::chrono::milliseconds hold) {
  support::printWarning(rateLimitReached(hold));
}

// A group run's texts.
inline std::string listingGroup(std::string_view group) {
  return "listing projects of group " + std::string(group);
}
inline constexpr std::string_view kLoadingGroupProjects = "loading projects.json";
inline constexpr std::string_view kSavingGroupProjects = "saving projects.json";
// The number is shown as given, so the caller counts from 1: the first of four projects ends in
// "(1 of 4)".
inline std::string projectHeader(std::string_view path, std::size_t number, std::size_t all) {
  return "== " + std::string(path) + " (" + std::to_string(number) + " of " + std::to_string(all) +
         ")\n";
}
inline std::string syncedProjects(std::size_t synced, std::size_t failed) {
  return "Synced " + std::to_string(synced) + " projects (" + std::to_string(failed) + " failed)\n";
}
// Joins the cause itself and ends the line, so the result is for printing, not for wrapping once
// more.
inline std::string projectFailed(std::string_view path, std::string_view cause) {
  return "error: " + std::string(path) + ": " + std::string(cause) + "\n";
}
inline std::string passedOverProjects(std::size_t count) {
  return "Passed over " + std::to_string(count) + " projects never mirrored\n";
}
inline std::string mirrorOfAnotherGroup(std::string_view dest, std::string_view recorded,
                                        std::string_view group) {
  return std::string(dest) + " holds a mirror of group " + std::string(recorded) + ", not " +
         std::string(group);
}
// The recorded group appears twice, the second time inside the command the user is told to run, so
// it must be spelled the way -group accepts it.
inline std::string mirrorOfAGroup(std::string_view dest, std::string_view recorded) {
  return std::string(dest) + " holds the mirror of group " + std::string(recorded) +
         ", not of one project; rebuild it with -group " + std::string(recorded) + " -offline";
}
inline std::string unsafeProjectPath(std::string_view path) {
  return "the project path " + std::string(path) + " is not a safe directory name";
}
inline std::string movingProject(std::string_view from, std::string_view to) {
  return "moving " + std::string(from) + " to " + std::string(to);
}
// Worded as a cause, not a prefix: it reads on after movingProject, as in "moving a to b: the new
// directory is already there".
inline constexpr std::string_view kMoveTargetExists = "the new directory is already there";

inline constexpr std::string_view kFullSync = "Full sync\n";
inline std::string incrementalSync(std::string_view since) {
  return "Incremental sync from " + std::string(since) + "\n";
}
// Five counts of one type follow each other, and only their order at the call keeps them apart:
// 12, 3, 8, 1 and 240 give "Synced 12 issues (3 new, 8 updated, 1 moved), 240 total".
inline std::string synced(std::size_t fetched, std::size_t added, std::size_t updated,
                          std::size_t moved, std::size_t total) {
  return "Synced " + std::to_string(fetched) + " issues (" + std::to_string(added) + " new, " +
         std::to_string(updated) + " updated, " + std::to_string(moved) + " moved), " +
         std::to_string(total) + " total\n";
}

}  // namespace mirror::messages
