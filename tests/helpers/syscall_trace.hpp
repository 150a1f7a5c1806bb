#pragma once
// The tool's system calls as strace -f traced them, and the wrapper that
// kills it at one of them: the tests that kill at exact calls land every
// kill at a known point, whatever the machine's speed.

#include <set>
#include <string>
#include <vector>

namespace test_support {

// One call of the tool's main thread: its name, its number among the main
// thread's calls of that name (from 1), and the line strace printed for it.
// A call on a pipe is not counted: the sanitizers write into pipes of their
// own as the threads' timing falls, and the tool's output is no part of the
// mirror.
struct TracedCall {
  std::string name;
  int occurrence = 0;
  std::string line;
};

// The main thread's calls named in `names`, in `trace` as `underStrace`
// wrote it, in order, leaving out the calls on pipes. The first pid of a
// trace is the main thread's; the occurrences are counted per name as
// `killAt` counts them.
std::vector<TracedCall> mainThreadCalls(const std::string& trace,
                                        const std::set<std::string>& names);

// strace's option that traces the calls named in `names`: "trace=a,b".
std::string traceOf(const std::set<std::string>& names);

// The wrapper that kills the tool with SIGKILL as its main thread enters
// `call`.
std::vector<std::string> killAt(const TracedCall& call);

// The wrapper that runs the tool under strace -f with `options`, each file
// descriptor shown with what it is (-y).
std::vector<std::string> underStrace(const std::vector<std::string>& options);

}  // namespace test_support
