#pragma once
// The history's bare repository, DEST/.history: made by this tool alone
// (its own configuration says so), its one branch main.

#include <map>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace mirror::history {

// Dest/.history.
std::string historyDirectory(const std::string& dest);

// Who the history's commits name, from its own configuration or else the
// tool's name and address.
struct Identity {
  std::string name;
  std::string email;
};

struct Repository {
  std::string gitDir;
  std::optional<std::string> head;  // main's commit; none before the first
  Identity identity;
};

// Opens Dest/.history, making it first where it is not there: under a
// temporary name, then renamed into place, so that a kill leaves either
// none or a whole one. Drops the lock on main that a kill of git left.
support::Result<Repository> openHistory(const std::string& dest);

// Keeps the repository quick to read as runs add a pack each: repacks
// them into one when git finds too many (its own measure, gc --auto).
support::Status tidyHistory(const std::string& gitDir);

// The commit main names now, none before the first.
support::Result<std::optional<std::string>> headOf(const std::string& gitDir);

// Each file of `commit`'s tree, by path, with its blob's id.
support::Result<std::map<std::string, std::string>> treeOf(const std::string& gitDir,
                                                           const std::string& commit);

}  // namespace mirror::history
