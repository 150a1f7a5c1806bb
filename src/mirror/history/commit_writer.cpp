#include "mirror/history/commit_writer.hpp"

#include <cstdio>

#include "mirror/history/git_command.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror::history {
namespace {

using support::Result;
using support::Status;

// A path as fast-import reads it, always quoted: a file placed by hand may
// bear a name with a quote or a line end.
std::string quoted(std::string_view path) {
  std::string text = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') text.push_back('\\');
    if (c == '\n') {
      text.append("\\n");
      continue;
    }
    text.push_back(c);
  }
  return text.append("\"");
}

// "<name> <<email>> <seconds> <+hhmm>".
std::string signature(const Identity& identity, const support::Timestamp& when) {
  const std::int32_t offset = when.offsetSeconds;
  const std::int32_t minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return identity.name + " <" + identity.email + "> " + std::to_string(when.unixSeconds) + " " +
         zone;
}

std::string dataCommand(std::string_view bytes) {
  return "data " + std::to_string(bytes.size()) + "\n" + std::string(bytes);
}

// The commit's head and every removal; the contents follow, one per piece.
std::string commitHead(const Repository& repository, const CommitText& text,
                       const std::vector<ChangedFile>& files) {
  const std::string who = signature(repository.identity, text.when);
  std::string head = "feature done\ncommit refs/heads/main\nauthor " + who + "\ncommitter " + who +
                     "\n" + dataCommand(text.message) + "\n";
  if (repository.head) head.append("from ").append(*repository.head).append("\n");
  for (const ChangedFile& file : files) {
    if (file.change == Change::Removed) head.append("D ").append(quoted(file.path)).append("\n");
    if (file.change == Change::Moved) head.append("D ").append(quoted(file.oldPath)).append("\n");
  }
  return head;
}

// The piece that sends `file`'s content, whose id and stamp `table` learns.
Result<std::string> contentPiece(const std::string& dest, const ChangedFile& file, FileTable& table,
                                 std::string& content) {
  const std::string path = support::joinPath(dest, file.path);
  // Taken before the read: a file changed between the two shows a new
  // stamp next time, and is read again.
  const auto stamp = stampOf(path);
  if (Status read = support::readFileInto(path, content); !read.ok()) return read.error();
  table[file.path] = {blobId(content), stamp.value_or(FileStamp{})};
  return "M 100644 inline " + quoted(file.path) + "\n" + dataCommand(content) + "\n";
}

}  // namespace

Status writeCommit(const std::string& dest, const Repository& repository, const CommitText& text,
                   const std::vector<ChangedFile>& files, FileTable& table) {
  std::size_t next = 0;
  bool started = false;
  std::string content;
  const InputPieces pieces = [&](std::string& out) -> Result<bool> {
    if (!started) {
      started = true;
      out = commitHead(repository, text, files);
      return true;
    }
    for (; next < files.size(); ++next) {
      const ChangedFile& file = files[next];
      if (file.change == Change::Removed) {
        table.erase(file.path);
        continue;
      }
      if (file.change == Change::Moved) table.erase(file.oldPath);
      auto piece = contentPiece(dest, file, table, content);
      ++next;
      if (!piece.ok()) return piece.error();
      out = std::move(piece).value();
      return true;
    }
    out = "done\n";
    return false;
  };
  return feedGit(repository.gitDir, {"fast-import", "--quiet", "--done"}, pieces);
}

}  // namespace mirror::history
