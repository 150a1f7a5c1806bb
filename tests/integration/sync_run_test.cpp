// The sync run end to end: issue files, moves between open/ and closed/, the
// issue index, the counts, and the run's failures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "mirror_fixture.hpp"

namespace {

using test_support::FakeIssue;
using test_support::MirrorTest;
using test_support::readText;
using test_support::runTool;
using test_support::sampleIssues;
using test_support::writeText;

constexpr const char* kFullSync = "Full sync\n";

// Rebuilds the progress text for a given number of issues: a step at each full hundred below the
// count, then a last step with the count itself and the newline. For 250 that is 100, 200, 250;
// for 0 it is the last step alone. Each step opens with a carriage return, so a terminal shows it
// over the one before.
std::string fetched(int count) {
  std::string progress;
  // The comparison is strict so that a count of exactly 200 gives 100 and then the closing 200,
  // not 200 twice.
  for (int done = 100; done < count; done += 100)
    progress += "\rFetched " + std::to_string(done) + " issues...";
  return progress + "\rFetched " + std::to_string(count) + " issues...\n";
}

class SyncRun : public MirrorTest {};

TEST_F(SyncRun, FirstRunWritesEveryIssueWhereItsStateSays) {
  server_.setIssues(sampleIssues(250));
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kFullSync + fetched(250) +
                         "Synced 250 issues (250 new, 0 updated, 0 moved), 250 total\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(test_support::exists(file("open/1.json")));
  EXPECT_TRUE(test_support::exists(file("closed/3.json")));
  EXPECT_FALSE(test_support::exists(file("open/3.json")));
  const std::string index = readText(file(".issues-index.json"));
  // Member names are ordered as text, not as numbers, so "10" and "100" come ahead of "2". A
  // search backwards from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(index.rfind("{\n  \"1\": \"opened\",\n  \"10\": \"opened\",\n  \"100\": ", 0), 0u);
  struct stat status {};
  stat(file("open/1.json").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(SyncRun, StoresARichIssueExactly) {
  FakeIssue issue;
  issue.iid = 7;
  issue.json = R"({"id":70,"iid":7,"project_id":1,"title":"Tab\there <b>","description":null,)"
               R"("state":"opened","created_at":"2024-03-01T10:00:00.500+01:00",)"
               R"("updated_at":"2024-03-02T10:00:00Z","closed_at":null,"labels":[],)"
               R"("milestone":{"id":1,"title":"M1","due_date":null},"assignees":null,)"
               R"("author":{"id":2,"username":"u","name":"N","avatar_url":null},)"
               R"("web_url":"https://g.example/p/-/issues/7","extra":[1,2,{"x":null}]})";
  server_.setIssues({issue});
  ASSERT_EQ(sync().status, 0);
  EXPECT_EQ(readText(file("open/7.json")), R"({
  "id": 70,
  "iid": 7,
  "title": "Tab\there \u003cb\u003e",
  "description": "",
  "state": "opened",
  "created_at": "2024-03-01T10:00:00.5+01:00",
  "updated_at": "2024-03-02T10:00:00Z",
  "closed_at": null,
  "labels": [],
  "author": {
    "id": 2,
    "username": "u",
    "name": "N"
  },
  "assignees": null,
  "milestone": {
    "id": 1,
    "title": "M1"
  },
  "web_url": "https://g.example/p/-/issues/7"
})");
  EXPECT_EQ(readText(file(".issues-index.json")), "{\n  \"7\": \"opened\"\n}");
}

TEST_F(SyncRun, MovesIssuesWhoseStateChangedAndCountsThem) {
  auto issues = sampleIssues(6);  // 3 and 6 closed
  server_.setIssues(issues);
  ASSERT_EQ(sync().status, 0);
  issues[0].state = "closed";  // 1: opened -> closed
  issues[2].state = "opened";  // 3: closed -> opened
  issues[3].state = "locked";  // 4: an unknown state goes to closed/
  for (auto& issue : issues) issue.json.clear();
  server_.setIssues(issues);
  // With the state file in place the run would ask only for a window of changes, and the fake
  // server leaves out issues outside it; without the file all six are fetched again.
  std::remove(file(".sync-state.json").c_str());
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  // A moved issue also counts as updated: all six are in the index from the first run, and 1, 3
  // and 4 change directory.
  EXPECT_NE(run.out.find("Synced 6 issues (0 new, 6 updated, 3 moved), 6 total\n"),
            std::string::npos);
  EXPECT_TRUE(test_support::exists(file("closed/1.json")));
  EXPECT_FALSE(test_support::exists(file("open/1.json")));
  EXPECT_TRUE(test_support::exists(file("open/3.json")));
  EXPECT_FALSE(test_support::exists(file("closed/3.json")));
  EXPECT_TRUE(test_support::exists(file("closed/4.json")));
  // Only the choice of directory folds an unknown state into closed/; the index keeps the state as
  // the server gave it.
  EXPECT_NE(readText(file(".issues-index.json")).find("\"4\": \"locked\""), std::string::npos);
}

// A move blocked where the issue's new file goes fails as writing it, and
// names both places.
TEST_F(SyncRun, AMoveBlockedAtItsNewPlaceIsAFailedWrite) {
  auto issues = sampleIssues(2);
  server_.setIssues(issues);
  ASSERT_EQ(sync().status, 0);
  issues[0].state = "closed";
  issues[0].json.clear();
  server_.setIssues(issues);
  std::filesystem::create_directories(file("closed/1.json/x"));
  std::remove(file(".sync-state.json").c_str());
  const auto run = sync();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: writing issue 1: rename " + file("open/1.json") + " to " +
                         file("closed/1.json") + ": Is a directory\n");
  EXPECT_TRUE(test_support::exists(file("open/1.json")));
}

// The copy in the other directory is removed when its status can be read,
// links followed: a link to a file and a directory go, a dangling link and a
// file named otherwise stay.
TEST_F(SyncRun, RemovesTheOtherCopyOnlyWhenItsStatusCanBeRead) {
  server_.setIssues(sampleIssues(6));  // 1, 2, 4, 5 open
  ASSERT_EQ(sync().status, 0);
  ASSERT_EQ(symlink("nowhere.json", file("closed/1.json").c_str()), 0);
  // Relative targets are resolved from closed/, where the links lie, so this one reaches the
  // issue's current file and the one above reaches nothing.
  ASSERT_EQ(symlink("../open/2.json", file("closed/2.json").c_str()), 0);
  std::filesystem::create_directory(file("closed/4.json"));
  writeText(file("closed/005.json"), R"({"iid":5})");
  std::remove(file(".sync-state.json").c_str());

  const auto run = sync();
  // The dangling link that stays is then read as an issue file while the summary index is built,
  // and that read ends the run.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: building summary index: reading closed/1.json: open " +
                         file("closed/1.json") + ": No such file or directory\n");
  EXPECT_TRUE(std::filesystem::is_symlink(file("closed/1.json")));
  // symlink_status looks at the link itself; a plain exists would follow a remaining link to
  // open/2.json.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file("closed/2.json"))));
  EXPECT_FALSE(std::filesystem::exists(file("closed/4.json")));
  EXPECT_TRUE(test_support::exists(file("closed/005.json")));
  EXPECT_TRUE(test_support::exists(file("open/2.json")));
}

TEST_F(SyncRun, AfterTheIndexWasDeletedEveryIssueIsNewAndMovesStillCount) {
  auto issues = sampleIssues(4);
  server_.setIssues(issues);
  ASSERT_EQ(sync().status, 0);
  // Whether an issue is new is judged by this index, whether it moved by the files on disk, so
  // deleting the index changes the first count and not the second.
  std::remove(file(".issues-index.json").c_str());
  std::remove(file(".sync-state.json").c_str());
  issues[0].state = "closed";
  issues[0].json.clear();
  server_.setIssues({issues[0], issues[1]});
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  // The total counts the rebuilt index, which holds issues 1 and 2; 3 and 4 have files from the
  // first run but were not fetched in this one.
  EXPECT_NE(run.out.find("Synced 2 issues (2 new, 0 updated, 1 moved), 2 total\n"),
            std::string::npos);
}

TEST_F(SyncRun, ARunWithNoIssuesStillLaysOutTheDestination) {
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            std::string(kFullSync) +
                "\rFetched 0 issues...\nSynced 0 issues (0 new, 0 updated, 0 moved), 0 total\n");
  EXPECT_EQ(readText(file(".issues-index.json")), "{}");
  EXPECT_EQ(readText(file("index.json")), "null");
  EXPECT_TRUE(test_support::exists(file("open")));
  EXPECT_TRUE(test_support::exists(file("closed")));
}

TEST_F(SyncRun, ReadsTheIndexByItsOwnRules) {
  server_.setIssues(sampleIssues(1));
  std::filesystem::create_directories(dest());
  // Member names are read as integers, with a sign and leading zeros allowed: "+0001" is 1 and
  // "007" is 7. A null state is read as an empty one.
  writeText(file(".issues-index.json"), R"({"+0001":"opened","-5":null,"007":"closed","9":"x"})");
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  // Issue 1 is already known through "+0001", so it is updated, not new; the three entries that
  // were not fetched stay, which makes 4.
  EXPECT_NE(run.out.find("(0 new, 1 updated, 0 moved), 4 total"), std::string::npos);
  // Names are written back in plain decimal and sorted as text, where the minus sign comes ahead
  // of the digits.
  EXPECT_EQ(readText(file(".issues-index.json")),
            "{\n  \"-5\": \"\",\n  \"1\": \"opened\",\n  \"7\": \"closed\",\n  \"9\": \"x\"\n}");

  // A null index is read as an empty one, so the four earlier entries are gone and issue 1 is new
  // again.
  writeText(file(".issues-index.json"), "null");
  std::remove(file(".sync-state.json").c_str());
  EXPECT_NE(sync().out.find("(1 new, 0 updated, 0 moved), 1 total"), std::string::npos);
}

TEST_F(SyncRun, FailuresStopTheRunWithTheStepsPrefixAndLeaveEarlierFilesAlone) {
  server_.setIssues(sampleIssues(2));
  std::filesystem::create_directories(dest());
  struct Case {
    std::string index;
    std::string error;
  };
  // Each index breaks a different rule: a name that is no integer, a state that is no string, a
  // name too large for 64 bits, an array at the top, and text that ends early.
  const Case cases[] = {
      {R"({"x":"opened"})", "error: loading index: json: cannot read member name \"x\""},
      {R"({"1":1})", "error: loading index: json: cannot read \"1\": expected a string"},
      {R"({"99999999999999999999":"a"})", "error: loading index: json: cannot read member name"},
      {"[]", "error: loading index: json: cannot read value: expected an object, got an array"},
      {"{", "error: loading index: json: unexpected end of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    writeText(file(".issues-index.json"), c.index);
    const auto run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(readText(file(".issues-index.json")), c.index);
    // The index is loaded before open/ is made, so an unreadable one stops the run while the
    // destination still has no issue directories.
    EXPECT_FALSE(test_support::exists(file("open")));
  }
}

TEST_F(SyncRun, ADestinationThatCannotBeMadeFails) {
  writeText(dir_ / "file", "x");
  const auto run =
      runTool({"-p", "group/project", "--gitlab-url", server_.baseURL(), dir_ / "file/dest"},
              {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("error: creating dest directory: mkdir ", 0), 0u) << run.err;

  std::filesystem::create_directories(dest());
  writeText(file("open"), "not a directory");
  const auto blocked = sync();
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("error: creating open directory: ", 0), 0u) << blocked.err;
}

TEST_F(SyncRun, OptionsReachTheRequest) {
  // "-project -p" names the project "-p"; "-open-only false" makes "false" the destination.
  const auto run = runTool(
      {"--gitlab-url", server_.baseURL() + "/", "-project", "-p", "-open-only", "false"},
      {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}, .workingDirectory = dir_.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: fetching issues: API error 404: {\"message\":\"404 Project Not Found\"}\n");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // One trailing slash of the base URL is taken off before the path is added, and -open-only
  // arrives as state=opened.
  EXPECT_EQ(requests[0].requestLine,
            "GET /api/v4/projects/-p/issues?page=1&per_page=100&scope=all&state=opened HTTP/1.1");
  EXPECT_TRUE(test_support::exists(dir_ / "false"));
}

TEST_F(SyncRun, ATrailingDoubleSlashKeepsOneSlash) {
  const auto run =
      runTool({"--gitlab-url", server_.baseURL() + "//", "-p", "group/project", dest()},
              {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  ASSERT_EQ(server_.requests().size(), 1u);
  // Just one of the two slashes is taken off, so the path starts with two. The slash inside the
  // project's name is sent as %2F, which keeps the name a single path segment.
  EXPECT_EQ(server_.requests().at(0).target.rfind("//api/v4/projects/group%2Fproject/issues?", 0),
            0u);
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(SyncRun, DatesGoToTheServerUncheckedAndItsAnswerDecides) {
  server_.setIssues(sampleIssues(6));  // created a minute apart from 2024-01-01T00:01:00Z
  auto run = sync({"--after", "2024-01-01", "--before", "2024-01-01"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Synced 6 issues"), std::string::npos);
  // The end date is widened to the last second of its day, so the same date on both sides still
  // covers the six issues created from 00:01 to 00:06.
  EXPECT_EQ(server_.requests().back().query("created_before"), "2024-01-01T23:59:59Z");

  run = sync({"--after", "yesterday"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: fetching issues: API error 400: {\"error\":\"created_after is invalid\"}\n");
}

}  // namespace
