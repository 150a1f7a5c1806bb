#include "mirror/view/early_pages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>

#include "mirror/store/layout.hpp"
#include "temp_dir.hpp"

namespace mirror {
namespace {

using test_support::TempDir;

// Issues 1 to 3 as their files hold them, issue 2 naming issue 3 and 9.
KeptBatch threeIssues() {
  KeptBatch batch;
  for (std::int64_t iid = 1; iid <= 3; ++iid) {
    gitlab::Issue issue;
    issue.id = 100 + iid;
    issue.iid = iid;
    issue.title = "Issue " + std::to_string(iid);
    issue.description = iid == 2 ? "after #3, before #9" : "plain";
    issue.state = "opened";
    batch.items.push_back(
        {iid, 0, static_cast<support::StagedFiles::Serial>(10 + iid), std::move(issue)});
  }
  return batch;
}

ItemSpool::Entry entryOf(std::int64_t iid, support::StagedFiles::Serial file,
                         bool unchanged = false) {
  ItemSpool::Entry entry;
  entry.iid = iid;
  entry.state = "opened";
  entry.file = file;
  entry.unchanged = unchanged;
  return entry;
}

// A page is kept only where the mirror at the end is what it was made
// from: issue 2's own file, in its directory, not marked, older than the
// page, and every issue it names with a page as it was told.
TEST(EarlyPages, KeepsOnlyThePagesWhoseItemAndAnswersStillHold) {
  struct Case {
    std::string_view name;
    std::vector<ItemSpool::Entry> stored;
    std::set<std::int64_t> issues;  // with a page at the end
    std::optional<std::size_t> directoryOfTwo = 0;
    bool twoMissing = false;
    std::int64_t twoWrittenAt = 0;
  };
  const std::vector<ItemSpool::Entry> asListed{entryOf(1, 11), entryOf(2, 12), entryOf(3, 13)};
  const std::int64_t late = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"all hold", asListed, {1, 2, 3}},
      {"listed again later",
       {entryOf(1, 11), entryOf(2, 12), entryOf(3, 13), entryOf(2, 40)},
       {1, 2, 3}},
      {"left as its file was", {entryOf(1, 11), entryOf(2, 0, true), entryOf(3, 13)}, {1, 2, 3}},
      {"taken back", {entryOf(1, 11), entryOf(3, 13)}, {1, 2, 3}},
      {"in another directory", asListed, {1, 2, 3}, 1},
      {"marked as gone", asListed, {1, 2, 3}, 0, true},
      {"written after its page", asListed, {1, 2, 3}, 0, false, late},
      {"a named issue without a page", asListed, {1, 2}},
      {"a named issue with one", asListed, {1, 2, 3, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dest;
    std::unique_ptr<EarlyPages> early = EarlyPages::start(dest.path(), kIssueView);
    ASSERT_NE(early, nullptr);
    early->take(threeIssues());
    early->settle(c.stored);
    const auto has = [&c](std::int64_t iid) { return c.issues.contains(iid); };
    const FinalPages final{.hasIssuePage = has,
                           .hasMergeRequestPage = [](std::int64_t) { return false; },
                           .directoryOf = [&](std::int64_t iid) -> std::optional<std::size_t> {
                             return iid == 2 ? c.directoryOfTwo : 0;
                           },
                           .isMissing = [&](std::int64_t iid) { return iid == 2 && c.twoMissing; },
                           .modifiedAt = [&](std::int64_t iid) -> std::optional<std::int64_t> {
                             return iid == 2 ? c.twoWrittenAt : 0;
                           }};
    auto kept = early->keptPages(final);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    const bool keepsTwo = c.name == "all hold";
    const std::set<std::int64_t> expected =
        keepsTwo ? std::set<std::int64_t>{1, 2, 3} : std::set<std::int64_t>{1, 3};
    EXPECT_EQ(kept.value(), expected);
    const PageFolder folder = early->takeFolder();
    EXPECT_EQ(folder.modifiedAt(issuePageName(2)).has_value(), keepsTwo);
    EXPECT_TRUE(folder.modifiedAt(issuePageName(1)).has_value());
  }
}

// Where the kind already has pages, each is replaced alone as ever, and
// where it has a companion's file the page shows it: none is made early.
TEST(EarlyPages, StartOnlyWhereTheItemFileIsAllAndThePagesDirectoryEmpty) {
  for (const std::string file : {"html/issues/1.html", "comments/1.json"}) {
    SCOPED_TRACE(file);
    const TempDir dest;
    EXPECT_NE(EarlyPages::start(dest.path(), kIssueView), nullptr);
    std::filesystem::create_directories(std::filesystem::path(dest / file).parent_path());
    test_support::writeText(dest / file, "[]");
    EXPECT_EQ(EarlyPages::start(dest.path(), kIssueView), nullptr);
  }
}

}  // namespace
}  // namespace mirror
