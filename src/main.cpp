// issue-mirror: mirrors the issues of one GitLab project into a directory of
// JSON files.

#include <string>
#include <vector>

#include "cli/command_line.hpp"

int main(int argc, char** argv) {
  return cli::runCommandLine(std::vector<std::string>(argv, argv + argc));
}
