// -comments: every issue's discussions in comments/<iid>.json, fetched for
// the issues that need them and kept current incrementally.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "mirror_fixture.hpp"
#include "support/timestamp.hpp"

namespace {

using test_support::fixture;
using test_support::MirrorTest;
using test_support::onDiscussions;
using test_support::readText;
using test_support::readTree;
using test_support::treeWithoutSyncTime;

// A discussion of one note as the server sends it, with `extra` members.
std::string discussion(const std::string& id, std::int64_t noteId, const std::string& extra) {
  return R"({"id":")" + id + R"(","individual_note":true,"notes":[{"id":)" +
         std::to_string(noteId) + R"(,"type":null,"body":"note )" + std::to_string(noteId) +
         R"(","author":{"id":1,"username":"root","name":"Administrator","state":"active"},)"
         R"("created_at":"2026-03-01T10:00:00.000Z","updated_at":"2026-03-01T10:00:00.000Z",)"
         R"("system":false,"noteable_iid":1,"resolvable":false)" +
         extra + "}]}";
}

// The stored form of discussion(id, noteId, ...) with `internal`.
std::string storedDiscussion(const std::string& id, std::int64_t noteId, bool internal) {
  return "  {\n    \"id\": \"" + id +
         "\",\n    \"individual_note\": true,\n    \"notes\": [\n      {\n        \"id\": " +
         std::to_string(noteId) + ",\n        \"type\": null,\n        \"body\": \"note " +
         std::to_string(noteId) +
         "\",\n        \"author\": {\n          \"id\": 1,\n          \"username\": \"root\",\n"
         "          \"name\": \"Administrator\"\n        },\n"
         "        \"created_at\": \"2026-03-01T10:00:00Z\",\n"
         "        \"updated_at\": \"2026-03-01T10:00:00Z\",\n        \"system\": false,\n"
         "        \"internal\": " +
         (internal ? "true" : "false") +
         ",\n        \"resolvable\": false,\n        \"resolved\": false,\n"
         "        \"resolved_by\": null,\n        \"resolved_at\": null\n      }\n    ]\n  }";
}

// The text of member `name` of a JSON object written by the tool, up to
// the end of its line, or of its closing bracket for an array.
std::string memberOf(const std::string& json, const std::string& name) {
  const std::size_t start = json.find("\"" + name + "\": ");
  if (start == std::string::npos) return {};
  const std::size_t value = start + name.size() + 4;
  const bool array = json.compare(value, 2, "[\n") == 0;
  const std::size_t end = array ? json.find("\n  ]", value) + 4 : json.find_first_of(",\n", value);
  return json.substr(value, end - value);
}

class Comments : public MirrorTest {
 protected:
  test_support::ToolRun syncComments() { return sync({"-comments"}); }

  std::size_t requestsFor(std::int64_t iid) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += onDiscussions(iid)(request) ? 1U : 0U;
    return count;
  }
};

TEST_F(Comments, AFullSyncWritesEveryIssuesDiscussions) {
  server_.setIssues(test_support::sampleIssues(4));
  // 1: none. 2: the realistic page: a resolved thread with a reply, a system
  // note and an internal note. 3: three pages, the middle one short (the
  // server dropped what the caller may not read). 4: an older server that
  // sends only "confidential".
  server_.setDiscussionPages(2, {fixture("issue-discussions-page.json")});
  server_.setDiscussionPages(
      3, {"[" + discussion("a", 1, "") + "]", "[]", "[" + discussion("b", 2, "") + "]"});
  server_.setDiscussionPages(
      4, {"[" + discussion("c", 3, R"(,"confidential":true)") + "," +
          discussion("d", 4, R"(,"confidential":false)") + "," +
          discussion("e", 5, R"(,"confidential":true,"internal":false)") + "]"});
  const auto run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n\rFetched comments of 0 of 4 issues..."), std::string::npos);
  EXPECT_NE(run.out.find("\rFetched comments of 4 of 4 issues...\n"
                         "Synced 4 issues (4 new, 0 updated, 0 moved), 4 total\n"
                         "Synced comments of 4 issues (9 comments)\n"),
            std::string::npos)
      << run.out;

  EXPECT_EQ(readText(file("comments/1.json")), "[]");
  EXPECT_EQ(readText(file("comments/2.json")), fixture("issue-discussions-page.expected.json"));
  EXPECT_EQ(readText(file("comments/3.json")), "[\n" + storedDiscussion("a", 1, false) + ",\n" +
                                                   storedDiscussion("b", 2, false) + "\n]");
  EXPECT_EQ(readText(file("comments/4.json")), "[\n" + storedDiscussion("c", 3, true) + ",\n" +
                                                   storedDiscussion("d", 4, false) + ",\n" +
                                                   storedDiscussion("e", 5, false) + "\n]");
  EXPECT_EQ(requestsFor(3), 3u);
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.header("private-token"), test_support::kTestToken);
  }
  const auto lines = server_.requests();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const auto& request) {
                           return request.requestLine ==
                                  "GET /api/v4/projects/group%2Fproject/issues/3/discussions?"
                                  "page=2&per_page=100 HTTP/1.1";
                         }),
            lines.end());
}

TEST_F(Comments, IncrementalRunsFetchWhatMayHaveChangedAndBackfillWhatIsMissing) {
  auto issues = test_support::sampleIssues(6);
  server_.setIssues(issues);
  ASSERT_EQ(sync().status, 0);  // a mirror made without -comments

  // Enabling -comments backfills every issue.
  server_.clearRequests();
  auto run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Synced comments of 6 issues (0 comments)\n"), std::string::npos);
  for (std::int64_t iid = 1; iid <= 6; ++iid) EXPECT_EQ(requestsFor(iid), 1u) << iid;

  // Issue 2 is updated on the server; issue 4's updated_at stays old; issue
  // 5 was updated a minute before the window starts (its stored file says
  // so), so a comment may have come without moving it into the window. A
  // deleted issue file takes its comments file with it.
  const std::string state = readText(file(".sync-state.json"));
  const std::size_t start = state.find("\"last_sync\": \"") + 14;
  auto since = support::parseTimestamp(state.substr(start, state.find('"', start) - start)).value();
  since.unixSeconds -= 60;
  std::string stored = readText(file("open/5.json"));
  const std::size_t updated = stored.find("\"updated_at\": \"") + 15;
  stored.replace(updated, stored.find('"', updated) - updated, support::formatTimestamp(since));
  test_support::writeText(file("open/5.json"), stored);
  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  std::filesystem::remove(file("closed/6.json"));
  server_.clearRequests();
  run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requestsFor(2), 1u);
  EXPECT_EQ(requestsFor(4), 0u);
  EXPECT_EQ(requestsFor(5), 1u);
  EXPECT_FALSE(test_support::exists(file("comments/6.json")));
  EXPECT_TRUE(test_support::exists(file("comments/4.json")));
}

// Each clause of the rule by itself, on an incremental run after every issue
// has its comments file: an issue fetched in this run (with an old
// updated_at), stored issues updated 119, 120 and 121 seconds before the
// window starts, and an issue whose comments file is gone. Then a full sync,
// after the state is deleted, fetches every issue's comments again.
TEST_F(Comments, EachClauseOfTheSelectionRuleFetchesByItself) {
  const auto issues = test_support::sampleIssues(6);
  server_.setIssues(issues);
  ASSERT_EQ(syncComments().status, 0);
  const std::string state = readText(file(".sync-state.json"));
  const std::size_t start = state.find("\"last_sync\": \"") + 14;
  const auto since =
      support::parseTimestamp(state.substr(start, state.find('"', start) - start)).value();
  const auto updateStored = [&](const std::string& path, std::int64_t secondsBefore) {
    support::Timestamp at = since;
    at.unixSeconds -= secondsBefore;
    std::string stored = readText(file(path));
    const std::size_t updated = stored.find("\"updated_at\": \"") + 15;
    stored.replace(updated, stored.find('"', updated) - updated, support::formatTimestamp(at));
    test_support::writeText(file(path), stored);
  };
  updateStored("open/2.json", 119);
  updateStored("closed/3.json", 120);
  updateStored("open/4.json", 121);
  std::filesystem::remove(file("comments/5.json"));
  server_.script(test_support::onPage(1),
                 {.body = "[" + test_support::richIssueJson(issues[0]) + "]", .times = 1});
  server_.clearRequests();
  auto run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t expected[] = {1, 1, 1, 0, 1, 0};
  for (std::int64_t iid = 1; iid <= 6; ++iid) {
    EXPECT_EQ(requestsFor(iid), expected[iid - 1]) << "issue " << iid;
  }

  std::filesystem::remove(file(".sync-state.json"));
  server_.clearRequests();
  run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  for (std::int64_t iid = 1; iid <= 6; ++iid) EXPECT_EQ(requestsFor(iid), 1u) << "issue " << iid;
}

TEST_F(Comments, AFailedFetchEndsTheRunAndTheNextRunCompletesIt) {
  server_.setIssues(test_support::sampleIssues(12));
  for (std::int64_t iid = 1; iid <= 12; ++iid) {
    server_.setDiscussionPages(iid, {"[" + discussion("t" + std::to_string(iid), iid, "") + "]"});
  }
  const std::string reference = dir_ / "reference";
  ASSERT_EQ(test_support::runTool(
                {"--gitlab-url", server_.baseURL(), "-p", "group/project", "-comments", reference},
                {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}})
                .status,
            0);

  server_.script(onDiscussions(7), {.status = 500, .body = "boom"});
  auto run = syncComments();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: fetching comments of issue 7: API error 500: boom\n");
  // With both streams in one log, the error starts a line of its own.
  const auto logged = test_support::runTool(
      {"--gitlab-url", server_.baseURL(), "-p", "group/project", "-comments", dest()},
      {.set = {{"GITLAB_TOKEN", test_support::kTestToken}},
       .wrapper = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"}});
  EXPECT_NE(logged.out.find("issues...\nerror: fetching comments of issue 7: "), std::string::npos)
      << logged.out;
  EXPECT_FALSE(test_support::exists(file(".sync-state.json")));
  EXPECT_FALSE(test_support::exists(file("comments/7.json")));
  // The files written before the failure are recorded as complete.
  const std::set<std::int64_t> completed = test_support::completedIn(file("comments"));
  for (const auto& [path, content] : readTree(dest())) {
    if (path == "comments/.completed") continue;
    EXPECT_FALSE(path.starts_with("comments/.")) << "a partial file: " << path;
  }

  server_.clearScripts();
  server_.clearRequests();
  run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(completed.contains(7));
  for (std::int64_t iid = 1; iid <= 12; ++iid) {
    EXPECT_EQ(requestsFor(iid), completed.contains(iid) ? 0U : 1U) << iid;
  }
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(reference));
}

// An issue deleted on the server (its discussions answer 404) is warned of
// and left out; the run succeeds, and later runs do not ask for it again.
TEST_F(Comments, AnIssueGoneFromTheServerIsWarnedOfAndNotAskedAgain) {
  server_.setIssues(test_support::sampleIssues(3));
  ASSERT_EQ(sync().status, 0);  // a mirror made without -comments
  server_.script(onDiscussions(2), {.status = 404, .body = R"({"message":"404 Not found"})"});
  server_.clearRequests();
  auto run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: issue 2 is no longer on the server; its comments were not fetched\n");
  EXPECT_NE(run.out.find("\rFetched comments of 3 of 3 issues...\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Synced comments of 2 issues (0 comments)\n"), std::string::npos);
  EXPECT_FALSE(test_support::exists(file("comments/2.json")));
  EXPECT_TRUE(test_support::exists(file("comments/3.json")));

  // The comments' window starts at the very instant the issues' does.
  const std::string window = readText(file("comments/.window.json"));
  EXPECT_EQ(memberOf(window, "last_sync"),
            memberOf(readText(file(".sync-state.json")), "last_sync"));
  EXPECT_EQ(memberOf(window, "gone"), "[\n    2\n  ]");

  server_.clearRequests();
  run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(requestsFor(2), 0u);

  // Back on the server, it is fetched again and is gone no more.
  auto issues = test_support::sampleIssues(3);
  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  server_.clearScripts();
  run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requestsFor(2), 1u);
  EXPECT_TRUE(test_support::exists(file("comments/2.json")));
  EXPECT_EQ(memberOf(readText(file("comments/.window.json")), "gone"), "[]");
}

// The comments keep a window of their own: a run without -comments that
// fetches an updated issue does not make the next -comments run skip it.
TEST_F(Comments, ARunWithoutTheOptionDoesNotMakeTheNextOneSkipAComment) {
  auto issues = test_support::sampleIssues(3);
  server_.setIssues(issues);
  ASSERT_EQ(syncComments().status, 0);
  // Both windows start an hour ago, and issue 1 got a comment half an hour
  // ago: well outside the two minutes' margin of any window taken now.
  support::Timestamp hourAgo = support::localNow();
  hourAgo.unixSeconds -= 3600;
  for (const std::string path : {".sync-state.json", "comments/.window.json"}) {
    std::string text = readText(file(path));
    const std::size_t start = text.find("\"last_sync\": \"") + 14;
    text.replace(start, text.find('"', start) - start, support::formatTimestamp(hourAgo));
    test_support::writeText(file(path), text);
  }
  support::Timestamp halfHourAgo = hourAgo;
  halfHourAgo.unixSeconds += 1800;
  issues[0].updatedAt = support::formatTimestamp(halfHourAgo);
  server_.setIssues(issues);
  server_.setDiscussionPages(1, {"[" + discussion("new", 9, "") + "]"});

  ASSERT_EQ(sync().status, 0);  // fetches issue 1, not its comments
  server_.clearRequests();
  const auto run = syncComments();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requestsFor(1), 1u);
  EXPECT_EQ(readText(file("comments/1.json")), "[\n" + storedDiscussion("new", 9, false) + "\n]");
}

TEST_F(Comments, WithoutTheOptionNothingOfThemIsAskedOrWritten) {
  server_.setIssues(test_support::sampleIssues(3));
  const auto run = sync();
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_FALSE(test_support::exists(file("comments")));
  EXPECT_EQ(run.out.find("comments"), std::string::npos);
}

}  // namespace
