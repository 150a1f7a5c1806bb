#include "mirror/history/clean_mark.hpp"

#include <time.h>

#include <algorithm>

#include "mirror/history/repository.hpp"
#include "mirror/store/catalogue.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror::history {
namespace {

using support::Result;
using support::Status;

constexpr std::string_view kMarkFile = "issue-mirror-clean";
constexpr std::string_view kMarkHeader = "issue-mirror clean ";

std::string markPath(const std::string& gitDir) {
  return support::joinPath(gitDir, kMarkFile);
}

// "<size> <modified> <changed> <inode> <path>", size -1 where nothing was
// there.
bool parseLine(std::string_view line, CleanMark& mark) {
  std::size_t at = 0;
  FileStamp stamp;
  if (!readStamp(line, at, stamp)) return false;
  mark.stamps[std::string(line.substr(at))] =
      stamp.size < 0 ? std::nullopt : std::optional<FileStamp>(stamp);
  return true;
}

std::optional<CleanMark> parseMark(std::string_view text) {
  if (!text.starts_with(kMarkHeader)) return std::nullopt;
  CleanMark mark;
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  mark.commit = std::string(text.substr(kMarkHeader.size(), end - kMarkHeader.size()));
  for (std::size_t at = end + 1; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string_view::npos || !parseLine(text.substr(at, end - at), mark)) {
      return std::nullopt;
    }
  }
  return mark;
}

// Whether no kept directory of `dest` has changed since `mark` was left.
bool directoriesUnchanged(const std::string& dest, const CleanMark& mark) {
  for (const KeptPlace& place : keptPlaces()) {
    if (!isKeptDirectory(place)) continue;
    const auto known = mark.stamps.find(place.path);
    if (known == mark.stamps.end() ||
        known->second != entryStampOf(support::joinPath(dest, place.path))) {
      return false;
    }
  }
  return true;
}

std::int64_t coarseNowNanos() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Waits for the file system's clock, which moves a tick at a time, to pass
// `latest`: a place changed after the mark is left then bears a later
// stamp than the mark's, even in the tick the mark was taken. A tick is a
// few milliseconds. A stamp ahead of the clock by more (set by hand) is
// not waited for: whatever changes that place next stamps it with the
// clock's time, before its own.
void waitForClockPast(std::int64_t latest) {
  constexpr std::int64_t kMostTickNanos = 100'000'000;
  if (latest > coarseNowNanos() + kMostTickNanos) return;
  while (coarseNowNanos() <= latest) {
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

std::map<std::string, std::optional<FileStamp>> keptPlaceStamps(const std::string& dest) {
  std::map<std::string, std::optional<FileStamp>> stamps;
  for (const KeptPlace& place : keptPlaces()) {
    stamps[place.path] = entryStampOf(support::joinPath(dest, place.path));
  }
  return stamps;
}

Result<std::optional<CleanMark>> takeCleanMark(const std::string& dest) {
  const std::string path = markPath(historyDirectory(dest));
  auto text = support::readFile(path);
  if (!text.ok()) {
    if (text.error().isNotFound()) return std::optional<CleanMark>();
    return text.error();
  }
  if (Status taken = support::removePath(path); !taken.ok()) return taken.error();
  std::optional<CleanMark> mark = parseMark(text.value());
  if (!mark || !directoriesUnchanged(dest, *mark)) return std::optional<CleanMark>();
  auto head = headOf(historyDirectory(dest));
  if (!head.ok()) return head.error();
  if (head.value() != mark->commit) return std::optional<CleanMark>();
  return mark;
}

Status leaveCleanMark(const std::string& dest, const std::string& gitDir,
                      const std::string& commit) {
  std::string text = std::string(kMarkHeader) + commit + "\n";
  const auto stamps = keptPlaceStamps(dest);
  std::int64_t latest = 0;
  for (const auto& [path, stamp] : stamps) {
    if (stamp) latest = std::max({latest, stamp->modifiedNanos, stamp->changedNanos});
  }
  waitForClockPast(latest);
  for (const auto& [path, stamp] : stamps) {
    appendStamp(text, stamp.value_or(FileStamp{}));
    text.append(path).push_back('\n');
  }
  return support::writeFileAtomically(markPath(gitDir), text);
}

}  // namespace mirror::history
