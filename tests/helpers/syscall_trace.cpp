#include "syscall_trace.hpp"

#include <map>
#include <sstream>

namespace test_support {
namespace {

// Whether the call on `line` (after its pid) has a pipe as its first
// argument, as strace -y shows it: "write(5<pipe:[4711]>, ...".
bool isOnPipe(const std::string& line, std::size_t nameEnd) {
  const std::size_t decoration = line.find_first_not_of("0123456789", nameEnd + 1);
  return decoration != std::string::npos && line.compare(decoration, 6, "<pipe:") == 0;
}

}  // namespace

std::vector<TracedCall> mainThreadCalls(const std::string& trace,
                                        const std::set<std::string>& names) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> counts;
  std::istringstream lines(trace);
  std::string line;
  std::string mainPid;
  while (std::getline(lines, line)) {
    const std::string pid = line.substr(0, line.find(' '));
    if (mainPid.empty()) mainPid = pid;
    if (pid != mainPid) continue;
    const std::size_t start = line.find_first_not_of(' ', pid.size());
    const std::size_t nameEnd = line.find('(', start);
    std::string name = line.substr(start, nameEnd - start);
    if (!names.contains(name) || isOnPipe(line, nameEnd)) continue;
    const int occurrence = ++counts[name];
    calls.push_back({std::move(name), occurrence, line});
  }
  return calls;
}

std::string traceOf(const std::set<std::string>& names) {
  std::string option = "trace=";
  for (const std::string& name : names) option += (option.size() > 6 ? "," : "") + name;
  return option;
}

std::vector<std::string> killAt(const TracedCall& call) {
  return {ISSUE_MIRROR_KILL_AT_CALL, call.name, std::to_string(call.occurrence)};
}

std::vector<std::string> underStrace(const std::vector<std::string>& options) {
  std::vector<std::string> wrapper = {"strace", "-f", "-qq", "-y"};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  return wrapper;
}

}  // namespace test_support
