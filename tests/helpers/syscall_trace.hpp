#pragma once
// The tool's system calls as strace -f traced them, and the strace options
// that kill it at one of them: the tests that kill at exact calls land every
// kill at a known point, whatever the machine's speed.

#include <set>
#include <string>
#include <vector>

namespace test_support {

// One call of the tool's main thread: its name, its number among the main
// thread's calls of that name (from 1), and the line strace printed for it.
struct TracedCall {
  std::string name;
  int occurrence = 0;
  std::string line;
};

// The main thread's calls named in `names`, in `trace` as strace -f wrote it,
// in order. The first pid of a trace is the main thread's; strace counts
// calls per thread and per name, so the occurrences are those that `killAt`
// names.
std::vector<TracedCall> mainThreadCalls(const std::string& trace,
                                        const std::set<std::string>& names);

// strace's option that traces the calls named in `names`: "trace=a,b".
std::string traceOf(const std::set<std::string>& names);

// strace's options that trace nothing and kill the tool with SIGKILL as its
// main thread enters `call`.
std::vector<std::string> killAt(const TracedCall& call);

// The wrapper that runs the tool under strace -f with `options`.
std::vector<std::string> underStrace(const std::vector<std::string>& options);

}  // namespace test_support
