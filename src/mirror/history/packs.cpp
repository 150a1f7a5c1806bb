#include "mirror/history/packs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "mirror/history/git_command.hpp"
#include "mirror/store/catalogue.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror::history {
namespace {

using support::Result;
using support::Status;

// What a keep of this tool's holds: fast-import's own, which a kill
// leaves, hold "fast-import" and are dropped.
constexpr std::string_view kKeepText = "issue-mirror\n";
constexpr std::size_t kObjectIdLength = 40;

struct PackFiles {
  std::vector<std::string> open;  // the names without ".idx" of those not kept
  bool anyKept = false;
};

// The pieces of `text` between `separator`s, the empty ones left out.
std::vector<std::string_view> piecesOf(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool hasSuffix(const std::string& name, std::string_view suffix, std::string& stem) {
  if (!name.ends_with(suffix)) return false;
  stem = name.substr(0, name.size() - suffix.size());
  return true;
}

// The complete packs (those with their index) of `packDir`; a pack
// without its index is one whose taking away a kill cut short, and goes.
Result<PackFiles> packFilesOf(const std::string& packDir) {
  auto entries = support::listDirectory(packDir);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> indexed;
  std::vector<std::string> packs;
  std::vector<std::string> kept;
  for (const support::DirectoryEntry& entry : entries.value()) {
    std::string stem;
    if (hasSuffix(entry.name, ".idx", stem)) indexed.push_back(stem);
    if (hasSuffix(entry.name, ".pack", stem)) packs.push_back(stem);
    if (hasSuffix(entry.name, ".keep", stem)) kept.push_back(stem);
  }
  const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
    return std::binary_search(names.begin(), names.end(), name);
  };
  PackFiles files;
  for (const std::string& pack : packs) {
    if (!contains(indexed, pack)) {
      std::error_code ignored;
      std::filesystem::remove(support::joinPath(packDir, pack + ".pack"), ignored);
    }
  }
  for (const std::string& pack : indexed) {
    if (contains(kept, pack)) {
      files.anyKept = true;
    } else {
      files.open.push_back(pack);
    }
  }
  return files;
}

// The ids of the objects of `pack`'s index: "<offset> <id> (<crc>)" lines.
Status appendPackObjects(const std::string& gitDir, const std::string& index, std::string& list) {
  auto bytes = support::readFile(index);
  if (!bytes.ok()) return bytes.error();
  auto shown = runGitWith(gitDir, {"show-index"}, {}, bytes.value());
  if (!shown.ok()) return shown.error();
  for (const std::string_view line : piecesOf(shown.value(), '\n')) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    list.append(line.substr(space + 1, kObjectIdLength)).append("\n");
  }
  return {};
}

bool isHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void appendLooseObjects(const std::string& gitDir, std::string& list) {
  const std::string objects = support::joinPath(gitDir, "objects");
  auto folders = support::listDirectory(objects);
  if (!folders.ok()) return;
  for (const support::DirectoryEntry& folder : folders.value()) {
    if (!folder.isDirectory || folder.name.size() != 2 || !isHex(folder.name)) continue;
    auto entries = support::listDirectory(support::joinPath(objects, folder.name));
    if (!entries.ok()) continue;
    for (const support::DirectoryEntry& entry : entries.value()) {
      if (!entry.isRegularFile || entry.name.size() != kObjectIdLength - 2 || !isHex(entry.name)) {
        continue;
      }
      list.append(folder.name).append(entry.name).append("\n");
    }
  }
}

// The trees of `head` and its single kept files, each with its path so
// that pack-objects tries its versions as deltas of one another.
Status appendLatestVersions(const std::string& gitDir, const std::string& head, std::string& list) {
  auto root = runGit(gitDir, {"rev-parse", head + "^{tree}"});
  if (!root.ok()) return root.error();
  list.append(support::trimSpace(root.value())).append("\n");
  std::vector<std::string> arguments{"ls-tree", "-r", "-d", "-z", head};
  auto trees = runGit(gitDir, arguments);
  if (!trees.ok()) return trees.error();
  arguments = {"ls-tree", "-z", head, "--"};
  for (const KeptPlace& place : keptPlaces()) {
    if (!isKeptDirectory(place)) arguments.push_back(place.path);
  }
  auto singles = runGit(gitDir, arguments);
  if (!singles.ok()) return singles.error();
  // "<mode> <type> <id>\t<path>\0" for each.
  for (const std::string& text : {trees.value(), singles.value()}) {
    for (const std::string_view entry : piecesOf(text, '\0')) {
      const std::size_t tab = entry.find('\t');
      if (tab == std::string_view::npos || tab < kObjectIdLength) continue;
      list.append(entry.substr(tab - kObjectIdLength, kObjectIdLength)).append(" ");
      list.append(entry.substr(tab + 1)).append("\n");
    }
  }
  return {};
}

void removePackFiles(const std::string& packDir, const std::string& pack) {
  // The index first: a pack without it is never read, and goes next time.
  for (const std::string_view suffix : {".idx", ".rev", ".bitmap", ".pack"}) {
    std::error_code ignored;
    std::filesystem::remove(support::joinPath(packDir, pack + std::string(suffix)), ignored);
  }
}

}  // namespace

Status packHistory(const std::string& gitDir, const std::string& head, bool keepNew) {
  const std::string packDir = support::joinPath(gitDir, "objects/pack");
  support::removeLeftoverTemporaryFiles(packDir);  // of the keeps
  auto packs = packFilesOf(packDir);
  if (!packs.ok()) return packs.error();
  // A history made before packs were kept has none: its packs are as large.
  const bool keepAll = keepNew || !packs.value().anyKept;
  if (keepAll) {
    for (const std::string& pack : packs.value().open) {
      const std::string keep = support::joinPath(packDir, pack + ".keep");
      if (Status kept = support::writeFileAtomically(keep, kKeepText); !kept.ok()) return kept;
    }
    packs.value().open.clear();
  }
  std::string list;
  for (const std::string& pack : packs.value().open) {
    const std::string index = support::joinPath(packDir, pack + ".idx");
    if (Status listed = appendPackObjects(gitDir, index, list); !listed.ok()) return listed;
  }
  appendLooseObjects(gitDir, list);
  if (keepAll) {
    if (Status listed = appendLatestVersions(gitDir, head, list); !listed.ok()) return listed;
  }
  // A window of at most 128 MiB holds one version of an index of 200,000
  // issues (84 MB) beside the one it is tried against, and not ten: its
  // delta took 3.7 s and now 2.1 s, the pack the same size.
  auto written = runGitWith(gitDir,
                            {"pack-objects", "--delta-base-offset", "--window-memory=128m", "-q",
                             support::joinPath(packDir, "pack")},
                            {}, list);
  if (!written.ok()) return written.error();
  const std::string made = "pack-" + std::string(support::trimSpace(written.value()));
  for (const std::string& pack : packs.value().open) {
    if (pack != made) removePackFiles(packDir, pack);
  }
  auto pruned = runGit(gitDir, {"prune-packed", "-q"});
  if (!pruned.ok()) return pruned.error();
  return {};
}

}  // namespace mirror::history
