// Every way a server can misbehave ends in one clear error (or, where the
// answer is still usable, a normal run), never in a half-updated mirror; the
// next good run converges to the tree of a run that never failed.

#include <gtest/gtest.h>

#include <algorithm>

#include "mirror_fixture.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::FakeIssue;
using test_support::MirrorTest;
using test_support::readTree;
using test_support::Reply;
using test_support::runTool;
using test_support::treeWithoutSyncTime;

// Meets each kind of bad answer with two mirrors of the same issues: one is synced through the
// fault, the other never sees it and serves as the reference. Both begin with the original issues;
// then changed() closes the first, renames the second and moves every update time far ahead, so
// that the next sync has something to fetch. It needs at least two issues, and it empties their
// ready-made JSON, which could still hold the old values. A failed run must leave the tree as it
// was, and the next good run must make it equal to the reference except for the sync time.
std::vector<FakeIssue> changed(std::vector<FakeIssue> issues) {
  issues[0].state = "closed";
  issues[1].title = "renamed";
  for (FakeIssue& issue : issues) {
    issue.updatedAt = "2099-01-01T00:00:00Z";  // after any run's start
    issue.json.clear();
  }
  return issues;
}

class ServerFaults : public MirrorTest {
 protected:
  // Takes the destination as an argument because each case keeps two mirrors side by side.
  test_support::ToolRun syncInto(const std::string& destination) {
    return runTool({"--gitlab-url", server_.baseURL(), "-p", "group/project", destination},
                   {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  }
};

TEST_F(ServerFaults, EndInOneErrorAndTheNextRunConverges) {
  // The goal of the redirect to another origin. Its log is read at the end of the test to see what
  // the client sent along.
  FakeGitLab other;
  // One valid issue with a long title, so the slow answer can succeed and the cut one fails for
  // the cut alone.
  const std::string page =
      R"([{"iid":1,"state":"opened","title":")" + std::string(4000, 'x') + R"("}])";
  struct Case {
    std::string name;
    Reply reply;
    std::string error;  // empty: the run succeeds
  };
  const Case cases[] = {
      {"connection cut mid-body",
       {.body = page, .cutMidBody = true},
       "error: fetching issues: GET http://127.0.0.1:"},
      {"truncated JSON",
       {.body = R"([{"iid":1,"title":"cut)"},
       "error: fetching issues: json: unexpected end of input"},
      {"500",
       {.status = 500, .body = "<html><body>Internal Server Error</body></html>"},
       "error: fetching issues: API error 500: <html><body>Internal Server Error</body></html>"},
      {"502",
       {.status = 502, .body = "<html>Bad Gateway</html>"},
       "error: fetching issues: API error 502: <html>Bad Gateway</html>"},
      {"503",
       {.status = 503, .body = "<html>Unavailable</html>"},
       "error: fetching issues: API error 503: <html>Unavailable</html>"},
      {"401",
       {.status = 401, .body = R"({"message":"401 Unauthorized"})"},
       "error: fetching issues: API error 401: "},
      {"404",
       {.status = 404, .body = R"({"message":"404 Project Not Found"})"},
       "error: fetching issues: API error 404: "},
      {"429",
       {.status = 429, .body = "Retry later", .headers = {{"Retry-After", "30"}}},
       "error: fetching issues: API error 429: Retry later"},
      {"slow trickle", {.body = page, .trickle = std::chrono::milliseconds(2)}, ""},
      {"redirect loop", {.redirectTo = "{target}"}, "error: fetching issues: GET "},
      {"redirect to another origin",
       {.redirectTo = other.baseURL() + "{target}"},
       "error: fetching issues: API error 401"},
      {"object instead of array",
       {.body = R"({"message":"hello"})"},
       "error: fetching issues: json: cannot read value: expected an array of issues, got an "
       "object"},
      {"empty body", {.body = ""}, "error: fetching issues: json: unexpected end of input"},
      {"invalid UTF-8 in strings",
       {.body = "[{\"iid\":1,\"state\":\"opened\",\"title\":\"bad \xFF\xFE\"}]"},
       ""},
      {"corrupt compressed body",
       {.body = "this is not gzip", .headers = {{"Content-Encoding", "gzip"}}},
       "error: fetching issues: GET "},
  };
  const auto original = test_support::sampleIssues(5);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The index gives each case fresh directories, so no case builds on the tree of another.
    const std::string faulty = dir_ / ("faulty" + std::to_string(i));
    const std::string reference = dir_ / ("reference" + std::to_string(i));
    // The fault of the last case would otherwise hit the runs that prepare this one.
    server_.clearScripts();
    server_.setIssues(original);
    ASSERT_EQ(syncInto(faulty).status, 0);
    ASSERT_EQ(syncInto(reference).status, 0);
    server_.setIssues(changed(original));
    // The reference takes in the change here while the faulty mirror stays at the original issues,
    // so the run under test has an update to miss.
    ASSERT_EQ(syncInto(reference).status, 0);
    const auto before = readTree(faulty);

    server_.script(test_support::onAnyRequest(), c.reply);
    const auto run = syncInto(faulty);
    if (c.error.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 1);
      // rfind from position 0 finds the text at the very start or not at all, which makes this a
      // test for the beginning. The next line counts line breaks: exactly one means a single error
      // and no warnings.
      EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(readTree(faulty), before);
    }
    server_.clearScripts();
    ASSERT_EQ(syncInto(faulty).status, 0);
    // Holds as well for the cases in which the bad answer was accepted, where issue 1 may have
    // been stored with the substitute page's title; the late update times bring it in again.
    EXPECT_EQ(treeWithoutSyncTime(faulty), treeWithoutSyncTime(reference));
  }
  // The client followed the redirect but left the token behind, which is why that case ends with a
  // 401. The last check makes sure the other server was reached, as the loop would pass on an
  // empty log.
  for (const auto& request : other.requests()) EXPECT_FALSE(request.hasHeader("private-token"));
  EXPECT_FALSE(other.requests().empty());
}

}  // namespace
