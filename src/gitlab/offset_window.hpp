#pragma once
// Which pages of an offset listing may be asked while earlier ones are
// still under way, for a listing that keeps several in flight: the pages
// are claimed in order, each claim waiting until the one before it has been
// sent (paced), so that page k goes before page k+1; at most `jobs` pages
// are between their claim and their handing on; and a page goes only where
// it exists, as far as the listing knows. Where the server counts the pages
// (X-Total-Pages) that is up to the last one; where it does not, at most
// `jobs` - 1 pages past the last page handed on, so that a listing asks at
// most `jobs` - 2 pages more than a sequential one, after its last. The
// page after the last one handed on may always go: a sequential listing
// would ask it too. Every call may come from any thread.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

namespace gitlab {

class OffsetWindow {
 public:
  // After pages 1 to `handed` were handed on, the last telling `totalPages`
  // where the server counted them.
  OffsetWindow(int jobs, int handed, std::optional<int> totalPages);

  // The next page to fetch, once the window lets it go and the page claimed
  // before it was sent; none once the listing has ended.
  std::optional<int> claim();
  // Page `number`, claimed, goes now: the next page may be claimed.
  void sent(int number);
  // Page `number`'s outcome is there, for the reader to take.
  void arrived(int number);
  // Waits until page `number`'s outcome is there.
  void awaitArrival(int number);
  // Page `number`, the one after the last handed on, was handed on;
  // `totalPages` as it told them.
  void handedOn(int number, std::optional<int> totalPages);
  // No page is claimed from now on.
  void end();

 private:
  bool mayClaim() const;

  const int jobs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // All below are guarded by mutex_.
  int handed_;
  int claimed_;
  std::optional<int> totalPages_;
  bool sending_ = false;  // the last page claimed has not been sent yet
  std::set<int> arrived_;
  bool ended_ = false;
};

}  // namespace gitlab
