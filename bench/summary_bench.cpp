// Times the summary index rebuild over many issue files, next to the time
// `cat` takes to read the same files:
//   bench/summary_bench [--duplicate] [files...]   (default: 100000 200000)
// With --duplicate each size is also timed with one issue number twice.
// Files are written once per size into a temporary mirror; every timing is
// the best of three with the files in the page cache.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "gitlab/issue_json.hpp"
#include "mirror/store/summary_index.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double bestOfThree(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void writeMirror(const std::string& dest, int files) {
  (void)support::createDirectories(dest + "/open");
  (void)support::createDirectories(dest + "/closed");
  gitlab::Issue issue;
  issue.title = "A title of ordinary length for an issue";
  issue.description = std::string(1200, 'd');
  issue.state = "opened";
  issue.labels = std::vector<std::string>{"bug", "backend"};
  issue.author = {3, "grace", "Grace Hopper"};
  issue.webURL = "https://gitlab.example.com/group/project/-/issues/";
  for (int iid = 1; iid <= files; ++iid) {
    issue.iid = iid;
    issue.state = iid % 3 == 0 ? "closed" : "opened";
    const std::string dir = dest + (iid % 3 == 0 ? "/closed/" : "/open/");
    (void)support::writeFileAtomically(dir + std::to_string(iid) + ".json",
                                       gitlab::encodeIssue(issue));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  bool withDuplicate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--duplicate") {
      withDuplicate = true;
    } else {
      sizes.push_back(static_cast<int>(std::strtol(argv[i], nullptr, 10)));
    }
  }
  if (sizes.empty()) sizes = {100000, 200000};
  for (const int files : sizes) {
    test_support::TempDir dir;
    const std::string dest = dir / "dest";
    writeMirror(dest, files);
    const std::string cat =
        "cd " + dest + " && find open closed -name '*.json' -print0 | xargs -0 cat > /dev/null";
    const double catSeconds = bestOfThree([&] { (void)std::system(cat.c_str()); });
    const double rebuildSeconds = bestOfThree([&] {
      if (!mirror::buildSummaryIndex(dest).ok()) std::abort();
    });
    std::printf("files=%d rebuild=%.3fs (%.2f us/file) cat=%.3fs\n", files, rebuildSeconds,
                rebuildSeconds * 1e6 / files, catSeconds);
    if (withDuplicate) {
      // One issue also left in the other directory: equal numbers take the
      // exchange sort over every record numbered at least the shared number.
      for (const int shared : {files, 1}) {
        const std::string name = std::to_string(shared) + ".json";
        const bool open = shared % 3 != 0;
        const std::string from = dest + (open ? "/open/" : "/closed/") + name;
        const std::string copy = dest + (open ? "/closed/" : "/open/") + name;
        (void)std::system(("cp " + from + " " + copy).c_str());
        const double seconds = bestOfThree([&] {
          if (!mirror::buildSummaryIndex(dest).ok()) std::abort();
        });
        std::remove(copy.c_str());
        std::printf("files=%d with number %d twice: rebuild=%.3fs\n", files + 1, shared, seconds);
      }
    }
  }
  return 0;
}
