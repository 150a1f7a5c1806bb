// A restore against a fake instance whose every answer takes a set time,
// as a distant server's: its time, its requests per issue and its peak
// memory, for a mirror of ISSUES issues with NOTES comments each, with the
// tool of the same build tree.
//   restore_bench [ISSUES=2000] [NOTES=10] [DELAY_MS=50]

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "fake_gitlab.hpp"
#include "support/json/writer.hpp"
#include "temp_dir.hpp"
#include "tool_runner.hpp"

namespace {

// Builds one page of discussions as JSON, holding a single thread. Note ids are iid * 100 + n, so
// issue 3 gets 300, 301 and on; ids stay distinct across issues only up to 100 notes each.
std::string thread(int notes, std::int64_t iid) {
  std::string page =
      R"([{"id":"t)" + std::to_string(iid) + R"(","individual_note":false,"notes":[)";
  for (int n = 0; n < notes; ++n) {
    std::string body;
    // The text goes through the JSON writer, which also supplies the quotes, so body is spliced in
    // below without any of its own.
    support::appendJsonString(body, "Comment " + std::to_string(n) + " on #" + std::to_string(iid) +
                                        ": it fails for @ada too");
    // The comma comes before each note but the first, so zero notes leave a valid empty array.
    page.append(n ? "," : "")
        .append(R"({"id":)" + std::to_string(iid * 100 + n) + R"(,"body":)" + body +
                R"(,"author":{"id":9,"username":"ann","name":"Ann"},)"
                R"("created_at":"2024-01-02T10:00:00Z","system":false})");
  }
  return page + "]}]";
}

}  // namespace

int main(int argc, char** argv) {
  const int issues = argc > 1 ? std::stoi(argv[1]) : 2000;
  const int notes = argc > 2 ? std::stoi(argv[2]) : 10;
  const int delay = argc > 3 ? std::stoi(argv[3]) : 50;
  test_support::TempDir dir;
  test_support::FakeGitLab source;
  source.setIssues(test_support::sampleIssues(issues));
  for (std::int64_t iid = 1; iid <= issues; ++iid)
    source.setDiscussionPages(iid, {thread(notes, iid)});
  const std::string mirror = dir / "mirror";
  const test_support::ToolEnvironment token{.set = {{"GITLAB_TOKEN", test_support::kTestToken}}};
  // The tool makes its own input here, untimed and with no answer delay set; without -comments the
  // mirror would hold no notes to restore.
  if (test_support::runTool(
          {"--gitlab-url", source.baseURL(), "-p", "group/project", "-comments", mirror}, token)
          .status != 0) {
    std::cerr << "mirroring the source failed\n";
    return 1;
  }
  test_support::FakeGitLab target(
      test_support::FakeGitLab::Options{.project = "other/restored",
                                        .projectId = 77,
                                        .answerDelay = std::chrono::milliseconds(delay)});
  const std::string times = dir / "time";
  test_support::ToolEnvironment timed = token;
  // GNU time writes elapsed seconds and peak resident KiB to a file of its own, which keeps them
  // out of the tool's error output.
  timed.wrapper = {"/usr/bin/time", "-f", "%e %M", "-o", times};
  const auto run = test_support::runTool(
      {"--gitlab-url", target.baseURL(), "-restore", "-p", "other/restored", mirror}, timed);
  // Tested before the file is read, because GNU time puts a line about the exit status ahead of
  // the figures when the command fails.
  if (run.status != 0) {
    std::cerr << run.err;
    return 1;
  }
  double seconds = 0;
  long kib = 0;
  std::ifstream(times) >> seconds >> kib;
  const auto requests = target.requests().size();
  // The cast keeps the fraction: 5000 requests for 2000 issues print as 2.50, where integer
  // division would give 2.
  std::printf(
      "restore of %d issues with %d notes each, %d ms answers: %.1f s, %zu requests "
      "(%.2f per issue), peak memory %.1f MiB\n",
      issues, notes, delay, seconds, requests, static_cast<double>(requests) / issues,
      static_cast<double>(kib) / 1024);
  return 0;
}
