// -events: each issue's label, milestone and state events in
// events/<iid>.json, every event kept whole, fetched for the issues that need
// them by the same rule as the comments.

#include <gtest/gtest.h>

#include <filesystem>

#include "mirror_fixture.hpp"

namespace {

using test_support::fixture;
using test_support::MirrorTest;
using test_support::onIssueList;
using test_support::readText;
using test_support::treeWithoutSyncTime;

// The tests pick a list by its index here: 0 for labels, 1 for milestones, 2 for states.
// `eventsFile` takes its arguments in the same order.
const char* const kLists[] = {"resource_label_events", "resource_milestone_events",
                              "resource_state_events"};

// `page` as it stands inside the events file: one level deeper, the
// characters the server escapes and the writer need not as themselves.
std::string nested(std::string page) {
  while (page.ends_with('\n')) page.pop_back();
  // Two spaces go in after each newline, and the step of 3 passes the newline and both of them:
  // "a\nb" has its newline at 1, becomes "a\n  b", and the search goes on at 4, the "b". Trailing
  // newlines are dropped first, or the text would end in a line of spaces.
  for (std::size_t at = 0; (at = page.find('\n', at)) != std::string::npos; at += 3) {
    page.insert(at + 1, "  ");
  }
  // The condition sets `at` before it is read. Each pass removes one escape, so searching from the
  // start again comes to an end.
  for (std::size_t at; (at = page.find("\\u2014")) != std::string::npos;) {
    page.replace(at, 6, "\u2014");
  }
  return page;
}

// Each argument is JSON text already indented for its place, with "[]" for a list without events.
// The result has no newline at its end, and the files are compared with it byte for byte.
std::string eventsFile(const std::string& labels, const std::string& milestones,
                       const std::string& states) {
  return "{\n  \"label_events\": " + labels + ",\n  \"milestone_events\": " + milestones +
         ",\n  \"state_events\": " + states + "\n}";
}

class Events : public MirrorTest {
 protected:
  // "-events" goes in front, so an option and its value in `extra`, such as "-retries", "1", stay
  // next to each other.
  test_support::ToolRun syncEvents(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "-events");
    return sync(extra);
  }
  // Requests for any of issue `iid`'s event lists.
  std::size_t requestsFor(std::int64_t iid) const {
    // Every page asked for counts, so an issue whose three lists have one page each gives 3 when
    // fetched and 0 when left alone.
    std::size_t count = 0;
    for (const auto& request : server_.requests()) {
      for (const char* list : kLists) count += onIssueList(iid, list)(request) ? 1U : 0U;
    }
    return count;
  }
};

TEST_F(Events, AFullSyncKeepsEveryEventWhole) {
  server_.setIssues(test_support::sampleIssues(3));
  // 1: the realistic pages. 2: none of any kind. 3: label events over three
  // pages, the first short (the server filters them after paging).
  server_.setIssueListPages(1, kLists[0], {fixture("issue-label-events-page.json")});
  server_.setIssueListPages(1, kLists[1], {fixture("issue-milestone-events-page.json")});
  server_.setIssueListPages(1, kLists[2], {fixture("issue-state-events-page.json")});
  // Issue 3 brings four of the ten events expected below and issue 2 none, so the fixture pages of
  // issue 1 hold the other six. The 3.50 must keep its last zero: numbers are stored as sent, not
  // parsed and printed again.
  server_.setIssueListPages(
      3, kLists[0],
      {R"([{"id":1}])", R"([{"id":2},{"id":3.50}])", R"([{"id":4,"x":{"b":[],"a":null}}])"});
  const auto run = syncEvents();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Synced 3 issues (3 new, 0 updated, 0 moved), 3 total\n"
                         "Synced events of 3 issues (10 events)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\rFetched events of 3 of 3 issues...\n"), std::string::npos);

  EXPECT_EQ(readText(file("events/1.json")),
            eventsFile(nested(fixture("issue-label-events-page.json")),
                       nested(fixture("issue-milestone-events-page.json")),
                       nested(fixture("issue-state-events-page.json"))));
  // An issue without events still gets a file, with three empty lists.
  EXPECT_EQ(readText(file("events/2.json")), eventsFile("[]", "[]", "[]"));
  EXPECT_EQ(readText(file("events/3.json")),
            eventsFile("[\n    {\n      \"id\": 1\n    },\n    {\n      \"id\": 2\n    },\n"
                       "    {\n      \"id\": 3.50\n    },\n    {\n      \"id\": 4,\n"
                       "      \"x\": {\n        \"b\": [],\n        \"a\": null\n      }\n    }\n"
                       "  ]",
                       "[]", "[]"));
  // One request for each page: a first page with a single event must not be taken for the last
  // one.
  std::size_t labelRequests = 0;
  for (const auto& request : server_.requests()) {
    labelRequests += onIssueList(3, kLists[0])(request) ? 1U : 0U;
  }
  EXPECT_EQ(labelRequests, 3u);
}

TEST_F(Events, IncrementalRunsBackfillRefetchWhatChangedAndSweep) {
  auto issues = test_support::sampleIssues(4);
  server_.setIssues(issues);
  ASSERT_EQ(sync().status, 0);  // a mirror made without -events: no request, no file
  EXPECT_FALSE(test_support::exists(file("events")));

  // Forgets the requests made so far, so that the counts below belong to the next run alone.
  server_.clearRequests();
  ASSERT_EQ(syncEvents().status, 0);  // backfills every issue
  for (std::int64_t iid = 1; iid <= 4; ++iid) EXPECT_EQ(requestsFor(iid), 3u) << iid;

  // Issue 2 alone becomes newer than the last sync, while issue 4 loses its issue file and so its
  // claim to an events file.
  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  std::filesystem::remove(file("open/4.json"));
  server_.clearRequests();
  const auto run = syncEvents();
  ASSERT_EQ(run.status, 0) << run.err;
  for (std::int64_t iid = 1; iid <= 4; ++iid) {
    // Issue 2 costs one request for each list again. Issue 4 is not asked for, though its issue
    // file is gone.
    EXPECT_EQ(requestsFor(iid), iid == 2 ? 3u : 0u) << iid;
  }
  EXPECT_FALSE(test_support::exists(file("events/4.json")));
  EXPECT_TRUE(test_support::exists(file("events/1.json")));
}

TEST_F(Events, AFailedFetchEndsTheRunAndTheNextRunConverges) {
  server_.setIssues(test_support::sampleIssues(6));
  for (std::int64_t iid = 1; iid <= 6; ++iid) {
    server_.setIssueListPages(iid, kLists[2], {R"([{"id":)" + std::to_string(iid) + "}]"});
  }
  const std::string reference = dir_ / "reference";
  ASSERT_EQ(test_support::runTool({"--gitlab-url", server_.baseURL(), "-p", "group/project",
                                   "-events", "-comments", reference},
                                  {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}})
                .status,
            0);

  server_.script(onIssueList(4, kLists[1]), {.status = 500, .body = "boom"});
  auto run = syncEvents({"-comments", "-retries", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: fetching events of issue 4: API error 500: boom\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(test_support::exists(file(".sync-state.json")));
  EXPECT_FALSE(test_support::exists(file("events/4.json")));

  // Neither window moved: every issue is asked for again but those whose
  // files the failed run completed, both companions in one pool with one
  // progress line.
  const std::set<std::int64_t> comments = test_support::completedIn(file("comments"));
  const std::set<std::int64_t> events = test_support::completedIn(file("events"));
  std::size_t asked = 0;
  for (std::int64_t iid = 1; iid <= 6; ++iid) {
    asked += comments.contains(iid) && events.contains(iid) ? 0U : 1U;
  }
  server_.clearScripts();
  run = syncEvents({"-comments"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string all = std::to_string(asked);
  EXPECT_NE(run.out.find("\rFetched comments and events of " + all + " of " + all + " issues...\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("Synced comments of " + std::to_string(6 - comments.size()) +
                   " issues (0 comments)\nSynced events of " + std::to_string(6 - events.size()) +
                   " issues (" + std::to_string(6 - events.size()) + " events)\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(reference));
}

}  // namespace
