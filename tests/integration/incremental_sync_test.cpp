// Incremental runs: the sync state decides the window, and only a run that
// succeeded moves it on.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "mirror/store/sync_state.hpp"
#include "mirror_fixture.hpp"

namespace {

using test_support::MirrorTest;
using test_support::readText;
using test_support::sampleIssues;
using test_support::writeText;

// Runs the sync several times against a fake server and checks which time window each run asks
// for, using three witnesses: the first line of output, the updated_after query and the state file
// on disk. A successful run leaves a state file, and the next run reads its window from there;
// some tests write that file by hand to steer the run instead. Requests pile up in the fake
// server, so a test that looks at a later run's requests clears the log in between.
class IncrementalSync : public MirrorTest {};

TEST_F(IncrementalSync, ASecondRunAsksOnlyForIssuesUpdatedSinceTheFirstStarted) {
  server_.setIssues(sampleIssues(3));
  ASSERT_EQ(sync().status, 0);
  const auto state = mirror::decodeState(readText(file(".sync-state.json")));
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_EQ(state.value().project, "group/project");
  EXPECT_EQ(state.value().gitLabURL, server_.baseURL());
  EXPECT_EQ(state.value().issueCount, 3);
  // The window is compared as text in whole seconds, the form used both in the printed line and in
  // the query.
  const std::string since = support::formatTimestampSeconds(state.value().lastSync);

  server_.clearRequests();
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Incremental sync from " + since + "\n", 0), 0u) << run.out;
  // Nothing changed since the first run, so no issue is fetched, yet the total still counts the 3
  // already stored.
  EXPECT_NE(run.out.find("Synced 0 issues (0 new, 0 updated, 0 moved), 3 total\n"),
            std::string::npos);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests().at(0).query("updated_after"), since);
}

TEST_F(IncrementalSync, KeepsTheOffsetTheStateFileGave) {
  std::filesystem::create_directories(dest());
  // The fraction is cut, not rounded: 12:30:45.999 becomes 12:30:45, which keeps the window from
  // starting later than the stored time. The +02:00 offset stays instead of being turned into UTC.
  writeText(file(".sync-state.json"),
            R"({"last_sync":"2024-06-01T12:30:45.999+02:00","issue_count":9})");
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Incremental sync from 2024-06-01T12:30:45+02:00\n", 0), 0u);
  // The raw target is checked because the escaping matters: a bare + in a query is commonly read
  // as a space, so the offset has to go out as %2B.
  EXPECT_NE(
      server_.requests().at(0).target.find("&updated_after=2024-06-01T12%3A30%3A45%2B02%3A00"),
      std::string::npos);
}

TEST_F(IncrementalSync, NullOrAZeroLastSyncMeansAFullSync) {
  std::filesystem::create_directories(dest());
  // Three ways to have no last sync: a null document, the year 1 zero time, and an object without
  // the member.
  for (const char* state :
       {"null", R"({"last_sync":"0001-01-01T00:00:00Z"})", R"({"issue_count":3})"}) {
    SCOPED_TRACE(state);
    writeText(file(".sync-state.json"), state);
    server_.clearRequests();
    const auto run = sync();
    EXPECT_EQ(run.out.rfind("Full sync\n", 0), 0u);
    EXPECT_EQ(server_.requests().at(0).query("updated_after"), "");
  }
}

TEST_F(IncrementalSync, AMalformedStateStopsTheRunBeforeAnyRequest) {
  std::filesystem::create_directories(dest());
  const std::pair<const char*, const char*> cases[] = {
      {"{", "error: loading state: json: unexpected end of input\n"},
      {R"({"issue_count":1.5})",
       "error: loading state: json: cannot read \"issue_count\": expected an integer, got number "
       "1.5\n"},
      {R"({"last_sync":"yesterday"})",
       "error: loading state: json: cannot read \"last_sync\": expected an RFC 3339 timestamp, got "
       "string \"yesterday\"\n"},
      {R"({"project":7})",
       "error: loading state: json: cannot read \"project\": expected a string, got number 7\n"},
  };
  for (const auto& [state, error] : cases) {
    SCOPED_TRACE(state);
    writeText(file(".sync-state.json"), state);
    const auto run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, error);
    // The request log is not cleared between cases, so this holds for the cases so far taken
    // together.
    EXPECT_TRUE(server_.requests().empty());
  }
}

TEST_F(IncrementalSync, AFailedRunLeavesTheStateAsItWas) {
  server_.setIssues(sampleIssues(2));
  ASSERT_EQ(sync().status, 0);
  const std::string before = readText(file(".sync-state.json"));
  // The scripted 500 answers whatever is asked until clearScripts, so the failure hits the run's
  // first fetch.
  server_.script(test_support::onAnyRequest(), {.status = 500, .body = "<html>oops</html>"});
  const auto failed = sync();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "error: fetching issues: API error 500: <html>oops</html>\n");
  EXPECT_EQ(readText(file(".sync-state.json")), before);
  server_.clearScripts();
  const auto next = sync();
  ASSERT_EQ(next.status, 0);
  // The first line names the window and is printed even by a run that then fails, so equal first
  // lines mean equal windows.
  const auto firstLine = [](const std::string& out) { return out.substr(0, out.find('\n')); };
  EXPECT_EQ(firstLine(next.out), firstLine(failed.out));  // the same window again
}

TEST_F(IncrementalSync, FiltersAreNotStored) {
  server_.setIssues(sampleIssues(3));
  ASSERT_EQ(sync({"--open-only", "--after", "2024-01-01"}).status, 0);
  server_.clearRequests();
  ASSERT_EQ(sync().status, 0);
  const auto request = server_.requests().at(0);
  EXPECT_EQ(request.query("state"), "all");
  EXPECT_EQ(request.query("created_after"), "");
  EXPECT_NE(request.query("updated_after"), "");
}

// The window starts before the first request: an issue that changes while a
// run is fetching (after the server has rendered its old text) is fetched
// again by the next run.
TEST_F(IncrementalSync, AnIssueChangedDuringARunIsFetchedByTheNext) {
  std::vector<test_support::FakeIssue> issues = sampleIssues(1);
  server_.setIssues(issues);
  // Page 1 is rendered here with the old title and served once. The first run therefore gets the
  // old text although setIssues changes the issue below, and the next run gets the live list.
  server_.script(test_support::onPage(1),
                 {.body = "[" + test_support::richIssueJson(issues[0]) + "]", .times = 1});
  server_.holdRequests();
  // The run needs its own thread because it blocks on the held request. With a deferred launch it
  // would not start until get(), and the wait below would never see a request.
  auto first = std::async(std::launch::async, [&] { return sync(); });
  server_.waitForHeldRequest();

  // Taken while the request is held, so the change falls after the window's start. For example, a
  // run starting at 10:00:00.4 stores 10:00:00, and a change at 10:00:00.9 lies inside the next
  // window; a window taken at 10:00:01 would miss it.
  const support::Timestamp changedAt = support::localNow();
  issues[0].title = "Changed while the first run was fetching";
  issues[0].updatedAt = support::formatTimestamp(changedAt);
  server_.setIssues(issues);
  // The first run ends in a later second than the change, so that a window
  // taken at its end, cut to whole seconds, would leave the change out.
  while (support::localNow().unixSeconds == changedAt.unixSeconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The release has to come before get(), which would otherwise wait on a run that cannot finish.
  server_.releaseRequests();
  const auto firstRun = first.get();
  ASSERT_EQ(firstRun.status, 0) << firstRun.err;
  // Shows that the first run really stored the old title; without this the final check could pass
  // with no second fetch.
  ASSERT_NE(readText(file("open/1.json")).find("\"Issue number 1\""), std::string::npos);

  const auto next = sync();
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.out.find("Synced 1 issues (0 new, 1 updated, 0 moved), 1 total\n"),
            std::string::npos)
      << next.out;
  EXPECT_NE(readText(file("open/1.json")).find("\"Changed while the first run was fetching\""),
            std::string::npos);
}

}  // namespace
