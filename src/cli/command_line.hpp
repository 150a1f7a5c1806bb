#pragma once
// The program's flow: parse the options, answer a version or help request,
// settle the configuration, run the restore, the group run or the one
// project's sync (offline or not), and turn the outcome into an exit status
// (0 success, 1 missing project or token or a failed run, 2 a command line
// that cannot be parsed, or a restore's with arguments after its
// destination).

#include <string>
#include <vector>

namespace cli {

// `arguments` is the whole argument vector, the program path first.
int runCommandLine(const std::vector<std::string>& arguments);

}  // namespace cli
