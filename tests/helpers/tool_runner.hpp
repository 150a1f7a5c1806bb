#pragma once
// Runs the built issue-mirror binary as a user would, capturing its output.
// Every run checks that the test token shows in neither output stream and
// that no sanitizer reported an error on standard error.

#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ToolEnvironment {
  std::vector<std::pair<std::string, std::string>> set;  // added or replaced
  std::string workingDirectory;                          // empty: the test's own
  std::string program;                                   // argv[0]; empty: the binary's path
  // A command that runs the binary: it gets the binary's path and the
  // arguments after its own words (for example sh -c '...; exec "$0" "$@"').
  std::vector<std::string> wrapper;
};

// The variables that would change a run (token, proxies, certificates) are
// removed from the inherited environment before `environment.set` applies.
ToolRun runTool(const std::vector<std::string>& arguments, const ToolEnvironment& environment = {});

// The path of the binary under test.
std::string toolPath();

// A wrapper that writes the tool's process ID into `pidFile` before it
// starts (exec keeps the shell's), and the signal sent to the process so
// noted: a test sends it on an event of its own, such as a request.
std::vector<std::string> notingPid(const std::string& pidFile);
void signalNoted(const std::string& pidFile, int signal);

// The content of tests/fixtures/<name>: realistic server answers, and what
// the tool makes of them.
std::string fixture(const std::string& name);

}  // namespace test_support
