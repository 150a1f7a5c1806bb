#pragma once
// A directory of the test's own, removed with everything in it at the end,
// and small helpers for the files in it.

#include <map>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& content);
bool exists(const std::string& path);
// The permission bits of `path` itself (a link is not followed).
unsigned modeOf(const std::string& path);

// Each entry of `directory` by name, with its inode: a file written again
// under its name is a new one (0 where it could not be read).
std::map<std::string, unsigned long> inodesIn(const std::string& directory);

// Every regular file under `root`, by path relative to it, with its content.
std::map<std::string, std::string> readTree(const std::string& root);

}  // namespace test_support
