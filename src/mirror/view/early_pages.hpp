#pragma once
// A kind's pages rendered while its items are still being listed, from the
// records the spool hands on as it stages their files (kept_items.hpp): the
// view's work then fills the cores the listing leaves idle, and no page
// reads back or decodes again a file the run just wrote.
//
// Only where what a page shows is the item's file alone: the kind has no
// companion's file, the run fetches no labels, and the kind's pages'
// directory holds nothing, so that the pages go into a fresh folder that
// the view puts in place at the end (page_folder.hpp) and a kill leaves
// them where the next view removes them. A page also depends on which
// items the mirror holds at the end ("#12" links to a page where there is
// one): each page records what it asked, and once the run is complete the
// view keeps only the pages whose item file is the one they were made from
// and whose every answer still holds, and renders the others as ever.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mirror/store/item_spool.hpp"
#include "mirror/store/kept_items.hpp"
#include "mirror/store/vocabulary.hpp"
#include "mirror/view/page_folder.hpp"
#include "mirror/view/view_kind.hpp"
#include "support/directory.hpp"
#include "support/error.hpp"
#include "support/ordered_pipe.hpp"

namespace mirror {

// Whether the view has a page of an item at the end of the run: its kind's,
// for the other kind's links.
struct FinalPages {
  std::function<bool(std::int64_t)> hasIssuePage;
  std::function<bool(std::int64_t)> hasMergeRequestPage;
  // Which of the kind's directories holds the item's file; none without one.
  std::function<std::optional<std::size_t>(std::int64_t)> directoryOf;
  std::function<bool(std::int64_t)> isMissing;  // marked as no longer on the server
  // When the item's file was last written.
  std::function<std::optional<std::int64_t>(std::int64_t)> modifiedAt;
};

class EarlyPages final : public KeptItemSink {
 public:
  // Starts rendering the pages of `view`'s kind of the mirror in `dest` on
  // every core the run may use; none where they cannot be made early, or
  // where the view's directory cannot be prepared (the view at the end then
  // does everything, and says what failed).
  static std::unique_ptr<EarlyPages> start(const std::string& dest, const ViewKind& view);
  ~EarlyPages() override;
  EarlyPages(const EarlyPages&) = delete;
  EarlyPages& operator=(const EarlyPages&) = delete;

  // On the spool's keeping thread.
  void take(KeptBatch&& batch) override;

  // Once the kind's items are stored, on the run's thread: which file each
  // item has, the last entry of each number.
  void settle(std::span<const ItemSpool::Entry> entries);

  const ViewKind& view() const { return view_; }
  // Waits for the pages in hand, removes those that `final` shows are not
  // what the view renders now, and returns the numbers of the others and
  // the folder, to render the rest into and put in place. Once.
  support::Result<std::set<std::int64_t>> keptPages(const FinalPages& final);
  PageFolder takeFolder() { return std::move(*folder_); }

 private:
  // What a page asked of the mirror, and what it was told.
  struct Asked {
    bool mergeRequest = false;
    std::int64_t iid = 0;
    bool answer = false;
  };
  struct Rendered {
    std::int64_t iid = 0;
    std::size_t directory = 0;
    support::StagedFiles::Serial file = 0;
    std::int64_t writtenAt = 0;  // the page's time, as its file has it
    std::vector<Asked> asked;
  };

  EarlyPages(const ViewKind& view, std::vector<std::string> directories, support::Directory html,
             Vocabulary vocabulary);
  void renderTaken();
  void render(KeptItem& item, std::vector<Rendered>& rendered);
  bool holds(const Rendered& page, const FinalPages& final) const;
  void finish();

  const ViewKind& view_;
  const std::vector<std::string> directories_;  // the kind's, for messages
  support::Directory html_;
  std::optional<PageFolder> folder_;
  const Vocabulary vocabulary_;
  // The highest number handed on: a "#12" up to it is taken to have a page
  // (the listing names the newest first), which the end checks.
  std::atomic<std::int64_t> highest_{0};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // guards what follows, written by the renderers
  std::unordered_set<std::int64_t> claimed_;
  std::vector<Rendered> rendered_;

  // The run's thread's.
  std::unordered_map<std::int64_t, std::optional<support::StagedFiles::Serial>> stored_;
  bool finished_ = false;

  support::OrderedPipe<KeptBatch> taken_;
  std::vector<std::jthread> renderers_;  // last: they start once the rest is ready
};

}  // namespace mirror
