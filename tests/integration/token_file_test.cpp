// The token read from a file (-token-file, GITLAB_TOKEN_FILE), kept out of
// the command line that every process listing shows; a file others may
// read is refused, as ssh refuses such a key.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mirror_fixture.hpp"

namespace {

using test_support::kTestToken;
using test_support::MirrorTest;
using test_support::runTool;
using test_support::writeText;

struct TokenFileCase {
  std::string name;
  std::string content;  // of the file "token"; none made where "-"
  unsigned mode;
  std::vector<std::string> options;                              // before -p
  std::vector<std::pair<std::string, std::string>> environment;  // "@" stands for the file
  int status;
  std::string err;  // "@" stands for the file's path
};

class TokenFile : public MirrorTest {};

TEST_F(TokenFile, IsReadWhereGivenAndRefusedWhereOthersMayReadIt) {
  const std::string missing = "error: --token or GITLAB_TOKEN is required\n";
  const TokenFileCase cases[] = {
      {"option", std::string(kTestToken) + "\n", 0600, {"-token-file", "@"}, {}, 0, ""},
      {"CRLF, owner read only",
       std::string(kTestToken) + "\r\n",
       0400,
       {"-token-file", "@"},
       {},
       0,
       ""},
      {"no line break", kTestToken, 0600, {}, {{"GITLAB_TOKEN_FILE", "@"}}, 0, ""},
      {"option before the variables",
       kTestToken,
       0600,
       {"-token-file", "@"},
       {{"GITLAB_TOKEN", "wrong"}, {"GITLAB_TOKEN_FILE", "/nowhere"}},
       0,
       ""},
      {"GITLAB_TOKEN before GITLAB_TOKEN_FILE",
       "wrong",
       0600,
       {},
       {{"GITLAB_TOKEN", kTestToken}, {"GITLAB_TOKEN_FILE", "@"}},
       0,
       ""},
      {"an empty GITLAB_TOKEN_FILE is unset", "-", 0, {}, {{"GITLAB_TOKEN_FILE", ""}}, 1, missing},
      {"group readable",
       kTestToken,
       0640,
       {"-token-file", "@"},
       {},
       1,
       "error: token file @ is open to others (mode 0640): make it readable by its owner only "
       "(chmod 600)\n"},
      {"world readable, from the variable",
       kTestToken,
       0644,
       {},
       {{"GITLAB_TOKEN_FILE", "@"}},
       1,
       "error: token file @ is open to others (mode 0644): make it readable by its owner only "
       "(chmod 600)\n"},
      {"missing",
       "-",
       0,
       {"-token-file", "@"},
       {},
       1,
       "error: reading token file @: open @: No such file or directory\n"},
      {"empty", "\n", 0600, {"-token-file", "@"}, {}, 1, "error: token file @ holds no token\n"},
      {"with -token",
       kTestToken,
       0600,
       {"-token", kTestToken, "-token-file", "@"},
       {},
       1,
       "error: -token and -token-file cannot be used together\n"},
  };
  server_.setIssues(test_support::sampleIssues(2));
  const test_support::TempDir secrets;  // the token in a file, where the leak check does not look
  const std::string path = secrets / "token";
  const auto filled = [&](std::string text) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, path);
      at += path.size();
    }
    return text;
  };
  for (const TokenFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path.c_str());
    if (c.content != "-") {
      writeText(path, c.content);
      chmod(path.c_str(), c.mode);
    }
    std::vector<std::string> arguments = {"--gitlab-url", server_.baseURL()};
    for (const std::string& option : c.options) arguments.push_back(filled(option));
    arguments.insert(arguments.end(), {"-p", "group/project", dest()});
    test_support::ToolEnvironment environment;
    for (const auto& [name, value] : c.environment)
      environment.set.emplace_back(name, filled(value));
    const auto run = runTool(arguments, environment);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.err, filled(c.err));
    }
  }
}

// A restore takes its token where a sync does.
TEST_F(TokenFile, IsReadForARestore) {
  const test_support::TempDir secrets;  // the token in a file, where the leak check does not look
  const std::string path = secrets / "token";
  writeText(path, kTestToken);
  chmod(path.c_str(), 0644);
  const auto run = runTool({"-restore", "-dry-run", "--gitlab-url", server_.baseURL(), "-p",
                            "group/target", "-token-file", path, dest()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: token file " + path +
                         " is open to others (mode 0644): make it readable by its owner only "
                         "(chmod 600)\n");
}

}  // namespace
