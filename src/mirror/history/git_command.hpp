#pragma once
// Running the git binary on the history's repository: never through a
// shell, its arguments as a vector, its environment the caller's without
// any GIT_* variable (a hook or a user's GIT_DIR must not redirect it) and
// without the user's global and the system's configuration, so that a
// backup does not depend on who runs it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace mirror::history {

// Gives the command's standard input piece by piece: each call puts the
// next piece in `out` (given empty) and answers whether more follow.
using InputPieces = std::function<support::Result<bool>(std::string& out)>;

// Runs `git --git-dir=<gitDir> <arguments>` with nothing on its standard
// input; its standard output when it exits with 0, else an error naming
// the command and carrying what it wrote to its standard error.
support::Result<std::string> runGit(const std::string& gitDir,
                                    const std::vector<std::string>& arguments);

// As runGit, with the variables `environment` ("NAME=value") added and
// `input` written to its standard input before its output is read: for
// commands that answer only once their input has ended, or with less than
// a pipe holds.
support::Result<std::string> runGitWith(const std::string& gitDir,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment,
                                        std::string_view input);

// As runGit, with `input` streamed to its standard input and its standard
// output dropped. A failing piece ends the command (its input cut short)
// and the run fails with the piece's error.
support::Status feedGit(const std::string& gitDir, const std::vector<std::string>& arguments,
                        const InputPieces& input);

// `git init --bare` of a new repository at `path` whose branch is `branch`.
support::Status initBareRepository(const std::string& path, std::string_view branch);

}  // namespace mirror::history
