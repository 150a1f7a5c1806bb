#include "cli/remote_detection.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace cli {
namespace {

TEST(ParseGitLabRemote, ReadsScpStyleAndURLRemotes) {
  struct Case {
    std::string remote, project, url;
  };
  const Case cases[] = {
      {"git@gitlab.example.com:group/sub/repo.git", "group/sub/repo", "https://gitlab.example.com"},
      {"git@gitlab.example.com:group/repo", "group/repo", "https://gitlab.example.com"},
      {"git@gitlab.example.com:group/repo.git.git", "group/repo", "https://gitlab.example.com"},
      {"git@h:.git", "", "https://h"},
      {"https://gitlab.example.com/group/repo.git", "group/repo", "https://gitlab.example.com"},
      {"https://user:secret@gitlab.example.com:8443/group/repo", "group/repo",
       "https://gitlab.example.com:8443"},
      // An SSH URL's port is the SSH port: the instance is the host over https.
      {"ssh://git@gitlab.example.com:2222/group/repo.git", "group/repo",
       "https://gitlab.example.com"},
      {"ssh://gitlab.example.com/group/repo.git", "group/repo", "https://gitlab.example.com"},
      {"git+ssh://git@gitlab.example.com:2222/group/repo", "group/repo",
       "https://gitlab.example.com"},
      {"SSH+GIT://deploy@gitlab.example.com/group/repo.git", "group/repo",
       "https://gitlab.example.com"},
      {"https://gitlab.example.com/group/repo/", "group/repo/", "https://gitlab.example.com"},
      {"https://gitlab.example.com/group%2Fsub/my%20repo.git", "group/sub/my repo",
       "https://gitlab.example.com"},
      {"https://gitlab.example.com/group/my repo.git", "group/my repo",
       "https://gitlab.example.com"},
      {"deploy@gitlab.example.com:group/repo.git", "", ""},
      {"/srv/git/repo.git", "", ""},
      {"https://gitlab.example.com/", "", ""},
      {"https://gitlab.example.com/a%zz", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    const DetectedRemote detected = parseGitLabRemote(c.remote);
    EXPECT_EQ(detected.project, c.project);
    EXPECT_EQ(detected.gitLabURL, c.url);
  }
}

TEST(IsNonGitLabForge, NamesTheWellKnownForgesAndTheirSubdomainsOnly) {
  for (const char* forge :
       {"https://github.com", "https://bitbucket.org", "https://codeberg.org", "https://gitea.com",
        "https://git.sr.ht", "https://sr.ht", "https://dev.azure.com", "https://ssh.dev.azure.com",
        "https://vs-ssh.visualstudio.com", "https://GitHub.COM", "https://github.com.",
        "https://api.github.com", "http://github.com:8080", "https://a.b.codeberg.org"}) {
    EXPECT_TRUE(isNonGitLabForge(forge)) << forge;
  }
  for (const char* instance :
       {"https://gitlab.example.com", "https://git.example.org", "https://gitlab.com",
        "https://notgithub.com", "https://github.com.example.org", "https://ht", ""}) {
    EXPECT_FALSE(isNonGitLabForge(instance)) << instance;
  }
}

// The scp-style reading decides what this regular expression would.
TEST(ParseGitLabRemote, ScpStyleAgreesWithTheRegularExpression) {
  const std::regex pattern(R"(^git@([^:]+):(.+?)(?:\.git)?$)");
  const char* remotes[] = {"git@h:p",      "git@h:p.git", "git@h:.git",    "git@h:a.git.git",
                           "git@h:",       "git@:p",      "git@h:a:b.git", "git@h\n:p",
                           "git@h:a\nb",   "git@h:a\r",   "git@h:x.gi",    "git@h:.gitx.git",
                           "git@h:a..git", "xgit@h:p",    "git@h:a/b.GIT"};
  for (const char* remote : remotes) {
    SCOPED_TRACE(remote);
    std::cmatch match;
    const DetectedRemote detected = parseGitLabRemote(remote);
    if (std::regex_search(remote, match, pattern)) {
      std::string path = match[2];
      if (path.size() >= 4 && path.substr(path.size() - 4) == ".git") path.resize(path.size() - 4);
      EXPECT_EQ(detected.project, path);
      EXPECT_EQ(detected.gitLabURL, "https://" + std::string(match[1]));
    } else {
      // Not scp-style, and not a URL either.
      EXPECT_EQ(detected.project, "");
    }
  }
}

}  // namespace
}  // namespace cli
