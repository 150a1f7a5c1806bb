#pragma once
// Programs run as children, never through a shell: the program is found on
// PATH and gets its arguments exactly as given, so that nothing in them is
// ever read as a command.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/file_descriptor.hpp"

namespace support {

// The descriptors a child gets as its standard input, output and error.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts argv[0] with `argv`, its streams `streams`, in `environment`
// ("NAME=value" each) or, where that is null, in this process's own. Fails
// with "run <program>: <strerror>" when it cannot start.
Result<pid_t> spawnChild(std::vector<std::string> argv, const ChildStreams& streams,
                         const std::vector<std::string>* environment);

// Waits for `child` to end, through interruptions: its status as waitpid
// gives it.
int waitForChild(pid_t child);

// Whether a child that ended with `status` exited with 0.
bool exitedCleanly(int status);

// Everything that can be read from `fd` until its end (or a failure).
std::string readToEnd(int fd);

// /dev/null opened with `flags` (O_RDONLY or O_WRONLY), closed on exec.
Result<FileDescriptor> openNull(int flags);

}  // namespace support
