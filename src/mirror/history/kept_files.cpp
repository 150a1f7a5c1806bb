#include "mirror/history/kept_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "mirror/store/catalogue.hpp"
#include "mirror/store/layout.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror::history {
namespace {

std::int64_t nanosOf(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

support::Status listDirectoryInto(const std::string& dest, const KeptPlace& place,
                                  std::vector<KeptFile>& files) {
  const std::string& directory = place.path;
  auto entries = support::listDirectory(support::joinPath(dest, directory));
  if (!entries.ok()) {
    if (entries.error().isNotFound()) return {};
    return entries.error();
  }
  for (const support::DirectoryEntry& entry : entries.value()) {
    if (!entry.isRegularFile || !isKeptFileName(place, entry.name)) continue;
    std::string path = support::joinPath(directory, entry.name);
    // Gone between the listing and the stamp: not on the disk any more.
    if (auto stamp = stampOf(support::joinPath(dest, path))) files.push_back({path, *stamp});
  }
  return {};
}

FileStamp stampOfStatus(const struct stat& status) {
  return FileStamp{.size = static_cast<std::int64_t>(status.st_size),
                   .modifiedNanos = nanosOf(status.st_mtim),
                   .changedNanos = nanosOf(status.st_ctim),
                   .inode = static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

namespace {

bool readField(std::string_view text, std::size_t& at, auto& number) {
  const auto [end, failed] = std::from_chars(text.data() + at, text.data() + text.size(), number);
  if (failed != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  at = static_cast<std::size_t>(end - text.data()) + 1;
  return true;
}

}  // namespace

void appendStamp(std::string& text, const FileStamp& stamp) {
  for (const std::int64_t number : {stamp.size, stamp.modifiedNanos, stamp.changedNanos}) {
    text.append(std::to_string(number)).push_back(' ');
  }
  text.append(std::to_string(stamp.inode)).push_back(' ');
}

bool readStamp(std::string_view text, std::size_t& at, FileStamp& stamp) {
  return readField(text, at, stamp.size) && readField(text, at, stamp.modifiedNanos) &&
         readField(text, at, stamp.changedNanos) && readField(text, at, stamp.inode);
}

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return stampOfStatus(status);
}

std::optional<FileStamp> entryStampOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return std::nullopt;
  return stampOfStatus(status);
}

support::Result<std::vector<KeptFile>> listKeptFiles(const std::string& dest) {
  std::vector<KeptFile> files;
  for (const KeptPlace& place : keptPlaces()) {
    if (!isKeptDirectory(place)) {
      if (auto stamp = stampOf(support::joinPath(dest, place.path))) {
        files.push_back({place.path, *stamp});
      }
      continue;
    }
    if (support::Status listed = listDirectoryInto(dest, place, files); !listed.ok()) {
      return listed.error();
    }
  }
  std::sort(files.begin(), files.end(),
            [](const KeptFile& a, const KeptFile& b) { return a.path < b.path; });
  return files;
}

std::optional<ItemOfFile> itemOfFile(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view directory = path.substr(0, slash);
  const auto iid = issueNumberOfFileName(path.substr(slash + 1));
  if (!iid) return std::nullopt;
  for (const KeptPlace& place : keptPlaces()) {
    if (isKeptDirectory(place) && place.path == directory) {
      return ItemOfFile{place.kind, *iid, place.role == KeptRole::ItemFiles, place.state};
    }
  }
  return std::nullopt;
}

const Kind* kindOfDeletedRecord(std::string_view path) {
  for (const KeptPlace& place : keptPlaces()) {
    if (place.role == KeptRole::DeletedRecord && place.path == path) return place.kind;
  }
  return nullptr;
}

}  // namespace mirror::history
