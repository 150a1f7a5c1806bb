#pragma once
// The project and the instance, derived from the git remote "origin" of the
// clone in the current directory.

#include <string>
#include <string_view>

namespace cli {

struct DetectedRemote {
  std::string project;    // group/sub/name; empty when nothing was detected
  std::string gitLabURL;  // scheme://host[:port]; may be empty
};

// Runs `git remote get-url origin` (git found on PATH, no shell, empty
// standard input, its standard error never shown) and parses what it prints.
// A git that cannot start or fails means nothing detected.
DetectedRemote detectProjectFromGit();

// Parses a remote: "git@HOST:PATH[.git]" gives https://HOST, a URL with a
// host gives its scheme://host[:port] (user information dropped) and its
// decoded path without the leading "/" and one ".git". Anything else gives
// nothing.
DetectedRemote parseGitLabRemote(std::string_view remoteURL);

}  // namespace cli
