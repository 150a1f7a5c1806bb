#include "mirror/store/layout.hpp"

#include <charconv>

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {

namespace {
constexpr std::string_view kIssueFileSuffix = ".json";
constexpr std::string_view kStateFile = ".sync-state.json";
constexpr std::string_view kSummaryIndexFile = "index.json";
constexpr std::string_view kWindowFile = ".window.json";
constexpr std::string_view kCompletedItemsFile = ".completed";
constexpr std::string_view kDeletedFile = "deleted.json";

constexpr std::string_view kViewDirectory = "html";
constexpr std::string_view kIssuePageSuffix = ".html";
constexpr std::string_view kMarkedPagesFile = ".marked.json";
}  // namespace

std::string statePath(const std::string& dest) {
  return support::joinPath(dest, kStateFile);
}
std::string summaryIndexPath(const std::string& dest) {
  return support::joinPath(dest, kSummaryIndexFile);
}
std::string deletedPath(const std::string& root) {
  return support::joinPath(root, kDeletedFile);
}
std::string labelsPath(const std::string& dest) {
  return support::joinPath(dest, kLabelsFile);
}
std::string milestonesPath(const std::string& dest) {
  return support::joinPath(dest, kMilestonesFile);
}
std::string companionDirectory(const std::string& dest, std::string_view name) {
  return support::joinPath(dest, name);
}
std::string windowPath(const std::string& companionDirectory) {
  return support::joinPath(companionDirectory, kWindowFile);
}
std::string completedItemsPath(const std::string& companionDirectory) {
  return support::joinPath(companionDirectory, kCompletedItemsFile);
}

std::string viewDirectory(const std::string& dest) {
  return support::joinPath(dest, kViewDirectory);
}

std::string markedPagesPath(const std::string& pagesDirectory) {
  return support::joinPath(pagesDirectory, kMarkedPagesFile);
}

std::string issuePageName(std::int64_t iid) {
  return std::to_string(iid).append(kIssuePageSuffix);
}

IssueDirectories issueDirectories(const std::string& dest) {
  return {support::joinPath(dest, kOpenSubdirectory), support::joinPath(dest, kClosedSubdirectory)};
}

bool isFiledAsOpen(std::string_view state) {
  return state == "opened";
}

std::string issueFileName(std::int64_t iid) {
  return std::to_string(iid).append(kIssueFileSuffix);
}

namespace {

// The number whose name `name` is, by the rule of `nameOf`.
template <typename NameOf>
std::optional<std::int64_t> numberOfName(std::string_view name, std::string_view suffix,
                                         const NameOf& nameOf) {
  // Checked first because the subtraction below would wrap around for a name shorter than the
  // suffix.
  if (!name.ends_with(suffix)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - suffix.size());
  std::int64_t iid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), iid);
  // Fails for no digits at all, for a number beyond 64 bits, and for text left over: "12a.json"
  // parses as 12 but stops at the "a".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // from_chars takes leading zeros and "-0"; the name must be the one
  // `nameOf` gives.
  if (nameOf(iid) != name) return std::nullopt;
  return iid;
}

}  // namespace

std::optional<std::int64_t> issueNumberOfFileName(std::string_view name) {
  return numberOfName(name, kIssueFileSuffix, issueFileName);
}

std::optional<std::int64_t> issueNumberOfPageName(std::string_view name) {
  return numberOfName(name, kIssuePageSuffix, issuePageName);
}

// Goes by names alone and skips those that give no number, such as "notes.json". A caller cannot
// tell a directory that failed to list from an empty one.
std::set<std::int64_t> numbersWithFiles(const std::string& directory) {
  std::set<std::int64_t> found;
  auto entries = support::listDirectory(directory);
  if (!entries.ok()) return found;
  for (const support::DirectoryEntry& entry : entries.value()) {
    if (const auto iid = issueNumberOfFileName(entry.name)) found.insert(*iid);
  }
  return found;
}

std::string safeUploadName(std::string_view name) {
  constexpr std::size_t kMaxNameBytes = 255;
  std::string safe;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast keeps UTF-8 text intact.
    const auto byte = static_cast<unsigned char>(c);
    safe.push_back(byte < 0x20 || byte == 0x7F || c == '/' ? '_' : c);
  }
  if (safe.size() > kMaxNameBytes) {
    // The byte at `cut` is the first one dropped. While it is a continuation byte, the cut would
    // split a character, so it moves back to that character's first byte. With 254 ASCII bytes and
    // a two-byte character, the cut goes from 255 to 254 and the whole character is dropped.
    std::size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  // Tested last, so that it judges the name as it will be used, after replacement and cutting.
  return safe.empty() || safe == "." || safe == ".." ? "file" : safe;
}

// Joins the parts unchanged, so the name must already have gone through safeUploadName. The result
// is relative to the destination.
std::string uploadFile(std::string_view secret, std::string_view safeName) {
  std::string file(kUploadsDirectory);
  return file.append("/").append(secret).append("/").append(safeName);
}

bool isSummarizedFileName(std::string_view name) {
  return name.ends_with(".json");
}

void removeLeftovers(const std::string& directory) {
  support::removeLeftoverTemporaryFiles(directory);
}

}  // namespace mirror
