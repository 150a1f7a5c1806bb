#include "mirror/history/file_table.hpp"

#include <openssl/evp.h>

#include <chrono>

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror::history {
namespace {

using support::Result;
using support::Status;

constexpr std::string_view kStampsFile = "issue-mirror-stamps";
constexpr std::string_view kStampsHeader = "issue-mirror stamps ";
constexpr std::int64_t kRacyNanos = 2'000'000'000;

std::string stampsPath(const std::string& gitDir) {
  return support::joinPath(gitDir, kStampsFile);
}

// "<blob> <size> <modified> <changed> <inode> <path>\0" of each file.
bool parseEntries(std::string_view text, FileTable& table) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t space = text.find(' ', at);
    if (space == std::string_view::npos) return false;
    TrackedFile file{std::string(text.substr(at, space - at)), {}};
    at = space + 1;
    if (!readStamp(text, at, file.stamp)) return false;
    const std::size_t end = text.find('\0', at);
    if (end == std::string_view::npos) return false;
    table.emplace(std::string(text.substr(at, end - at)), std::move(file));
    at = end + 1;
  }
  return true;
}

// The stamps kept for `commit`, none where they are of another commit or
// cannot be read.
std::optional<FileTable> keptStamps(const std::string& gitDir, const std::string& commit) {
  auto text = support::readFile(stampsPath(gitDir));
  if (!text.ok()) return std::nullopt;
  const std::string header = std::string(kStampsHeader) + commit + "\n";
  if (!text.value().starts_with(header)) return std::nullopt;
  FileTable table;
  if (!parseEntries(std::string_view(text.value()).substr(header.size()), table)) {
    return std::nullopt;
  }
  return table;
}

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Result<FileTable> loadFileTable(const Repository& repository) {
  if (!repository.head) return FileTable();
  if (auto kept = keptStamps(repository.gitDir, *repository.head)) return std::move(*kept);
  auto tree = treeOf(repository.gitDir, *repository.head);
  if (!tree.ok()) return tree.error();
  FileTable table;
  for (auto& [path, blob] : tree.value()) table.emplace(path, TrackedFile{std::move(blob), {}});
  return table;
}

Status saveFileTable(const std::string& gitDir, const std::string& commit, const FileTable& table) {
  const std::int64_t racy = nowNanos() - kRacyNanos;
  std::string text = std::string(kStampsHeader) + commit + "\n";
  for (const auto& [path, file] : table) {
    const bool sure =
        file.stamp.size >= 0 && file.stamp.modifiedNanos < racy && file.stamp.changedNanos < racy;
    const FileStamp stamp = sure ? file.stamp : FileStamp{};
    text.append(file.blob).push_back(' ');
    appendStamp(text, stamp);
    text.append(path).push_back('\0');
  }
  return support::writeFileAtomically(stampsPath(gitDir), text);
}

std::string blobId(std::string_view content) {
  const std::string header = "blob " + std::to_string(content.size()) + std::string(1, '\0');
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
  EVP_DigestUpdate(context, header.data(), header.size());
  EVP_DigestUpdate(context, content.data(), content.size());
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  return support::lowerHexOf(digest, length);
}

}  // namespace mirror::history
