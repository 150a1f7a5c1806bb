// -links: each issue's links to other issues in links/<iid>.json, the
// server's array kept whole, fetched for the issues that need them by the
// rule every companion follows.

#include <gtest/gtest.h>

#include <filesystem>

#include "mirror_fixture.hpp"

namespace {

using test_support::asWritten;
using test_support::fixture;
using test_support::MirrorTest;
using test_support::onIssueList;
using test_support::readText;
using test_support::treeWithoutSyncTime;

class Links : public MirrorTest {
 protected:
  test_support::ToolRun syncLinks(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "-links");
    return sync(extra);
  }
  std::size_t requestsFor(std::int64_t iid) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) {
      count += onIssueList(iid, "links")(request) ? 1U : 0U;
    }
    return count;
  }
};

TEST_F(Links, AFullSyncKeepsEveryLinkWholeInTheOrderReceived) {
  server_.setIssues(test_support::sampleIssues(3));
  // 1: the three kinds of link, one to another project's issue. 2: none. 3:
  // a second page named by X-Next-Page.
  server_.setIssueListPages(1, "links", {fixture("issue-links.json")});
  server_.setIssueListPages(3, "links", {R"([{"iid":1,"link_type":"blocks"}])", R"([{"iid":2}])"});
  const auto run = syncLinks();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Synced 3 issues (3 new, 0 updated, 0 moved), 3 total\n"
                         "Synced links of 3 issues (5 links)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(readText(file("links/1.json")), asWritten(fixture("issue-links.json")));
  EXPECT_EQ(readText(file("links/2.json")), "[]");
  EXPECT_EQ(readText(file("links/3.json")),
            "[\n  {\n    \"iid\": 1,\n    \"link_type\": \"blocks\"\n  },\n"
            "  {\n    \"iid\": 2\n  }\n]");
  for (const auto& request : server_.requests()) {
    if (!onIssueList(1, "links")(request)) continue;
    EXPECT_EQ(test_support::pathOf(request.target),
              "/api/v4/projects/group%2Fproject/issues/1/links");
    EXPECT_EQ(request.header("private-token"), test_support::kTestToken);
  }
  EXPECT_EQ(requestsFor(3), 2u);
}

TEST_F(Links, LaterRunsAskOnlyForWhatChangedPassOverGoneIssuesAndSweep) {
  auto issues = test_support::sampleIssues(4);
  server_.setIssues(issues);
  ASSERT_EQ(sync().status, 0);  // a mirror made without -links: no request, no file
  EXPECT_FALSE(test_support::exists(file("links")));

  server_.clearRequests();
  server_.script(onIssueList(3, "links"),
                 {.status = 404, .body = R"({"message":"404 Not found"})"});
  auto run = syncLinks();  // backfills every issue; 3 is gone from the server
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: issue 3 is no longer on the server; its links were not fetched"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(test_support::exists(file("links/3.json")));
  for (std::int64_t iid = 1; iid <= 4; ++iid) EXPECT_EQ(requestsFor(iid), 1u) << iid;

  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  std::filesystem::remove(file("open/4.json"));
  server_.clearRequests();
  run = syncLinks();
  ASSERT_EQ(run.status, 0) << run.err;
  for (std::int64_t iid = 1; iid <= 4; ++iid) {
    EXPECT_EQ(requestsFor(iid), iid == 2 ? 1u : 0u) << iid;
  }
  EXPECT_FALSE(test_support::exists(file("links/4.json")));
  EXPECT_TRUE(test_support::exists(file("links/1.json")));
}

TEST_F(Links, AFailureAfterItsRetriesEndsTheRunAndTheNextRunConverges) {
  server_.setIssues(test_support::sampleIssues(5));
  for (std::int64_t iid = 1; iid <= 5; ++iid) {
    server_.setIssueListPages(iid, "links", {R"([{"iid":)" + std::to_string(iid + 10) + "}]"});
  }
  const std::string reference = dir_ / "reference";
  ASSERT_EQ(syncInto(reference, {"-links", "-events"}).status, 0);

  server_.script(onIssueList(4, "links"), {.status = 500, .body = "boom"});
  auto run = syncLinks({"-events", "-retries", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("warning: links of issue 4, page 1: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("error: fetching links of issue 4: API error 500: boom\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(test_support::exists(file(".sync-state.json")));
  EXPECT_FALSE(test_support::exists(file("links/4.json")));

  // Those the failed run completed are not asked for again.
  const std::string left = std::to_string(5 - test_support::completedIn(file("links")).size());
  server_.clearScripts();
  run = syncLinks({"-events"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Synced links of " + left + " issues (" + left + " links)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(reference));
}

}  // namespace
