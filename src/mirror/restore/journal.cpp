#include "mirror/restore/journal.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "mirror/restore/messages.hpp"
#include "mirror/store/kind.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"
#include "support/url.hpp"

namespace mirror {
namespace {

// The kind of the item `step` writes: an issue where the line names none.
std::string_view kindOfStep(const RestoreStep& step) {
  return step.kind.empty() ? kIssueKind.singular : std::string_view(step.kind);
}

using support::Error;
using support::Result;
using support::Status;

constexpr std::string_view kJournalFile = ".restore-state";

// `record` on one line: the indented form without its line breaks (a
// string's own are escaped).
template <typename R>
std::string lineOf(const R& record) {
  const std::string text = support::json::encodeRecord(record);
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops each line break with the spaces after it; spaces inside strings stay. open splits the
    // file at line breaks, so a record may hold none but its last.
    if (text[i] != '\n') {
      line.push_back(text[i]);
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return line + "\n";
}

Status writeAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Error::fromErrno(errno, "write", path);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status syncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const support::FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Error::fromErrno(errno, "open", directory);
  if (::fsync(fd.get()) != 0) return Error::fromErrno(errno, "sync", directory);
  return {};
}

// The project's path is not compared, so a renamed project still matches by its id.
bool sameTarget(const RestoreTarget& a, const RestoreTarget& b) {
  return a.projectId == b.projectId &&
         support::lowerAscii(support::withoutUserInfo(a.gitLabURL)) ==
             support::lowerAscii(support::withoutUserInfo(b.gitLabURL));
}

}  // namespace

std::string RestoreJournal::keyOf(const RestoreStep& step, bool withNote) {
  std::string key(kindOfStep(step));
  key.append(" ").append(step.step);
  key.append(" ").append(std::to_string(step.iid));
  key.append(" ").append(std::to_string(step.number));
  if (withNote || step.step != "reply") key.append(" ").append(std::to_string(step.note));
  return key.append(" ").append(step.file).append(" ").append(step.name);
}

void RestoreJournal::keep(const RestoreStep& step) {
  begun_.erase(keyOf(step, true));
  if (step.step == "issue" && kindOfStep(step) == kIssueKind.singular) issues_.insert(step.iid);
  std::string& value = done_[keyOf(step)];
  if (step.step == "reply") {
    const std::int64_t last = value.empty() ? 0 : std::int64_t{std::stoll(value)};
    value = std::to_string(std::max(step.note, last));
  } else {
    value = step.id.empty() ? step.url : step.id;
  }
}

Result<RestoreJournal> RestoreJournal::open(const std::string& dest, const RestoreTarget& target,
                                            bool readOnly) {
  RestoreJournal journal;
  journal.path_ = support::joinPath(dest, kJournalFile);
  journal.readOnly_ = readOnly;
  auto text = support::readFile(journal.path_);
  if (!text.ok() && !text.error().isNotFound()) {
    return text.error().wrap(messages::readingPath(journal.path_));
  }
  const std::string content = text.ok() ? text.value() : std::string();
  std::size_t start = 0;
  bool first = true;
  // Every line ends with its line break once whole; a last line without
  // one was cut by a crash of the machine, and the next write, the one it
  // may have announced, is looked for on the server.
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line = std::string_view(content).substr(start, end - start);
    if (first) {
      auto recorded = support::json::decodeRecord<RestoreTarget>(line);
      if (!recorded.ok()) return recorded.error().wrap(messages::readingPath(journal.path_));
      if (!sameTarget(recorded.value(), target)) {
        return Error(messages::restoreOfAnother(dest, recorded.value().project,
                                                recorded.value().gitLabURL, target.project));
      }
      first = false;
      continue;
    }
    auto step = support::json::decodeRecord<RestoreStep>(line);
    if (!step.ok()) return step.error().wrap(messages::readingPath(journal.path_));
    if (step.value().begun) {
      // Only a reopened step is begun once done.
      if (step.value().step != "reply") journal.done_.erase(keyOf(step.value()));
      journal.begun_.insert(keyOf(step.value(), true));
    } else {
      journal.keep(step.value());
    }
  }
  journal.target_ = target;
  journal.target_.gitLabURL = support::withoutUserInfo(target.gitLabURL);
  journal.kept_ = start;
  journal.hasHeader_ = !first;
  journal.tornLine_ = start < content.size();
  return journal;
}

bool RestoreJournal::done(const RestoreStep& step, RestoreStep* found) const {
  const auto at = done_.find(keyOf(step));
  if (at == done_.end()) return false;
  // A stored "3" means that replies 1 to 3 are done and 4 is not. `found` is not filled for
  // replies.
  if (step.step == "reply") return std::stoll(at->second) >= step.note;
  if (found != nullptr) {
    *found = step;
    // One string is stored per step, its id or else its url, so both fields receive it and the
    // caller reads the one it recorded.
    found->id = found->url = at->second;
  }
  return true;
}

Status RestoreJournal::record(const RestoreStep& step) {
  keep(step);
  return append(step);
}

Status RestoreJournal::begin(const RestoreStep& step) {
  tornLine_ = false;
  return appendBegun(step);
}

Status RestoreJournal::appendBegun(const RestoreStep& step) {
  begun_.insert(keyOf(step, true));
  RestoreStep line = step;
  line.begun = true;
  return append(line);
}

Status RestoreJournal::reopen(const RestoreStep& step) {
  if (!done(step)) return {};
  done_.erase(keyOf(step));
  return appendBegun(step);
}

// The file is made with the first write, so that a refused restore leaves
// none; a torn last line goes first. A new file's name is made durable
// with it.
Status RestoreJournal::openForAppending() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Error::fromErrno(errno, "open", path_);
  fd_ = support::FileDescriptor(fd);
  if (::ftruncate(fd, static_cast<off_t>(kept_)) != 0) {
    return Error::fromErrno(errno, "truncate", path_);
  }
  if (hasHeader_) return {};
  if (Status written = writeAll(fd, lineOf(target_), path_); !written.ok()) return written;
  hasHeader_ = true;
  return syncDirectoryOf(path_);
}

// A begun line is on the disk, with every line before it, before the write
// it announces is sent: a crash of the machine then loses at most the
// lines of writes not sent, or those of writes done, whose begun lines
// remain. A done line waits for the next begun line's flush.
Status RestoreJournal::append(const RestoreStep& step) {
  if (readOnly_) return {};
  if (fd_.get() < 0) {
    if (Status opened = openForAppending(); !opened.ok()) return opened;
  }
  if (Status written = writeAll(fd_.get(), lineOf(step), path_); !written.ok()) return written;
  if (step.begun && ::fdatasync(fd_.get()) != 0) return Error::fromErrno(errno, "sync", path_);
  return {};
}

}  // namespace mirror
