// -jobs for an offset listing's pages: several in flight at once, asked in
// order and handed on in order, so that the mirror and the output are those
// of one page at a time; where the server does not count its pages, only a
// few are asked past the last one.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fake_gitlab.hpp"
#include "mirror_fixture.hpp"
#include "temp_dir.hpp"
#include "tool_runner.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::FakeIssue;
using test_support::ToolRun;

constexpr int kJobs = 4;
constexpr int kPages = 8;  // 750 issues: seven full pages and one of 50

// 750 issues, newest first, where issue 400 (on page 4) shows again as
// issue 600 (on page 2) under another title, as an issue moved while it is
// listed: the copy of the later page is the one kept, so that pages handed
// on out of order keep another file.
std::vector<FakeIssue> listedIssues() {
  std::vector<FakeIssue> issues = test_support::sampleIssues(750);
  for (FakeIssue& issue : issues) {
    if (issue.iid == 400) {
      issue.iid = 600;
      issue.title = "moved while listed";
    }
  }
  return issues;
}

// The page numbers of the issues' listing, in the order asked.
std::vector<int> pagesAsked(const FakeGitLab& server) {
  std::vector<int> pages;
  for (const auto& request : server.requests()) {
    if (test_support::pathOf(request.target).ends_with("/issues")) {
      pages.push_back(std::stoi(request.query("page")));
    }
  }
  return pages;
}

struct Served {
  bool counted;  // X-Total-Pages on every page
  // The pages in flight at once after the first: all -jobs where the server
  // counts them, one fewer where it does not.
  int together;
};

// The files of one tree that another lacks or holds otherwise.
std::vector<std::string> differingFiles(const std::map<std::string, std::string>& one,
                                        const std::map<std::string, std::string>& other) {
  std::vector<std::string> files;
  for (const auto& [file, text] : one) {
    if (!other.contains(file) || other.at(file) != text) files.push_back(file);
  }
  for (const auto& [file, text] : other) {
    if (!one.contains(file)) files.push_back(file);
  }
  return files;
}

class ListingJobs : public ::testing::TestWithParam<Served> {
 protected:
  ListingJobs()
      : server_(FakeGitLab::Options{.countedItems = GetParam().counted ? std::size_t{10000}
                                                                       : std::size_t{100}}) {
    server_.setIssues(listedIssues());
  }

  ToolRun sync(const std::string& jobs, const std::string& into) {
    return test_support::runTool(
        {"--gitlab-url", server_.baseURL(), "-p", "group/project", "-jobs", jobs, into},
        {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  }
  std::string dest(const std::string& name) const { return dir_ / name; }

  FakeGitLab server_;
  test_support::TempDir dir_;
};

TEST_P(ListingJobs, PagesInFlightTogetherKeepTheSequentialMirrorAndOutput) {
  const ToolRun one = sync("1", dest("one"));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(server_.mostInFlight(), 1);
  server_.clearRequests();

  // The first pages after page 1 are answered last first: each page is
  // still handed on after the one before it.
  server_.gatherPages(GetParam().together);
  const ToolRun four = sync(std::to_string(kJobs), dest("four"));
  ASSERT_EQ(four.status, 0) << four.err;
  std::vector<int> together;
  for (int page = 2; page < 2 + GetParam().together; ++page) together.push_back(page);
  EXPECT_EQ(server_.gatheredPages(), together);
  EXPECT_EQ(server_.mostInFlight(), GetParam().together);

  const auto tree = test_support::treeWithoutSyncTime(dest("four"));
  EXPECT_EQ(differingFiles(test_support::treeWithoutSyncTime(dest("one")), tree),
            std::vector<std::string>{});
  EXPECT_EQ(one.out, four.out);
  EXPECT_EQ(one.err, four.err);
  ASSERT_TRUE(tree.contains("open/600.json"));
  EXPECT_NE(tree.at("open/600.json").find("moved while listed"), std::string::npos);

  // Every page once, the first alone; a page goes only once the page -jobs
  // before it came back; past the last page, where the server does not
  // count them, at most -jobs - 2 more.
  const std::vector<int> asked = pagesAsked(server_);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), 1);
  std::map<int, int> times;
  for (const int page : asked) ++times[page];
  for (int page = 1; page <= kPages; ++page) EXPECT_EQ(times[page], 1) << "page " << page;
  EXPECT_LE(*std::max_element(asked.begin(), asked.end()),
            GetParam().counted ? kPages : kPages + kJobs - 2);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_LT(asked[j] - asked[i], kJobs) << "page " << asked[j] << " asked before " << asked[i];
    }
  }
}

// A page that fails ends the run as it ends a sequential one: the same
// lines, the same exit status, and nothing stored.
TEST_P(ListingJobs, APageThatFailsFailsTheListingAsSequentially) {
  server_.script(test_support::onPage(3), {.status = 500, .body = R"({"message":"boom"})"});
  const ToolRun one = sync("1", dest("one"));
  const ToolRun four = sync(std::to_string(kJobs), dest("four"));
  EXPECT_NE(one.status, 0);
  EXPECT_EQ(four.status, one.status);
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.err, one.err);
  EXPECT_NE(one.err.find("API error 500"), std::string::npos) << one.err;
  EXPECT_EQ(differingFiles(test_support::treeWithoutSyncTime(dest("one")),
                           test_support::treeWithoutSyncTime(dest("four"))),
            std::vector<std::string>{});
}

// An instance that refuses offset pages from 300 issues on is listed again
// from the first by keyset, one page after another, as sequentially: the
// refused pages asked ahead change nothing.
TEST_P(ListingJobs, ARefusedDeepPageTurnsToKeysetAsSequentially) {
  server_.limitOffsets({.limit = 300});
  const ToolRun one = sync("1", dest("one"));
  ASSERT_EQ(one.status, 0) << one.err;
  const ToolRun four = sync(std::to_string(kJobs), dest("four"));
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(differingFiles(test_support::treeWithoutSyncTime(dest("one")),
                           test_support::treeWithoutSyncTime(dest("four"))),
            std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Counted, ListingJobs,
                         ::testing::Values(Served{.counted = true, .together = kJobs},
                                           Served{.counted = false, .together = kJobs - 1}),
                         [](const auto& served) {
                           return std::string(served.param.counted ? "WithTotalPages"
                                                                   : "WithoutTotalPages");
                         });

}  // namespace
