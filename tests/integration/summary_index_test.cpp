// index.json: built from the files on disk at the end of every run.

#include <gtest/gtest.h>

#include <filesystem>

#include "mirror/store/summary_index.hpp"
#include "mirror_fixture.hpp"

namespace {

using test_support::FakeIssue;
using test_support::MirrorTest;
using test_support::readText;
using test_support::writeText;

class SummaryIndex : public MirrorTest {};

TEST_F(SummaryIndex, ListsEveryIssueFileNewestFirst) {
  FakeIssue withLabels;
  withLabels.iid = 2;
  withLabels.json =
      R"({"iid":2,"title":"two","state":"opened","labels":[],"author":{"username":"ann"},)"
      R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00+01:00","web_url":"w2"})";
  FakeIssue nullLabels;
  nullLabels.iid = 10;
  nullLabels.json = R"({"iid":10,"title":"ten","state":"closed","labels":null,"web_url":"w10"})";
  server_.setIssues({withLabels, nullLabels});
  ASSERT_EQ(sync().status, 0);
  // Hand-placed: an issue file, a directory named like one, a note, and a
  // second copy of issue 2 in closed/ (the tool removes the old copy before
  // it writes the new one, so only a hand-made copy shares a number).
  writeText(file("open/hand.json"), R"({"iid":5,"title":"by hand","state":"opened"})");
  std::filesystem::create_directories(file("open/x.json"));
  writeText(file("open/notes.txt"), "not an issue");
  std::filesystem::copy_file(file("open/2.json"), file("closed/2.json"));
  std::remove(file(".sync-state.json").c_str());
  server_.setIssues({});
  ASSERT_EQ(sync().status, 0);

  EXPECT_EQ(readText(file("index.json")), R"([
  {
    "iid": 10,
    "title": "ten",
    "state": "closed",
    "labels": null,
    "author": "",
    "created_at": "0001-01-01T00:00:00Z",
    "updated_at": "0001-01-01T00:00:00Z",
    "web_url": "w10",
    "file": "closed/10.json"
  },
  {
    "iid": 5,
    "title": "by hand",
    "state": "opened",
    "labels": null,
    "author": "",
    "created_at": "0001-01-01T00:00:00Z",
    "updated_at": "0001-01-01T00:00:00Z",
    "web_url": "",
    "file": "open/hand.json"
  },
  {
    "iid": 2,
    "title": "two",
    "state": "opened",
    "labels": [],
    "author": "ann",
    "created_at": "2024-01-01T00:00:00Z",
    "updated_at": "2024-01-02T00:00:00+01:00",
    "web_url": "w2",
    "file": "open/2.json"
  },
  {
    "iid": 2,
    "title": "two",
    "state": "opened",
    "labels": [],
    "author": "ann",
    "created_at": "2024-01-01T00:00:00Z",
    "updated_at": "2024-01-02T00:00:00+01:00",
    "web_url": "w2",
    "file": "closed/2.json"
  }
])");
}

// A run takes the summaries of the files it wrote from what it fetched
// instead of reading them back; the index must be the one that reading every
// file gives.
TEST_F(SummaryIndex, TheRunsIndexEqualsOneReadFromEveryFile) {
  const auto issue = [](std::int64_t iid, const std::string& state, const std::string& more) {
    FakeIssue made;
    made.iid = iid;
    made.json = R"({"iid":)" + std::to_string(iid) + R"(,"state":")" + state + "\"" + more + "}";
    return made;
  };
  // Texts the stored form changes: a lone surrogate, bytes that are not
  // UTF-8, escaped HTML characters; times with fractions and offsets; absent
  // and null members; a duplicated member.
  const std::string tricky =
      R"(,"title":"a \ud800 b \u003c\u0026\u003e \u2028 )"
      "\xff\xc3("
      R"(","labels":null,"author":null,"created_at":"2024-02-29T23:59:59.120+05:30",)"
      R"("updated_at":"2024-03-01T00:00:00.000000001-00:00","web_url":"w","web_url":"w2")";
  server_.setIssues({issue(1, "opened", tricky), issue(2, "closed", R"(,"labels":[])"),
                     issue(3, "opened", ""), issue(5, "locked", R"(,"labels":["x","y"])")});
  ASSERT_EQ(sync().status, 0);

  writeText(file("open/3.json"), R"({"iid":3,"title":"changed by hand","state":"opened"})");
  writeText(file("closed/5.json"), R"({"iid":5,"title":"changed by hand","state":"locked"})");
  writeText(file("open/hand.json"), R"({"iid":4,"title":"placed by hand"})");
  writeText(file("closed/007.json"), R"({"iid":7,"title":"named by hand"})");
  // Issue 1 is closed now, 2 comes twice (reopened, then closed again), 3
  // overwrites the change made by hand, 7 is new beside a file named by hand.
  server_.setIssues({issue(1, "closed", tricky), issue(2, "opened", ""), issue(3, "opened", ""),
                     issue(2, "closed", R"(,"title":"last")"), issue(7, "closed", "")});
  std::remove(file(".sync-state.json").c_str());  // the fake server honours the window
  ASSERT_EQ(sync().status, 0);

  const std::string fromTheRun = readText(file("index.json"));
  ASSERT_TRUE(mirror::buildSummaryIndex(dest()).ok());
  EXPECT_EQ(readText(file("index.json")), fromTheRun);
  EXPECT_NE(fromTheRun.find("closed/1.json"), std::string::npos);
  EXPECT_EQ(fromTheRun.find("open/1.json"), std::string::npos);
  EXPECT_NE(fromTheRun.find(R"("title": "last")"), std::string::npos);
  EXPECT_EQ(fromTheRun.find("open/2.json"), std::string::npos);
  EXPECT_NE(fromTheRun.find("changed by hand"), std::string::npos);
}

TEST_F(SummaryIndex, AnUndecodableIssueFileStopsTheRunBeforeTheStateIsSaved) {
  server_.setIssues(test_support::sampleIssues(2));
  ASSERT_EQ(sync().status, 0);
  const std::string summary = readText(file("index.json"));
  const std::string state = readText(file(".sync-state.json"));
  writeText(file("closed/bad.json"), R"({"iid":"nine"})");
  std::remove(file("open/1.json").c_str());  // the next run writes it again

  const auto run = sync();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: building summary index: parsing closed/bad.json: json: cannot read \"iid\": "
            "expected an integer, got string \"nine\"\n");
  EXPECT_EQ(readText(file("index.json")), summary);
  EXPECT_EQ(readText(file(".sync-state.json")), state);
}

}  // namespace
