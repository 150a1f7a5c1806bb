#include "mirror/store/completed_items.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "mirror/store/layout.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;
using support::Status;

std::string_view formLine(Form form) {
  return form == Form::Whole ? "whole\n" : "trimmed\n";
}

// The next number of `line`, after one space where it is not the first.
bool readNumber(std::string_view& line, std::int64_t& number, bool first) {
  if (!first) {
    if (line.empty() || line.front() != ' ') return false;
    line.remove_prefix(1);
  }
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
  if (error != std::errc() || end == line.data()) return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  return true;
}

// The item of one whole line, none where it does not read.
std::optional<CompletedItem> itemOfLine(std::string_view line) {
  CompletedItem item;
  const bool read = readNumber(line, item.iid, true) && readNumber(line, item.updatedAt, false) &&
                    readNumber(line, item.fetchedAt, false) && line.empty();
  return read ? std::optional(item) : std::nullopt;
}

// The items of `text` after its first line, up to its last whole line;
// returns how many bytes of it are whole lines.
std::size_t readLines(std::string_view text, CompletedItems& completed) {
  std::size_t whole = text.find('\n') + 1;
  while (whole < text.size()) {
    const std::size_t end = text.find('\n', whole);
    if (end == std::string_view::npos) break;
    if (auto item = itemOfLine(text.substr(whole, end - whole))) completed[item->iid] = *item;
    whole = end + 1;
  }
  return whole;
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error::fromErrno(errno, "write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

bool isStillComplete(const CompletedItem& completed, std::int64_t updatedAt,
                     std::int64_t marginSeconds) {
  return completed.updatedAt == updatedAt && updatedAt <= completed.fetchedAt - marginSeconds;
}

Result<CompletedItemsWriter> CompletedItemsWriter::open(const std::string& directory, Form form,
                                                        CompletedItems& completed) {
  const std::string path = completedItemsPath(directory);
  completed.clear();
  std::string text;
  if (Status read = support::readFileInto(path, text); !read.ok() && !read.error().isNotFound()) {
    return read.error();
  }
  // Another form's files, or a record whose first line a kill cut: begin again.
  const std::size_t kept = text.starts_with(formLine(form)) ? readLines(text, completed) : 0;
  support::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Error::fromErrno(errno, "open", path);
  if (::ftruncate(fd.get(), static_cast<off_t>(kept)) != 0) {
    return Error::fromErrno(errno, "truncate", path);
  }
  if (::lseek(fd.get(), static_cast<off_t>(kept), SEEK_SET) < 0) {
    return Error::fromErrno(errno, "seek", path);
  }
  if (kept == 0) {
    if (Status written = writeAll(fd.get(), formLine(form), path); !written.ok()) {
      return written.error();
    }
  }
  return CompletedItemsWriter(directory, std::move(fd));
}

Status CompletedItemsWriter::add(const CompletedItem& item) {
  held_.push_back(item);
  return held_.size() < kBatch ? Status() : flush();
}

Status CompletedItemsWriter::flush() {
  if (held_.empty()) return {};
  if (Status flushed = support::flushFileSystem(directory_); !flushed.ok()) return flushed;
  std::string lines;
  for (const CompletedItem& item : held_) {
    lines.append(std::to_string(item.iid))
        .append(" ")
        .append(std::to_string(item.updatedAt))
        .append(" ")
        .append(std::to_string(item.fetchedAt))
        .append("\n");
  }
  held_.clear();
  const std::string path = completedItemsPath(directory_);
  if (Status written = writeAll(fd_.get(), lines, path); !written.ok()) return written;
  if (::fdatasync(fd_.get()) != 0) return Error::fromErrno(errno, "sync", path);
  return {};
}

Status removeCompletedItems(const std::string& directory) {
  Status removed = support::removePath(completedItemsPath(directory));
  if (!removed.ok() && removed.error().isNotFound()) return {};
  return removed;
}

}  // namespace mirror
