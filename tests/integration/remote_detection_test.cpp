// Project detection inside real git clones made with the real git program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mirror_fixture.hpp"

namespace {

using test_support::MirrorTest;
using test_support::runTool;
using test_support::usageFor;

class RemoteDetection : public MirrorTest {
 protected:
  std::string makeClone(const std::string& remote) {
    std::string clone = dir_ / "clone";
    std::string command = "git init -q " + clone;
    if (!remote.empty()) command += " && git -C " + clone + " remote add origin '" + remote + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return clone;
  }
  test_support::ToolRun runIn(const std::string& cwd, const std::vector<std::string>& arguments,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("GITLAB_TOKEN", test_support::kTestToken);
    return runTool(arguments, {.set = env, .workingDirectory = cwd});
  }
};

TEST_F(RemoteDetection, AnHttpsRemoteWithAPortNamesProjectAndInstance) {
  server_.setIssues(test_support::sampleIssues(2));
  const std::string clone = makeClone(server_.baseURL() + "/group/project.git");
  const auto run = runIn(clone, {dest()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Detected project: group/project\nFull sync\n", 0), 0u) << run.out;
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests().at(0).target.rfind("/api/v4/projects/group%2Fproject/issues?", 0),
            0u);
}

TEST_F(RemoteDetection, AnScpStyleRemoteIsDetectedAndAnExplicitURLKept) {
  const std::string clone = makeClone("git@gitlab.invalid:group/project.git");
  const auto run = runIn(clone, {"--gitlab-url", server_.baseURL(), dest()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Detected project: group/project\n", 0), 0u);

  // Without a token the detected line comes before the token error.
  const auto noToken = runTool({dest()}, {.workingDirectory = clone});
  EXPECT_EQ(noToken.status, 1);
  EXPECT_EQ(noToken.out, "Detected project: group/project\n");
  EXPECT_EQ(noToken.err, "error: --token or GITLAB_TOKEN is required\n");
}

TEST_F(RemoteDetection, NothingDetectedGivesTheMissingProjectError) {
  const std::string missing =
      "error: --project is required (not in a git repo with GitLab remote)\n" +
      usageFor(test_support::toolPath());
  const std::string noOrigin = makeClone("");
  const std::string plainDir = dir_ / "plain";
  std::filesystem::create_directories(plainDir);
  struct Case {
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {noOrigin, {}},
      {plainDir, {}},
      {noOrigin, {{"PATH", dir_ / "empty-path"}}},  // no git on PATH
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd);
    const auto run = runIn(c.cwd, {dest()}, c.env);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, missing);
  }
  std::system(("git -C " + noOrigin + " remote add origin /srv/git/repo.git").c_str());
  EXPECT_EQ(runIn(noOrigin, {dest()}).err, missing);
}

// The instance of an SSH URL remote is its host over https: a run goes
// there (127.0.0.1, where nothing speaks https on the default port), never
// to the SSH port.
TEST_F(RemoteDetection, AnSshURLRemoteMeansTheHostOverHttps) {
  const std::string request =
      "error: fetching issues: GET https://127.0.0.1/api/v4/projects/group%2Frepo/issues?";
  for (const std::string remote :
       {"ssh://git@127.0.0.1:2222/group/repo.git", "ssh://127.0.0.1/group/repo.git",
        "git+ssh://git@127.0.0.1:2222/group/repo", "ssh+git://127.0.0.1:22/group/repo.git"}) {
    SCOPED_TRACE(remote);
    std::filesystem::remove_all(dir_ / "clone");
    const std::string clone = makeClone(remote);
    const auto run = runIn(clone, {dest()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Detected project: group/repo\nFull sync\n");
    EXPECT_EQ(run.err.rfind(request, 0), 0u) << run.err;
  }
}

// A remote on a forge that is not GitLab is no GitLab remote: nothing is
// detected and no request goes anywhere, the token least of all.
TEST_F(RemoteDetection, AForgeThatIsNotGitLabDetectsNothing) {
  const std::string missing =
      "error: --project is required (not in a git repo with GitLab remote)\n" +
      usageFor(test_support::toolPath());
  for (const std::string host :
       {"github.com", "bitbucket.org", "codeberg.org", "gitea.com", "git.sr.ht", "sr.ht",
        "dev.azure.com", "ssh.dev.azure.com", "vs-ssh.visualstudio.com", "gist.github.com"}) {
    for (const std::string& remote :
         {"https://" + host + "/foo/bar.git", "git@" + host + ":foo/bar.git"}) {
      SCOPED_TRACE(remote);
      std::filesystem::remove_all(dir_ / "clone");
      const auto run = runIn(makeClone(remote), {dest()});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, missing);
    }
  }
  EXPECT_TRUE(server_.requests().empty());

  // Other hosts are detected as before (no token: nothing is sent).
  for (const std::string host : {"gitlab.example.com", "git.example.org"}) {
    std::filesystem::remove_all(dir_ / "clone");
    const auto run =
        runTool({dest()}, {.workingDirectory = makeClone("git@" + host + ":foo/bar.git")});
    EXPECT_EQ(run.out, "Detected project: foo/bar\n") << host;
    EXPECT_EQ(run.err, "error: --token or GITLAB_TOKEN is required\n") << host;
  }
}

// An explicit instance is never second-guessed: the remote's path is used
// with it, and the token goes only there.
TEST_F(RemoteDetection, AnExplicitInstanceTakesTheProjectFromAnyRemote) {
  server_.setIssues(test_support::sampleIssues(1));
  const std::string clone = makeClone("https://github.com/group/project.git");
  const auto run = runIn(clone, {"--gitlab-url", server_.baseURL(), dest()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Detected project: group/project\n", 0), 0u);
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
