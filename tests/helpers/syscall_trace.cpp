#include "syscall_trace.hpp"

#include <map>
#include <sstream>

namespace test_support {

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
    std::string name = line.substr(start, line.find('(', start) - start);
    if (!names.contains(name)) continue;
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
  return {"-o", "/dev/null",
          "-e", "trace=" + call.name,
          "-e", "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.occurrence)};
}

std::vector<std::string> underStrace(const std::vector<std::string>& options) {
  std::vector<std::string> wrapper = {"strace", "-f", "-qq"};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  return wrapper;
}

}  // namespace test_support
