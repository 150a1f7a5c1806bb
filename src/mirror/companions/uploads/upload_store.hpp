#pragma once
// The project's uploads kept under Dest/uploads/<secret>/<name>: each
// obtained once per run, from the disk where it is already stored (an
// upload never changes), else downloaded, streamed to its file.

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "mirror/companions/companion.hpp"
#include "support/error.hpp"

namespace mirror {

// What became of one upload in this run: every issue that links it shares it.
struct UploadOutcome {
  std::optional<std::string> file;  // as the record names it; none when unavailable
  std::int64_t size = 0;
  std::string sha256;
  std::optional<std::string> unavailable;  // why, when it is
};

// "<secret>/<name>" for messages: the name as stored, which holds no
// control character that could play tricks on a terminal.
std::string uploadName(const std::string& secret, const std::string& filename);

class UploadStore {
 public:
  explicit UploadStore(std::string dest) : dest_(std::move(dest)) {}

  // The outcome of upload `<secret>/<filename>` (the name decoded), the same
  // for every caller of a run, who may be on any worker; `added` is set for
  // the one caller that downloaded it. An answer 403, 404 or 410, or a
  // sign-in page, makes it unavailable; any other failure is "fetching
  // attachment %s of issue %d: %w" (the issue of `work`).
  support::Result<UploadOutcome> obtain(const IssueWork& work, const std::string& secret,
                                        const std::string& filename, bool& added);

 private:
  support::Result<UploadOutcome> storedOrDownloaded(const IssueWork& work,
                                                    const std::string& secret,
                                                    const std::string& filename, bool& added) const;

  const std::string dest_;
  std::mutex mutex_;  // guards outcomes_; each future is shared as it is
  std::map<std::string, std::shared_future<support::Result<UploadOutcome>>> outcomes_;
};

}  // namespace mirror
