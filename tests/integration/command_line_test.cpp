// The command line as a user meets it: parsing, version, help, the checks of
// project and token, and the exit statuses.

#include <gtest/gtest.h>

#include "mirror_fixture.hpp"

namespace {

using test_support::runTool;
using test_support::TempDir;
using test_support::toolPath;
using test_support::usageFor;

struct CommandLineCase {
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string errLine;  // the first line of standard error; usage may follow
  bool usageFollows;
};

TEST(CommandLine, ParsesAndAnswersAsTheTableSays) {
  TempDir cwd;  // not a git clone: no project can be detected here
  const std::string usage = usageFor(toolPath());
  const std::string noProject =
      "error: --project is required (not in a git repo with GitLab remote)\n";
  const CommandLineCase cases[] = {
      {{"-v"}, 0, "0.2.1\n", "", false},
      {{"--version"}, 0, "0.2.1\n", "", false},
      {{"-version=true", "-v=false"}, 1, "", noProject, true},  // the later wins: no version
      {{"-h"}, 0, "", "", true},
      {{"--help"}, 0, "", "", true},
      {{"-help=nonsense"}, 0, "", "", true},
      {{"-x"}, 2, "", "flag provided but not defined: -x\n", true},
      {{"--token"}, 2, "", "flag needs an argument: -token\n", true},
      {{"-open-only=maybe"},
       2,
       "",
       "invalid boolean value \"maybe\" for -open-only: parse error\n",
       true},
      // Quoted values escape quotes, backslashes, control bytes and invalid
      // UTF-8, and keep valid multi-byte characters.
      {{"-open-only=\"q\\\t\x01\x7f\xff\xc3\xa9"},
       2,
       "",
       "invalid boolean value \"\\\"q\\\\\\t\\x01\\x7f\\xff\xc3\xa9\" for -open-only: parse "
       "error\n",
       true},
      {{"-retries", "x"}, 2, "", "invalid value \"x\" for flag -retries: parse error\n", true},
      {{"-retries=1.5"}, 2, "", "invalid value \"1.5\" for flag -retries: parse error\n", true},
      {{"-retries", ""}, 2, "", "invalid value \"\" for flag -retries: parse error\n", true},
      {{"-retries=-1"},
       2,
       "",
       "invalid value \"-1\" for flag -retries: value out of range\n",
       true},
      {{"-retries", "101"},
       2,
       "",
       "invalid value \"101\" for flag -retries: value out of range\n",
       true},
      {{"-retries", "99999999999999999999"},
       2,
       "",
       "invalid value \"99999999999999999999\" for flag -retries: value out of range\n",
       true},
      {{"-retries"}, 2, "", "flag needs an argument: -retries\n", true},
      {{"-retries=100", "-p", "x"}, 1, "", "error: --token or GITLAB_TOKEN is required\n", false},
      {{"-rate"}, 2, "", "flag needs an argument: -rate\n", true},
      {{"-rate", "0"}, 2, "", "invalid value \"0\" for flag -rate: value out of range\n", true},
      {{"-rate=-5"}, 2, "", "invalid value \"-5\" for flag -rate: value out of range\n", true},
      {{"-rate", "fast"}, 2, "", "invalid value \"fast\" for flag -rate: parse error\n", true},
      {{"-jobs"}, 2, "", "flag needs an argument: -jobs\n", true},
      {{"-jobs", "0"}, 2, "", "invalid value \"0\" for flag -jobs: value out of range\n", true},
      {{"-jobs=17"}, 2, "", "invalid value \"17\" for flag -jobs: value out of range\n", true},
      {{"-rate=1", "-jobs=16", "-p", "x"},
       1,
       "",
       "error: --token or GITLAB_TOKEN is required\n",
       false},
      {{"---p", "x"}, 2, "", "bad flag syntax: ---p\n", true},
      {{"-=x"}, 2, "", "bad flag syntax: -=x\n", true},
      {{}, 1, "", noProject, true},
      {{"-p", ""}, 1, "", noProject, true},
      {{"./out", "-p", "x"}, 1, "", noProject, true},
      {{"-p", "x"}, 1, "", "error: --token or GITLAB_TOKEN is required\n", false},
      {{"-p", "x", "-token", ""}, 1, "", "error: --token or GITLAB_TOKEN is required\n", false},
      {{"--", "-p", "x"}, 1, "", noProject, true},
      {{"-", "-p", "x"}, 1, "", noProject, true},
      {{"-v", "-x"}, 2, "", "flag provided but not defined: -x\n", true},
      {{"dest", "-x"}, 1, "", noProject, true},
      // Offline nothing is made: a folder that is not there is no mirror.
      {{"-offline", "nowhere"},
       1,
       "",
       "error: nowhere holds no mirror: there is no such folder\n",
       false},
      {{"-offline", "-group", "acme"},
       1,
       "",
       "error: ./issues holds no mirror: there is no such folder\n",
       false},
      // A dry run is only a restore's: a sync believed dry would write.
      {{"-dry-run", "-p", "x"}, 1, "", "error: -dry-run goes with -restore\n", false},
      // A restore reads nothing after its destination, and does not start
      // without what it would have missed.
      {{"-restore", "-p", "x", "dest", "-dry-run"},
       2,
       "",
       "error: -restore takes nothing after the destination dest (-dry-run); options go before "
       "it\n",
       true},
      {{"-restore", "-p", "x", "dest", "other"},
       2,
       "",
       "error: -restore takes nothing after the destination dest (other); options go before it\n",
       true},
  };
  for (const CommandLineCase& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "] ";
    SCOPED_TRACE(shown);
    const auto run = runTool(c.arguments, {.workingDirectory = cwd.path()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.errLine + (c.usageFollows ? usage : ""));
  }
}

TEST(CommandLine, UsageNamesTheProgramAsInvoked) {
  const auto run = runTool({"-h"}, {.program = "./relative/issue-mirror"});
  EXPECT_EQ(run.err, usageFor("./relative/issue-mirror"));
}

// Arguments after the destination are not read; those written as options
// are warned of, each, before the run goes on without them.
TEST(CommandLine, OptionsAfterTheDestinationAreWarnedOf) {
  TempDir cwd;
  const auto run = runTool({"-offline", "dest", "-comments", "x", "--html=true", "-nope", "--"},
                           {.workingDirectory = cwd.path()});
  EXPECT_EQ(run.status, 1);
  const std::string after =
      " after the destination is not read as an option; options go before the destination\n";
  EXPECT_TRUE(run.err.starts_with("warning: -comments" + after + "warning: --html=true" + after +
                                  "error: "))
      << run.err;
}

}  // namespace
