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
// decoded path without the leading "/" and one ".git". An ssh://,
// git+ssh:// or ssh+git:// URL gives https://host: its port is the SSH
// port, never the web one. Anything else gives nothing.
DetectedRemote parseGitLabRemote(std::string_view remoteURL);

// Whether `gitLabURL` names a well-known forge that is not GitLab (GitHub,
// Bitbucket, Codeberg, Gitea, SourceHut, Azure DevOps) or a subdomain of
// one, to which a GitLab token must never be sent.
bool isNonGitLabForge(std::string_view gitLabURL);

}  // namespace cli
