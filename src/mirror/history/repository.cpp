#include "mirror/history/repository.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "mirror/history/git_command.hpp"
#include "mirror/history/history.hpp"
#include "mirror/history/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror::history {
namespace {

using support::Error;
using support::Result;
using support::Status;

constexpr std::string_view kHistoryName = ".history";
// Where a history is made before it is renamed into place; only a run that
// holds the destination's lock makes one, and one a kill left is dropped.
constexpr std::string_view kNewHistoryName = ".history.new";
constexpr std::string_view kBranch = "main";
constexpr std::string_view kBranchRef = "refs/heads/main";
// The key of the history's configuration that marks it as this tool's.
constexpr std::string_view kMarkKey = "issuemirror.history";

// The history's own configuration, as key to value (git's global and
// system files are never read).
Result<std::map<std::string, std::string>> configOf(const std::string& gitDir) {
  auto listed = runGit(gitDir, {"config", "--local", "--list", "--null"});
  if (!listed.ok()) return listed.error();
  std::map<std::string, std::string> values;
  const std::string& text = listed.value();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view entry(text.data() + start, end - start);
    const std::size_t split = entry.find('\n');
    values[std::string(entry.substr(0, split))] =
        split == std::string_view::npos ? "" : std::string(entry.substr(split + 1));
    start = end + 1;
  }
  return values;
}

bool isOurs(const std::string& gitDir, const std::map<std::string, std::string>& config) {
  struct stat status {};
  if (lstat(gitDir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  const auto mark = config.find(std::string(kMarkKey));
  return mark != config.end() && mark->second == "true";
}

Status makeHistory(const std::string& dest, const std::string& gitDir) {
  const std::string made = support::joinPath(dest, kNewHistoryName);
  std::error_code ignored;
  std::filesystem::remove_all(made, ignored);
  if (Status init = initBareRepository(made, kBranch); !init.ok()) return init;
  auto marked = runGit(made, {"config", std::string(kMarkKey), "true"});
  if (!marked.ok()) return marked.error();
  return support::renamePath(made, gitDir);
}

// fast-import marks its pack as kept until it has finished, and a kill
// leaves the mark; the same contents sent again make a pack of the same
// name, whose mark it then cannot make.
void dropFastImportKeeps(const std::string& gitDir) {
  const std::string packs = support::joinPath(gitDir, "objects/pack");
  auto entries = support::listDirectory(packs);
  if (!entries.ok()) return;
  for (const support::DirectoryEntry& entry : entries.value()) {
    if (!entry.isRegularFile || !entry.name.ends_with(".keep")) continue;
    const std::string path = support::joinPath(packs, entry.name);
    if (auto text = support::readFile(path); text.ok() && text.value().starts_with("fast-import")) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
}

Identity identityOf(const std::map<std::string, std::string>& config) {
  const auto name = config.find("user.name");
  const auto email = config.find("user.email");
  return {name == config.end() ? std::string(messages::kDefaultName) : name->second,
          email == config.end() ? std::string(messages::kDefaultEmail) : email->second};
}

}  // namespace

std::string historyDirectory(const std::string& dest) {
  return support::joinPath(dest, kHistoryName);
}

Status checkHistory(const std::string& dest) {
  const std::string gitDir = historyDirectory(dest);
  struct stat status {};
  if (lstat(gitDir.c_str(), &status) != 0 && errno == ENOENT) return {};
  auto config = configOf(gitDir);
  if (!config.ok() || !isOurs(gitDir, config.value())) {
    return Error(messages::notOurHistory(gitDir));
  }
  return {};
}

Result<Repository> openHistory(const std::string& dest) {
  const std::string gitDir = historyDirectory(dest);
  if (!support::pathExists(gitDir)) {
    if (Status made = makeHistory(dest, gitDir); !made.ok()) {
      return made.error().wrap(messages::kCreatingHistory);
    }
  }
  auto config = configOf(gitDir);
  if (!config.ok() || !isOurs(gitDir, config.value())) {
    return Error(messages::notOurHistory(gitDir));
  }
  // Only a run that holds the destination's lock moves main (and HEAD,
  // which names it): a lock on either now is one a kill left between its
  // taking and its rename.
  std::error_code ignored;
  for (const std::string_view ref : {std::string_view("HEAD"), kBranchRef}) {
    std::filesystem::remove(support::joinPath(gitDir, std::string(ref) + ".lock"), ignored);
  }
  support::removeLeftoverTemporaryFiles(gitDir);  // of the stamps, kept beside
  dropFastImportKeeps(gitDir);
  auto head = headOf(gitDir);
  if (!head.ok()) return head.error();
  return Repository{gitDir, std::move(head).value(), identityOf(config.value())};
}

Status tidyHistory(const std::string& gitDir) {
  auto tidied = runGit(gitDir, {"gc", "--auto", "--quiet"});
  if (!tidied.ok()) return tidied.error();
  return {};
}

Result<std::optional<std::string>> headOf(const std::string& gitDir) {
  auto listed = runGit(gitDir, {"for-each-ref", "--format=%(objectname)", std::string(kBranchRef)});
  if (!listed.ok()) return listed.error();
  const std::string_view id = support::trimSpace(listed.value());
  if (id.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(id));
}

Result<std::map<std::string, std::string>> treeOf(const std::string& gitDir,
                                                  const std::string& commit) {
  auto listed = runGit(gitDir, {"ls-tree", "-r", "-z", "--full-tree", commit});
  if (!listed.ok()) return listed.error();
  // "<mode> blob <id>\t<path>\0" for each file.
  std::map<std::string, std::string> files;
  const std::string& text = listed.value();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view entry(text.data() + start, end - start);
    const std::size_t tab = entry.find('\t');
    const std::size_t space = entry.rfind(' ', tab);
    if (tab == std::string_view::npos || space == std::string_view::npos) {
      return Error(messages::unreadableTreeLine(entry));
    }
    files[std::string(entry.substr(tab + 1))] =
        std::string(entry.substr(space + 1, tab - space - 1));
    start = end + 1;
  }
  return files;
}

}  // namespace mirror::history
