#pragma once
// Reading the file system. Errors name the operation and the path, and keep
// the system's errno, so that a missing file or directory can be told apart
// (Error::isNotFound) on the error these functions return.

#include <string>
#include <vector>

#include "support/error.hpp"

namespace support {

// Creates `path` and any missing parents with mode 0755 (umask applies); an
// existing directory is left as it is. Fails when `path` or a parent is not a
// directory.
Status createDirectories(const std::string& path);

// The whole content of the file at `path`, read with one open and as few
// reads as its size allows.
Result<std::string> readFile(const std::string& path);

// As readFile, into `content`, whose capacity is reused: reading many files
// through one buffer costs no allocation per file, and a small file read
// after a large one costs its own bytes alone.
Status readFileInto(const std::string& path, std::string& content);

struct DirectoryEntry {
  std::string name;
  // Of the entry itself: a link is neither.
  bool isDirectory = false;
  bool isRegularFile = false;
};

// The entries of the directory at `path` ("." and ".." left out), sorted by
// the byte order of their names.
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path);

// Whether the status of `path` can be read, following symbolic links.
bool pathExists(const std::string& path);

// Removes the empty directory at `path`; fails where it is not one (a
// link, a file, or a directory with entries).
Status removeEmptyDirectory(const std::string& path);

// Removes the file (or empty directory, or link) at `path`.
Status removePath(const std::string& path);

// Moves what is at `from` to `to` in one step, replacing a file or an empty
// directory there.
Status renamePath(const std::string& from, const std::string& to);

}  // namespace support
