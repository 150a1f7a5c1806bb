// Times whole runs of the binary against the fake server on 127.0.0.1:
//   bench/sync_bench [issues=5000] [runs=3]
// Prints the wall time of a full sync and of an incremental sync that finds
// nothing new, each the best of the runs.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_gitlab.hpp"
#include "temp_dir.hpp"
#include "tool_runner.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int issues = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  test_support::FakeGitLab server;
  server.setIssues(test_support::sampleIssues(issues));
  double full = 1e9, incremental = 1e9;
  for (int run = 0; run < runs; ++run) {
    test_support::TempDir dir;
    const std::vector<std::string> arguments = {"--gitlab-url", server.baseURL(), "-p",
                                                "group/project", dir / "dest"};
    const test_support::ToolEnvironment environment{
        .set = {{"GITLAB_TOKEN", test_support::kTestToken}}};
    full = std::min(full, secondsOf([&] { test_support::runTool(arguments, environment); }));
    incremental =
        std::min(incremental, secondsOf([&] { test_support::runTool(arguments, environment); }));
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const double toolCpu =
      static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
      static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
  std::printf(
      "issues=%d full_sync=%.3fs incremental_sync=%.3fs tool_cpu_total=%.3fs peak_rss=%ldKiB\n",
      issues, full, incremental, toolCpu, children.ru_maxrss);
  return 0;
}
