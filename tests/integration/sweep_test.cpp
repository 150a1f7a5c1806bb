// -sweep: a full listing that marks the stored items the server no longer
// lists, keeps their files, and leaves every file alone whose content did
// not change.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mirror/store/deleted_items.hpp"
#include "mirror/store/sync_state.hpp"
#include "mirror_fixture.hpp"

namespace {

using test_support::exists;
using test_support::FakeIssue;
using test_support::MirrorTest;
using test_support::onDiscussions;
using test_support::readText;
using test_support::sampleIssues;

class Sweep : public MirrorTest {
 protected:
  // The issues of `all` but those numbered in `gone`.
  static std::vector<FakeIssue> without(const std::vector<FakeIssue>& all,
                                        const std::vector<std::int64_t>& gone) {
    std::vector<FakeIssue> kept;
    for (const FakeIssue& issue : all) {
      if (std::find(gone.begin(), gone.end(), issue.iid) == gone.end()) kept.push_back(issue);
    }
    return kept;
  }
  mirror::DeletedItems deleted(const std::string& relative = "deleted.json") const {
    auto items = mirror::decodeDeleted(readText(file(relative)));
    EXPECT_TRUE(items.ok()) << items.error().message();
    return items.ok() ? items.value() : mirror::DeletedItems();
  }
  support::Timestamp lastSync() const {
    return mirror::decodeState(readText(file(".sync-state.json"))).value().lastSync;
  }
};

// The number of entries of index.json that carry the deleted member, and
// whether issue `iid`'s does.
std::size_t deletedMembers(const std::string& index) {
  std::size_t count = 0;
  for (std::size_t at = index.find("\"deleted\": true"); at != std::string::npos;
       at = index.find("\"deleted\": true", at + 1)) {
    ++count;
  }
  return count;
}
bool entryIsMarked(const std::string& index, std::int64_t iid) {
  const std::size_t entry = index.find("\"iid\": " + std::to_string(iid) + ",");
  const std::size_t end = index.find('}', entry);
  return entry != std::string::npos &&
         index.substr(entry, end - entry).find("\"deleted\": true") != std::string::npos;
}

TEST_F(Sweep, MarksAnIssueTheServerNoLongerListsAndTakesTheMarkOffWhenItReturns) {
  auto issues = sampleIssues(5);
  server_.setIssues(issues);
  ASSERT_EQ(sync().status, 0);
  const std::string unswept = readText(file("index.json"));

  server_.setIssues(without(issues, {3}));
  auto run = sync({"-sweep"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Full sync\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Synced 4 issues (0 new, 4 updated, 0 moved), 5 total\n"
                         "No longer on the server: 1 issues (3)\n"),
            std::string::npos)
      << run.out;
  const support::Timestamp sweptAt = lastSync();
  auto marked = deleted();
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].iid, 3);
  EXPECT_EQ(marked[0].file, "closed/3.json");
  EXPECT_EQ(marked[0].missingSince, sweptAt);
  EXPECT_TRUE(exists(file("closed/3.json")));
  const std::string index = readText(file("index.json"));
  EXPECT_EQ(deletedMembers(index), 1u);
  EXPECT_TRUE(entryIsMarked(index, 3)) << index;
  // Nothing but the member is added.
  std::string unmarked = index;
  unmarked.erase(unmarked.find(",\n    \"deleted\": true"), 21);
  EXPECT_EQ(unmarked, unswept);

  // A later sweep keeps the first one's time and names no one anew.
  run = sync({"-sweep"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("No longer on the server"), std::string::npos) << run.out;
  ASSERT_EQ(deleted().size(), 1u);
  EXPECT_EQ(deleted()[0].missingSince, sweptAt);

  // Any run that lists it again takes it out, and the record goes with its
  // last entry.
  issues[2].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(exists(file("deleted.json")));
  EXPECT_EQ(deletedMembers(readText(file("index.json"))), 0u);
}

TEST_F(Sweep, MarksMergeRequestsInTheirOwnRecord) {
  auto items = sampleIssues(3);
  server_.setIssues(items);
  server_.setMergeRequests(items);
  ASSERT_EQ(sync({"-merge-requests"}).status, 0);
  server_.setMergeRequests(without(items, {1}));
  const auto run = sync({"-merge-requests", "-sweep"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("No longer on the server: 0 issues, 1 merge requests (1)\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(exists(file("deleted.json")));
  ASSERT_EQ(deleted("merge_requests/deleted.json").size(), 1u);
  EXPECT_EQ(deleted("merge_requests/deleted.json")[0].file, "open/1.json");
  EXPECT_TRUE(entryIsMarked(readText(file("merge_requests/index.json")), 1));
}

TEST_F(Sweep, IsRefusedWithAFilterBeforeAnyRequest) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-open-only"}, "-open-only"},
      {{"-after", "2024-01-01"}, "-after"},
      {{"-before", "2024-01-01"}, "-before"},
      {{"-open-only", "-after", "2024-01-01", "-before", "2025-01-01"},
       "-open-only, -after or -before"},
  };
  for (const auto& [filters, named] : cases) {
    SCOPED_TRACE(named);
    std::vector<std::string> options{"-sweep"};
    options.insert(options.end(), filters.begin(), filters.end());
    const auto run = sync(options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "error: -sweep cannot be used with " + named +
                           ": a filtered listing cannot tell a deleted item from one filtered "
                           "out\n");
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(exists(dest()));
  }
}

// More than half of the stored items not marked yet would be marked: the
// token more likely lost access to them than they were all deleted.
TEST_F(Sweep, MarksNothingOfAKindWhenTheListingNamesFewerThanHalfOfItsItems) {
  struct Case {
    std::vector<std::int64_t> gone;
    bool refused;
  };
  const Case cases[] = {{{1, 2}, false}, {{1, 2, 3}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gone.size());
    std::filesystem::remove_all(dest());
    const auto issues = sampleIssues(4);
    server_.setIssues(issues);
    ASSERT_EQ(sync().status, 0);
    server_.setIssues(without(issues, c.gone));
    const auto run = sync({"-sweep"});
    if (!c.refused) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(deleted().size(), 2u);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "warning: the listing names 1 of 4 stored issues; nothing marked (is the token "
              "still allowed to see them?)\n");
    EXPECT_EQ(run.out.find("No longer on the server"), std::string::npos) << run.out;
    EXPECT_FALSE(exists(file("deleted.json")));
    EXPECT_EQ(deletedMembers(readText(file("index.json"))), 0u);
    // The rest of the run is done: the window moves on.
    EXPECT_NE(run.out.find("Synced 1 issues (0 new, 1 updated, 0 moved), 4 total\n"),
              std::string::npos);
    EXPECT_TRUE(exists(file("open/1.json")));
  }
}

std::int64_t timeOfFile(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
}

// Every file of the mirror, set an hour back first, with its time.
std::map<std::string, std::int64_t> agedMirrorFiles(const std::string& dest) {
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::map<std::string, std::int64_t> times;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dest)) {
    if (!entry.is_regular_file()) continue;
    std::filesystem::last_write_time(entry.path(), hourAgo);
    times[std::filesystem::relative(entry.path(), dest).string()] = timeOfFile(entry.path());
  }
  return times;
}

TEST_F(Sweep, LeavesEveryFileAloneWhoseContentDidNotChange) {
  auto issues = sampleIssues(6);
  server_.setIssues(issues);
  server_.setMergeRequests(sampleIssues(2));
  const std::vector<std::string> options{"-merge-requests", "-comments", "-sweep"};
  ASSERT_EQ(sync(options).status, 0);
  server_.setIssues(without(issues, {6}));
  ASSERT_EQ(sync(options).status, 0);
  ASSERT_TRUE(exists(file("deleted.json")));

  // Issue 2 changes on the server; nothing else does.
  issues[1].title = "Renamed";
  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(without(issues, {6}));
  const auto before = agedMirrorFiles(dest());
  server_.clearRequests();
  const auto run = sync(options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::set<std::string> written{".sync-state.json",
                                      "comments/.window.json",
                                      "merge_requests/.window.json",
                                      "merge_requests/comments/.window.json",
                                      "merge_requests/approvals/.window.json",
                                      "open/2.json",
                                      "index.json"};
  for (const auto& [path, time] : before) {
    SCOPED_TRACE(path);
    if (written.contains(path)) continue;
    EXPECT_EQ(timeOfFile(file(path)), time);
  }
  EXPECT_NE(timeOfFile(file("open/2.json")), before.at("open/2.json"));
  EXPECT_NE(timeOfFile(file("index.json")), before.at("index.json"));
  // Issue 2's comments were fetched again, and are as they were.
  EXPECT_EQ(timeOfFile(file("comments/2.json")), before.at("comments/2.json"));
  // The companions keep their own window: only the changed issue is asked
  // for its comments.
  std::size_t discussions = 0;
  for (const auto& request : server_.requests()) {
    for (std::int64_t iid = 1; iid <= 6; ++iid)
      discussions += onDiscussions(iid)(request) ? 1U : 0U;
  }
  EXPECT_EQ(discussions, 1u);
}

// Leaving unchanged files alone changes nothing of what the files hold:
// an item listed twice whose first copy changed and second did not, a
// state's move, a new item, an unchanged one and a link in an unchanged
// file's place (replaced, as every run replaces one) end as a plain full
// sync leaves them.
TEST_F(Sweep, LeavesTheFilesAsAFullSyncDoes) {
  auto issues = sampleIssues(3);
  server_.setIssues(issues);
  const std::string swept = dir_ / "swept";
  ASSERT_EQ(syncInto(swept).status, 0);
  ASSERT_EQ(sync().status, 0);
  std::filesystem::rename(swept + "/closed/3.json", dir_ / "3.json");
  std::filesystem::create_symlink(dir_ / "3.json", swept + "/closed/3.json");

  FakeIssue renamed = issues[1];
  renamed.title = "Renamed";
  issues[0].state = "closed";
  FakeIssue added = issues[2];
  added.iid = 4;
  added.id = 4004;
  server_.setIssues({issues[0], renamed, issues[1], issues[2], added});
  ASSERT_EQ(syncInto(swept, {"-sweep"}).status, 0);
  std::filesystem::remove(file(".sync-state.json"));
  ASSERT_EQ(sync().status, 0);
  EXPECT_EQ(test_support::treeWithoutSyncTime(swept), test_support::treeWithoutSyncTime(dest()));
  EXPECT_EQ(readText(swept + "/open/2.json"), readText(file("open/2.json")));
  EXPECT_FALSE(std::filesystem::is_symlink(swept + "/closed/3.json"));
}

// The view marks the item with the day it went missing, on the index and
// on its page, which it keeps; the mark goes when the item returns, even
// where its file is left as it was.
TEST_F(Sweep, TheViewMarksAnItemNoLongerOnTheServerAndKeepsItsPage) {
  const auto issues = sampleIssues(3);
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-html"}).status, 0);
  server_.setIssues(without(issues, {2}));
  auto run = sync({"-sweep", "-html"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string day =
      support::formatTimestampSeconds(deleted().at(0).missingSince).substr(0, 10);
  const std::string mark = "no longer on the server since ";
  const std::string page = readText(file("html/issues/2.html"));
  EXPECT_NE(page.find(mark), std::string::npos) << page;
  EXPECT_EQ(readText(file("html/issues/1.html")).find(mark), std::string::npos);
  const std::string index = readText(file("html/index.html"));
  EXPECT_NE(index.find("open · " + mark + day), std::string::npos) << index;
  EXPECT_EQ(index.find(mark), index.rfind(mark));
  EXPECT_NE(readText(file("html/index.js")).find("\n2,\"Issue number 2\",[1,\"" + day + "\"]"),
            std::string::npos);

  server_.setIssues(issues);
  run = sync({"-sweep", "-html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readText(file("html/issues/2.html")).find(mark), std::string::npos);
  EXPECT_EQ(readText(file("html/index.html")).find(mark), std::string::npos);
}

}  // namespace
