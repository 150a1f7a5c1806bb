#include "mirror/history/kept_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "mirror/store/catalogue.hpp"
#include "mirror/store/layout.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror::history {
namespace {

constexpr std::string_view kKeptSuffix = ".json";
// The root the store's places are asked for, so that they come relative.
const std::string kHere = ".";

const std::array<const Kind*, 2> kKinds{&kIssueKind, &kMergeRequestKind};

// A directory whose ".json" files are kept (but its window), and whose
// they are.
struct KeptDirectory {
  std::string path;
  const Kind* kind;
  bool ofStates;               // the item files, else a companion's
  std::string_view directory;  // the state directory's name
};

std::vector<KeptDirectory> keptDirectories() {
  std::vector<KeptDirectory> directories;
  for (const Kind* kind : kKinds) {
    const std::vector<std::string> states = kindDirectories(kHere, *kind);
    for (std::size_t d = 0; d < states.size(); ++d) {
      directories.push_back({states[d], kind, true, kind->directories[d].name});
    }
    // Every companion the catalogue names for the kind, so that a new one
    // is kept without a word here.
    for (const CatalogueEntry& entry : Catalogue::of(*kind).entries()) {
      if (entry.inStateDirectory) continue;
      directories.push_back(
          {companionDirectory(kindRoot(kHere, *kind), entry.name), kind, false, {}});
    }
  }
  return directories;
}

const std::vector<KeptDirectory>& theKeptDirectories() {
  static const std::vector<KeptDirectory> directories = keptDirectories();
  return directories;
}

std::vector<std::string> keptSingleFiles() {
  std::vector<std::string> files{labelsPath(kHere), milestonesPath(kHere)};
  for (const Kind* kind : kKinds) {
    files.push_back(itemIndexPath(kHere, *kind));
    files.push_back(summaryIndexPath(kindRoot(kHere, *kind)));
    files.push_back(deletedPath(kindRoot(kHere, *kind)));
  }
  return files;
}

bool isKeptName(std::string_view directory, std::string_view name) {
  return name.ends_with(kKeptSuffix) &&
         support::joinPath(directory, name) != windowPath(std::string(directory));
}

std::int64_t nanosOf(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

support::Status listDirectoryInto(const std::string& dest, const std::string& directory,
                                  std::vector<KeptFile>& files) {
  auto entries = support::listDirectory(support::joinPath(dest, directory));
  if (!entries.ok()) {
    if (entries.error().isNotFound()) return {};
    return entries.error();
  }
  for (const support::DirectoryEntry& entry : entries.value()) {
    if (!entry.isRegularFile || !isKeptName(directory, entry.name)) continue;
    std::string path = support::joinPath(directory, entry.name);
    // Gone between the listing and the stamp: not on the disk any more.
    if (auto stamp = stampOf(support::joinPath(dest, path))) files.push_back({path, *stamp});
  }
  return {};
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileStamp{.size = static_cast<std::int64_t>(status.st_size),
                   .modifiedNanos = nanosOf(status.st_mtim),
                   .changedNanos = nanosOf(status.st_ctim),
                   .inode = static_cast<std::uint64_t>(status.st_ino)};
}

support::Result<std::vector<KeptFile>> listKeptFiles(const std::string& dest) {
  std::vector<KeptFile> files;
  for (const KeptDirectory& directory : theKeptDirectories()) {
    if (support::Status listed = listDirectoryInto(dest, directory.path, files); !listed.ok()) {
      return listed.error();
    }
  }
  for (std::string& path : keptSingleFiles()) {
    if (auto stamp = stampOf(support::joinPath(dest, path))) files.push_back({path, *stamp});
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
  for (const KeptDirectory& kept : theKeptDirectories()) {
    if (kept.path == directory) return ItemOfFile{kept.kind, *iid, kept.ofStates, kept.directory};
  }
  return std::nullopt;
}

const Kind* kindOfDeletedRecord(std::string_view path) {
  for (const Kind* kind : kKinds) {
    if (path == deletedPath(kindRoot(kHere, *kind))) return kind;
  }
  return nullptr;
}

}  // namespace mirror::history
