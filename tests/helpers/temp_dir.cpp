#include "temp_dir.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp() replaces the X's in place, so the pattern must be a writable string.
  std::string pattern = (fs::temp_directory_path() / "issue-mirror-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave directories read-only; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Symbolic links are skipped because changing permissions follows them and could alter a
    // directory outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string readText(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeText(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status() does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path, ignored));
}

unsigned modeOf(const std::string& path) {
  // Zeroed first, so a path that lstat() cannot read gives mode 0. For a link, the mode is its
  // own.
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

std::map<std::string, std::string> readTree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // Keys are relative to `root`, so trees in different places compare equal.
      tree[fs::relative(entry.path(), root).string()] = readText(entry.path().string());
    }
  }
  return tree;
}

std::map<std::string, unsigned long> inodesIn(const std::string& directory) {
  std::map<std::string, unsigned long> inodes;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    struct stat status {};
    inodes[entry.path().filename().string()] =
        lstat(entry.path().c_str(), &status) == 0 ? status.st_ino : 0;
  }
  return inodes;
}

}  // namespace test_support
