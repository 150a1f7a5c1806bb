// -merge-requests: merge requests mirrored as issues are, under
// merge_requests/ (open/, merged/, closed/), with their own index, summary
// index and window, approvals always and comments with -comments. The
// cases that are the same for both kinds run for both.

#include <gtest/gtest.h>

#include <filesystem>

#include "browser.hpp"
#include "mirror_fixture.hpp"

namespace {

using test_support::asWritten;
using test_support::FakeIssue;
using test_support::fixture;
using test_support::MirrorTest;
using test_support::readText;

// What a test needs to know of a kind.
struct KindCase {
  std::string name;
  std::vector<std::string> options;  // that mirror it
  std::string root;                  // its files' directory under the destination
  std::string index;                 // its number index
  std::string word;                  // in its lines
  std::string closedState;           // a state filed in closed/
  std::string one;                   // one item, in its lines
};

const KindCase kIssues{"Issues", {}, "", ".issues-index.json", "issues", "closed", "issue"};
const KindCase kMergeRequests{"MergeRequests", {"-merge-requests"}, "merge_requests/",
                              ".index.json",   "merge requests",    "closed",
                              "merge request"};

class EitherKind : public MirrorTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  void setItems(std::vector<FakeIssue> items) {
    if (GetParam().root.empty()) {
      server_.setIssues(std::move(items));
    } else {
      server_.setMergeRequests(std::move(items));
    }
  }
  std::string itemFile(const std::string& relative) const {
    return file(GetParam().root + relative);
  }
  test_support::ToolRun syncKind() { return sync(GetParam().options); }
  std::string synced(int fetched, int added, int updated, int moved, int total) const {
    return "Synced " + std::to_string(fetched) + " " + GetParam().word + " (" +
           std::to_string(added) + " new, " + std::to_string(updated) + " updated, " +
           std::to_string(moved) + " moved), " + std::to_string(total) + " total\n";
  }
};

// A full sync, then an incremental one that moves an item and adds one;
// then the files and the numbers are those a full sync gives.
TEST_P(EitherKind, FullThenIncrementalMovesBetweenDirectories) {
  setItems({test_support::fakeItem(1, "opened", "2024-01-02T00:00:00Z"),
            test_support::fakeItem(2, "opened", "2024-01-02T00:00:00Z"),
            test_support::fakeItem(3, GetParam().closedState, "2024-01-02T00:00:00Z")});
  const auto first = syncKind();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find(synced(3, 3, 0, 0, 3)), std::string::npos) << first.out;
  EXPECT_TRUE(test_support::exists(itemFile("open/1.json")));
  EXPECT_TRUE(test_support::exists(itemFile("closed/3.json")));
  EXPECT_EQ(readText(file(GetParam().root + GetParam().index)),
            "{\n  \"1\": \"opened\",\n  \"2\": \"opened\",\n  \"3\": \"" + GetParam().closedState +
                "\"\n}");

  setItems({test_support::fakeItem(1, "opened", "2024-01-02T00:00:00Z"),
            test_support::fakeItem(2, GetParam().closedState, "2099-01-01T00:00:00Z"),
            test_support::fakeItem(3, GetParam().closedState, "2024-01-02T00:00:00Z"),
            test_support::fakeItem(4, "opened", "2099-01-01T00:00:00Z")});
  const auto second = syncKind();
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find(synced(2, 1, 1, 1, 4)), std::string::npos) << second.out;
  EXPECT_FALSE(test_support::exists(itemFile("open/2.json")));
  EXPECT_TRUE(test_support::exists(itemFile("closed/2.json")));
  const std::string summary = readText(itemFile("index.json"));
  EXPECT_LT(summary.find("\"iid\": 4"), summary.find("\"iid\": 1")) << summary;
}

// A listing that fails leaves every file as it was, and the next run, the
// server mended, converges on the same files.
TEST_P(EitherKind, AFailedListingChangesNothingAndTheNextRunConverges) {
  setItems({test_support::fakeItem(1, "opened", "2024-01-02T00:00:00Z")});
  ASSERT_EQ(syncKind().status, 0);
  const auto before = test_support::readTree(dest());
  setItems({test_support::fakeItem(1, GetParam().closedState, "2099-01-01T00:00:00Z")});
  server_.script(
      GetParam().root.empty() ? test_support::onPage(1) : test_support::onMergeRequests(),
      {.status = 500, .body = R"({"message":"500 Internal Server Error"})"});
  const auto failed = syncKind();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.rfind("error: fetching " + GetParam().word + ": API error 500", 0), 0u)
      << failed.err;
  EXPECT_EQ(test_support::readTree(dest()), before);
  server_.clearScripts();
  const auto mended = syncKind();
  ASSERT_EQ(mended.status, 0) << mended.err;
  EXPECT_TRUE(test_support::exists(itemFile("closed/1.json")));
}

// A store that fails names the item as its kind words it.
TEST_P(EitherKind, AFailedStoreNamesItsItem) {
  setItems({test_support::fakeItem(1, "opened", "2024-01-02T00:00:00Z")});
  std::filesystem::create_directories(itemFile("open/1.json/x"));
  const auto run = syncKind();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("error: writing " + GetParam().one + " 1: rename ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(itemFile("open/1.json") + ": Is a directory\n"), std::string::npos)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EitherKind, ::testing::Values(kIssues, kMergeRequests),
                         [](const auto& kind) { return kind.param.name; });

class MergeRequests : public MirrorTest {
 protected:
  void serveFixture() {
    const std::string all = fixture("merge-requests-page.json");
    server_.setMergeRequests(splitFixture(all));
    server_.setMergeRequestListPages(40, "discussions",
                                     {fixture("merge-request-discussions-page.json")});
    server_.setMergeRequestListPages(40, "approvals", {fixture("merge-request-approvals.json")});
  }
  // The fixture's objects, each served as it stands.
  static std::vector<FakeIssue> splitFixture(const std::string& page);
};

std::vector<FakeIssue> MergeRequests::splitFixture(const std::string& page) {
  std::vector<FakeIssue> items;
  int depth = 0;
  std::size_t start = 0;
  bool inString = false;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char c = page[i];
    if (inString) {
      if (c == '\\') ++i;
      if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c == '{' && depth++ == 0) start = i;
    if (c == '}' && --depth == 0) {
      FakeIssue item;
      item.json = page.substr(start, i + 1 - start);
      const std::size_t iid = item.json.find("\"iid\": ");
      item.iid = std::stoll(item.json.substr(iid + 7));
      item.state = item.json.find("\"state\": \"opened\"") != std::string::npos   ? "opened"
                   : item.json.find("\"state\": \"merged\"") != std::string::npos ? "merged"
                   : item.json.find("\"state\": \"locked\"") != std::string::npos ? "locked"
                                                                                  : "closed";
      items.push_back(std::move(item));
    }
  }
  return items;
}

// The four states, each in its directory (locked is open); the trimmed
// record in its order; the summary's branches and draft; approvals whole;
// a diff note's position whole in the trimmed comments.
TEST_F(MergeRequests, KeepsEachStateInItsDirectoryWithApprovalsAndDiffNotes) {
  server_.setIssues(test_support::sampleIssues(2));
  serveFixture();
  const auto run = sync({"-merge-requests", "-comments"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Synced 2 issues (2 new, 0 updated, 0 moved), 2 total\n"
                         "Synced 4 merge requests (4 new, 0 updated, 0 moved), 4 total\n"
                         "Synced comments of 2 issues (0 comments)\n"
                         "Synced comments of 4 merge requests (4 comments)\n"
                         "Synced approvals of 4 merge requests\n"),
            std::string::npos)
      << run.out;
  for (const char* path : {"merge_requests/open/41.json", "merge_requests/open/37.json",
                           "merge_requests/merged/40.json", "merge_requests/closed/38.json"}) {
    EXPECT_TRUE(test_support::exists(file(path))) << path;
  }
  const std::string merged = readText(file("merge_requests/merged/40.json"));
  std::size_t last = 0;
  for (const char* member : {"\"id\"",
                             "\"iid\"",
                             "\"title\"",
                             "\"description\"",
                             "\"state\"",
                             "\"draft\"",
                             "\"source_branch\"",
                             "\"target_branch\"",
                             "\"sha\"",
                             "\"merge_commit_sha\"",
                             "\"squash_commit_sha\"",
                             "\"created_at\"",
                             "\"updated_at\"",
                             "\"merged_at\"",
                             "\"closed_at\"",
                             "\"labels\"",
                             "\"author\"",
                             "\"assignees\"",
                             "\"reviewers\"",
                             "\"milestone\"",
                             "\"merge_user\"",
                             "\"closed_by\"",
                             "\"web_url\""}) {
    const std::size_t at = merged.find(std::string("\n  ") + member);
    ASSERT_NE(at, std::string::npos) << member << merged;
    EXPECT_GE(at, last) << member;
    last = at;
  }
  EXPECT_EQ(merged.find("\"references\""), std::string::npos);
  const std::string summary = readText(file("merge_requests/index.json"));
  EXPECT_NE(summary.find("\"file\": \"merged/40.json\",\n    \"source_branch\": "),
            std::string::npos)
      << summary;
  EXPECT_EQ(readText(file("merge_requests/approvals/40.json")),
            asWritten(fixture("merge-request-approvals.json")));
  const std::string comments = readText(file("merge_requests/comments/40.json"));
  EXPECT_NE(comments.find("\"position\": {\n"), std::string::npos) << comments;
  EXPECT_NE(comments.find("\"new_path\": \"src/mirror/upload_store.cpp\""), std::string::npos);
  EXPECT_EQ(readText(file("comments/1.json")).find("position"), std::string::npos);
}

// An instance without approvals answers 404: null for each, said once.
TEST_F(MergeRequests, AnInstanceWithoutApprovalsRecordsNullOnce) {
  serveFixture();
  server_.script(
      [](const test_support::RecordedRequest& request) {
        return request.target.find("/approvals") != std::string::npos;
      },
      {.status = 404, .body = R"({"message":"404 Not found"})"});
  const auto run = sync({"-merge-requests"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: this instance gives no approvals of merge requests (API error 404: "
            "{\"message\":\"404 Not found\"}); they are recorded as null\n");
  EXPECT_EQ(readText(file("merge_requests/approvals/40.json")), "null");
}

// -offline -merge-requests makes both summary indexes again from the files
// alone.
TEST_F(MergeRequests, OfflineRebuildsTheirSummaryIndexToo) {
  serveFixture();
  ASSERT_EQ(sync({"-merge-requests"}).status, 0);
  const std::string summary = readText(file("merge_requests/index.json"));
  std::filesystem::remove(file("merge_requests/index.json"));
  server_.clearRequests();
  const auto run = sync({"-offline", "-merge-requests"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Rebuilt index.json from 0 issue files\n"
            "Rebuilt merge_requests/index.json from 4 merge request files\n");
  EXPECT_EQ(readText(file("merge_requests/index.json")), summary);
  EXPECT_TRUE(server_.requests().empty());

  // A mirror of issues alone has none to summarize, and a view of none.
  std::filesystem::remove_all(file("merge_requests"));
  const auto none = sync({"-offline", "-merge-requests", "-html"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("Rebuilt merge_requests/index.json from 0 merge request files\n"),
            std::string::npos)
      << none.out;
  EXPECT_EQ(readText(file("merge_requests/index.json")), "null");
  EXPECT_NE(readText(file("html/merge_requests.html")).find("0 merge requests"), std::string::npos);
}

// An upload linked from an issue and a merge request is kept once, under
// uploads/, and listed in each one's attachments file.
TEST_F(MergeRequests, ShareTheIssuesUploads) {
  const std::string secret(32, 'b');
  const std::string link = "see /uploads/" + secret + "/trace.log";
  auto issues = test_support::sampleIssues(1);
  issues[0].description = link;
  server_.setIssues(issues);
  FakeIssue mergeRequest = test_support::fakeItem(5, "merged", "2024-01-02T00:00:00Z");
  mergeRequest.description = link;
  server_.setMergeRequests({mergeRequest});
  server_.setUpload(secret, "trace.log", "log");
  const auto run = sync({"-merge-requests", "-attachments"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find("Synced attachments of 1 merge requests (1 files, 0 new, 0 unavailable)\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(readText(file("uploads/" + secret + "/trace.log")), "log");
  EXPECT_FALSE(std::filesystem::exists(file("merge_requests/uploads")));
  const std::string attachments = readText(file("merge_requests/attachments/5.json"));
  EXPECT_NE(attachments.find("\"file\": \"uploads/" + secret + "/trace.log\""), std::string::npos)
      << attachments;
  std::size_t uploadRequests = 0;
  for (const auto& request : server_.requests()) {
    uploadRequests += test_support::onUpload(secret)(request) ? 1U : 0U;
  }
  EXPECT_EQ(uploadRequests, 1u);
}

// With -html each merge request has its page, with what an issue's shows
// and its branches, merge, approvals and diff threads; its list has the
// issues' filter and a switch to the issues' list, which carries it.
TEST_F(MergeRequests, TheViewListsThemBesideTheIssuesAndRendersTheirPages) {
  server_.setIssues(test_support::sampleIssues(2));
  serveFixture();
  const auto run = sync({"-merge-requests", "-comments", "-html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\rRendered 6 of 6 pages...\nRendered 6 pages into"), std::string::npos)
      << run.out;

  const std::string page = readText(file("html/merge_requests/40.html"));
  for (const std::string& part :
       {std::string("<title>!40 Keep uploads once per mirror</title>"),
        std::string("<a href=\"../merge_requests.html\">All merge requests</a>"),
        std::string("<span class=\"number\">!40</span>"),
        std::string("<p><span class=\"state merged\">Merged</span></p>"),
        std::string("<dt>Branches</dt><dd><code><bdi>feature-40</bdi></code> into "
                    "<code><bdi>main</bdi></code></dd>"),
        std::string("<dt>Merged</dt><dd><time datetime=\"2026-03-09T15:02:11Z\" "),
        std::string(" by <span class=\"person\"><bdi>Dr. Luella Kovacek</bdi>"),
        std::string("<dt>Approved by</dt><dd><span class=\"person\"><bdi>Dr. Luella Kovacek</bdi> "
                    "<span class=\"username\">@<bdi>lennie</bdi></span></span> · <time "),
        std::string("<dt>Reviewers</dt>"),
        std::string("<div class=\"diff-place\"><code><bdi>src/mirror/upload_store.cpp</bdi></code> "
                    "lines 88 to 90</div>\n<div class=\"note\">")}) {
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  }
  EXPECT_NE(readText(file("html/merge_requests/41.html"))
                .find("<span class=\"state open\">Open</span> <span class=\"badge\">Draft</span>"),
            std::string::npos);
  EXPECT_NE(readText(file("html/merge_requests/37.html")).find("<span class=\"state open\">"),
            std::string::npos);
  EXPECT_EQ(readText(file("html/issues/1.html")).find("diff-place"), std::string::npos);

  const std::string profile = dir_ / "chromium";
  const std::string list =
      test_support::domOf(file("html/merge_requests.html#state=merged"), profile);
  EXPECT_NE(list.find("<span id=\"count\">1 merge request</span>"), std::string::npos) << list;
  EXPECT_NE(list.find("<td class=\"number\">!40</td><td class=\"title\"><a "
                      "href=\"merge_requests/40.html\">Keep uploads once per mirror</a></td>"
                      "<td class=\"status\">merged</td>"),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find(">!41<"), std::string::npos);
  EXPECT_NE(list.find("/html/index.html#state=merged\">Issues</a> · <a href=\"file://"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("/html/merge_requests.html#state=merged\" aria-current=\"page\">Merge "
                      "requests</a>"),
            std::string::npos)
      << list;
  // The issues' list has no such state and shows every issue, keeping the
  // filter for the way back.
  const std::string issues = test_support::domOf(file("html/index.html#state=merged"), profile);
  EXPECT_NE(issues.find("<span id=\"count\">2 issues</span>"), std::string::npos) << issues;
  EXPECT_NE(issues.find("/html/index.html#state=merged\" aria-current=\"page\">Issues</a> · "
                        "<a href=\"file://"),
            std::string::npos)
      << issues;
  EXPECT_NE(issues.find("/html/merge_requests.html#state=merged\">Merge requests</a>"),
            std::string::npos);
}

// A locked merge request shows as locked, filed with the open ones; "!40"
// in an issue's text, and a closing by merge request 40, lead to its page,
// "!99" (not mirrored) nowhere.
TEST_F(MergeRequests, TheViewShowsALockedOneAsLockedAndLinksReferencesToTheirPages) {
  auto issues = test_support::sampleIssues(2);
  issues[0].description = "Fixed by !40, not by !99.";
  server_.setIssues(issues);
  server_.setIssueListPages(
      1, "resource_state_events",
      {R"([{"created_at":"2026-03-03T08:00:00Z","user":{"username":"root"},"state":"closed",)"
       R"("source_commit":null,"source_merge_request":{"iid":40,)"
       R"("web_url":"https://gitlab.example.test/g/p/-/merge_requests/40"}}])"});
  serveFixture();
  ASSERT_EQ(sync({"-merge-requests", "-events", "-html"}).status, 0);

  EXPECT_NE(readText(file("html/merge_requests/37.html"))
                .find("<p><span class=\"state open\">Locked</span></p>"),
            std::string::npos);
  EXPECT_NE(readText(file("html/merge_requests.html")).find("<td class=\"status\">locked</td>"),
            std::string::npos);
  const std::string list =
      test_support::domOf(file("html/merge_requests.html#state=open"), dir_ / "chromium");
  EXPECT_NE(list.find("<span id=\"count\">2 merge requests</span>"), std::string::npos) << list;
  EXPECT_NE(list.find(">!37</td><td class=\"title\">"), std::string::npos) << list;
  EXPECT_NE(list.find("<td class=\"status\">locked</td>"), std::string::npos) << list;

  const std::string page = readText(file("html/issues/1.html"));
  EXPECT_NE(page.find("Fixed by <a href=\"../merge_requests/40.html\">!40</a>, not by !99."),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("closed with merge request <a href=\"../merge_requests/40.html\">!40</a>"),
            std::string::npos)
      << page;
}

// Without the option no merge request is asked for and nothing of them is
// written.
TEST_F(MergeRequests, NothingWithoutTheOption) {
  server_.setIssues(test_support::sampleIssues(2));
  serveFixture();
  ASSERT_EQ(sync().status, 0);
  EXPECT_FALSE(std::filesystem::exists(file("merge_requests")));
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.target.find("merge_requests"), std::string::npos) << request.target;
  }
}

}  // namespace
