#include "mirror/history/commit_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "mirror/history/git_command.hpp"
#include "mirror/history/pack_writer.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/parallel.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror::history {
namespace {

using support::Result;
using support::Status;

// The index the trees are made from, and the commit it was last brought
// to. The mark is dropped before the index changes and written once main
// has moved: an index a kill left ahead of main is made again from main.
constexpr std::string_view kIndexFile = "issue-mirror-index";
constexpr std::string_view kIndexMarkFile = "issue-mirror-index-of";
constexpr std::string_view kNoCommit = "0000000000000000000000000000000000000000";

// A path as git reads it in a stream or an index line, always quoted: a
// file placed by hand may bear a name with a quote or a line end.
std::string gitQuoted(std::string_view path) {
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

bool carriesContent(const ChangedFile& file) {
  return file.change != Change::Removed;
}

// The next file of [next, end) that carries content, read into
// `content`, its id and the stamp it had when read (taken before the read:
// a file changed between the two shows a new stamp next time, and is read
// again) recorded in `sent`; false once none is left.
Result<bool> nextContent(const std::string& dest, std::vector<ChangedFile>& files,
                         std::size_t& next, std::size_t end, std::string& content,
                         std::vector<TrackedFile>& sent) {
  for (; next < end; ++next) {
    ChangedFile& file = files[next];
    if (!carriesContent(file)) continue;
    const std::string path = support::joinPath(dest, file.path);
    std::optional<FileStamp> stamp = file.stamp;
    if (file.content) {
      content = std::move(*file.content);
      file.content.reset();
    } else {
      stamp = stampOf(path);
      if (Status read = support::readFileInto(path, content); !read.ok()) return read.error();
    }
    sent[next++] = {blobId(content), stamp.value_or(FileStamp{})};
    return true;
  }
  return false;
}

// Sends the content of every added, changed or moved file of
// [begin, end) to fast-import as a blob, and records each one in `sent`.
// A file's content goes as a piece of its own, after its header, so that
// an index of many megabytes is never copied. fast-import tries no deltas
// (--depth=0): between one issue's file and the next they saved 0.5 % of
// the pack and took 40 % of its time.
Status importBlobRange(const std::string& dest, const std::string& gitDir,
                       std::vector<ChangedFile>& files, std::size_t begin, std::size_t end,
                       std::vector<TrackedFile>& sent) {
  std::size_t next = begin;
  bool started = false;
  std::string content;
  const InputPieces pieces = [&](std::string& out) -> Result<bool> {
    if (!started) {
      started = true;
      out = "feature done\n";
      return true;
    }
    if (!content.empty()) {
      out.swap(content);
      content.clear();
      return true;
    }
    auto more = nextContent(dest, files, next, end, content, sent);
    if (!more.ok()) return more.error();
    if (!more.value()) {
      out = "done\n";
      return false;
    }
    out = "blob\ndata " + std::to_string(content.size()) + "\n";
    content.push_back('\n');
    return true;
  };
  return feedGit(gitDir, {"fast-import", "--quiet", "--done", "--depth=0"}, pieces);
}

constexpr std::size_t kLargestHeldContent = std::size_t{4} << 20;

// As importBlobRange, into a pack the tool writes itself: a run of many
// files spends half its time in fast-import's hashing and pipe otherwise.
Status packBlobRange(const std::string& dest, const std::string& gitDir,
                     std::vector<ChangedFile>& files, std::size_t begin, std::size_t end,
                     std::vector<TrackedFile>& sent) {
  auto pack = PackWriter::create(support::joinPath(gitDir, "objects/pack"));
  if (!pack.ok()) return pack.error();
  std::size_t next = begin;
  std::string content;
  for (;;) {
    auto more = nextContent(dest, files, next, end, content, sent);
    if (!more.ok()) return more.error();
    if (!more.value()) break;
    if (Status added = pack.value().addBlob(sent[next - 1].blob, content); !added.ok()) {
      return added;
    }
    // An index of many megabytes is not held while the small files follow.
    if (content.capacity() > kLargestHeldContent) std::string().swap(content);
  }
  return pack.value().finish();
}

// Fewer files than this go to one fast-import; more, to one pack writer a
// core, each making a pack of its own.
constexpr std::size_t kFilesForMoreWriters = 2000;
constexpr std::size_t kMostWriters = 8;

// Sends the contents of `files` as blobs and records each one's id and
// stamp in `table`. Many files go into packs the tool writes, shared out
// among one writer per core (each compresses at some 90 MB/s); a few go to
// one fast-import, whose objects the next packing takes in.
Status writeBlobs(const std::string& dest, const std::string& gitDir,
                  std::vector<ChangedFile>& files, FileTable& table) {
  std::vector<TrackedFile> sent(files.size());
  std::mutex failing;
  Status failed;
  const bool many = files.size() >= kFilesForMoreWriters;
  const auto write = [&](std::size_t begin, std::size_t end) {
    Status written = many ? packBlobRange(dest, gitDir, files, begin, end, sent)
                          : importBlobRange(dest, gitDir, files, begin, end, sent);
    const std::lock_guard lock(failing);
    if (!written.ok() && failed.ok()) failed = std::move(written);
  };
  const std::size_t writers = many ? std::min(support::usableCores(), kMostWriters) : 1;
  const std::size_t share = (files.size() + writers - 1) / writers;
  std::vector<std::thread> others;
  for (std::size_t begin = share; begin < files.size(); begin += share) {
    const std::size_t end = std::min(files.size(), begin + share);
    try {
      others.emplace_back(write, begin, end);
    } catch (const std::system_error&) {
      write(begin, end);  // no thread to be had: this one writes it
    }
  }
  write(0, std::min(files.size(), share));
  for (std::thread& other : others) other.join();
  if (!failed.ok()) return failed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!sent[i].blob.empty()) table[files[i].path] = std::move(sent[i]);
  }
  return {};
}

// The index's lines for `files`: each one's blob, or its removal.
std::string indexLines(const std::vector<ChangedFile>& files, const FileTable& table) {
  std::string lines;
  const auto remove = [&](const std::string& path) {
    lines.append("0 ").append(kNoCommit).append("\t").append(gitQuoted(path)).append("\n");
  };
  for (const ChangedFile& file : files) {
    if (file.change == Change::Moved) remove(file.oldPath);
    if (!carriesContent(file)) {
      remove(file.path);
      continue;
    }
    lines.append("100644 ").append(table.at(file.path).blob).append("\t");
    lines.append(gitQuoted(file.path)).append("\n");
  }
  return lines;
}

std::string trimmed(const Result<std::string>& output) {
  return std::string(support::trimSpace(output.value()));
}

// The root tree of `head` with `files` changed, made through the index.
Result<std::string> writeTree(const std::string& gitDir, const std::optional<std::string>& head,
                              const std::vector<ChangedFile>& files, const FileTable& table) {
  const std::string indexPath = support::joinPath(gitDir, kIndexFile);
  const std::vector<std::string> index{"GIT_INDEX_FILE=" + indexPath};
  const std::string mark = support::joinPath(gitDir, kIndexMarkFile);
  // Only a run that holds the destination's lock changes the index: a lock
  // on it now is one a kill left.
  std::error_code ignored;
  std::filesystem::remove(indexPath + ".lock", ignored);
  auto marked = support::readFile(mark);
  const bool current = head && marked.ok() && support::trimSpace(marked.value()) == *head;
  if (Status dropped = support::removePath(mark); !dropped.ok() && !dropped.error().isNotFound()) {
    return dropped.error();
  }
  if (!current) {
    auto read = runGitWith(gitDir, {"read-tree", head ? *head : "--empty"}, index, {});
    if (!read.ok()) return read.error();
  }
  auto updated = runGitWith(gitDir, {"update-index", "--add", "--index-info"}, index,
                            indexLines(files, table));
  if (!updated.ok()) return updated.error();
  auto tree = runGitWith(gitDir, {"write-tree"}, index, {});
  if (!tree.ok()) return tree.error();
  return trimmed(tree);
}

// "<seconds> <+hhmm>", git's own form of a date.
std::string gitDate(const support::Timestamp& when) {
  const std::int32_t offset = when.offsetSeconds;
  const std::int32_t minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::to_string(when.unixSeconds) + " " + zone;
}

std::vector<std::string> signatures(const Identity& identity, const support::Timestamp& when) {
  std::vector<std::string> variables;
  for (const std::string_view role : {"AUTHOR", "COMMITTER"}) {
    const std::string prefix = "GIT_" + std::string(role) + "_";
    variables.push_back(prefix + "NAME=" + identity.name);
    variables.push_back(prefix + "EMAIL=" + identity.email);
    variables.push_back(prefix + "DATE=" + gitDate(when));
  }
  return variables;
}

}  // namespace

Result<std::optional<FileTable>> committedFilesAmong(const std::string& gitDir,
                                                     const std::string& head,
                                                     const std::set<std::string>& paths) {
  const std::string indexPath = support::joinPath(gitDir, kIndexFile);
  auto marked = support::readFile(support::joinPath(gitDir, kIndexMarkFile));
  if (!marked.ok() || support::trimSpace(marked.value()) != head) {
    return std::optional<FileTable>();
  }
  auto listed =
      runGitWith(gitDir, {"ls-files", "--stage", "-z"}, {"GIT_INDEX_FILE=" + indexPath}, {});
  if (!listed.ok()) return listed.error();
  // "<mode> <blob> <stage>\t<path>\0" for each file.
  FileTable files;
  const std::string& text = listed.value();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view entry(text.data() + start, end - start);
    start = end + 1;
    const std::size_t tab = entry.find('\t');
    const std::size_t space = entry.find(' ');
    if (tab == std::string_view::npos || space == std::string_view::npos) continue;
    std::string path(entry.substr(tab + 1));
    if (!paths.contains(path)) continue;
    const std::string_view rest = entry.substr(space + 1);
    files.emplace(std::move(path), TrackedFile{std::string(rest.substr(0, rest.find(' '))), {}});
  }
  return std::optional<FileTable>(std::move(files));
}

Result<std::string> writeCommit(const std::string& dest, const Repository& repository,
                                const CommitText& text, std::vector<ChangedFile>& files,
                                FileTable& table) {
  const std::string& gitDir = repository.gitDir;
  if (Status blobs = writeBlobs(dest, gitDir, files, table); !blobs.ok()) return blobs.error();
  for (const ChangedFile& file : files) {
    if (file.change == Change::Removed) table.erase(file.path);
    if (file.change == Change::Moved) table.erase(file.oldPath);
  }
  auto tree = writeTree(gitDir, repository.head, files, table);
  if (!tree.ok()) return tree.error();
  std::vector<std::string> arguments{"commit-tree", tree.value(), "-F", "-"};
  if (repository.head) arguments.insert(arguments.end(), {"-p", *repository.head});
  auto commit =
      runGitWith(gitDir, arguments, signatures(repository.identity, text.when), text.message);
  if (!commit.ok()) return commit.error();
  const std::string id = trimmed(commit);
  auto moved = runGit(gitDir, {"update-ref", "refs/heads/main", id,
                               repository.head ? *repository.head : std::string(kNoCommit)});
  if (!moved.ok()) return moved.error();
  if (Status kept =
          support::writeFileAtomically(support::joinPath(gitDir, kIndexMarkFile), id + "\n");
      !kept.ok()) {
    return kept.error();
  }
  return id;
}

}  // namespace mirror::history
