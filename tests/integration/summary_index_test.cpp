// index.json: built from the files on disk at the end of every run.

#include <gtest/gtest.h>

#include <filesystem>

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
