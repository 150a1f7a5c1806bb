// -retries N: a request that fails for a passing reason is sent again, and
// the run ends as if nothing had failed; a final failure is never retried.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>

#include "mirror_fixture.hpp"

namespace {

using test_support::MirrorTest;
using test_support::onPage;
using test_support::readTree;
using test_support::Reply;
using test_support::runTool;
using test_support::treeWithoutSyncTime;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Syncs from a fake server that is scripted to fail or to announce a rate limit, and judges each
// run by its exit status, its messages, the tree it writes and the requests the server logged.
// Every test starts with 250 issues, which take three pages of 100, so a fault can hit the first
// page or the middle of the listing. Scripts and log outlive a run, so tests that loop over cases
// clear both before each one. Waits are measured between the arrival times in the server's log,
// not by the length of the run.
const std::string kHtml =
    "<!DOCTYPE html>\n<html>\n<head><title>502 Bad Gateway</title></head>\n"
    "<body><h1>Bad Gateway</h1></body>\n</html>\n";

class Retries : public MirrorTest {
 protected:
  void SetUp() override { server_.setIssues(test_support::sampleIssues(250)); }

  // The tree a run without faults writes.
  std::map<std::string, std::string> cleanTree() {
    // Written beside dest() and not into it, so the run under test still begins with a full sync.
    const std::string reference = dir_ / "reference";
    EXPECT_EQ(runTool({"--gitlab-url", server_.baseURL(), "-p", "group/project", reference},
                      {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}})
                  .status,
              0);
    // Leaves the log empty, so that requests counted later belong to the run under test.
    server_.clearRequests();
    return treeWithoutSyncTime(reference);
  }

  // The requests for page 2, in the order they came.
  std::vector<test_support::RecordedRequest> pageTwoRequests() const {
    std::vector<test_support::RecordedRequest> found;
    for (const auto& request : server_.requests()) {
      // The same matcher that places the fault on page 2 picks out its requests, so both mean the
      // same page.
      if (onPage(2)(request)) found.push_back(request);
    }
    return found;
  }
};

// Formats a time the way HTTP headers carry it, in GMT whatever the local zone: 0 gives "Thu, 01
// Jan 1970 00:00:00 GMT". That is 29 characters, well within the buffer.
std::string httpDate(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

TEST_F(Retries, PassingFaultsAreRetriedAndTheTreeIsAsWithoutThem) {
  // Taken while no fault is scripted yet; each case below must end in this same tree.
  const auto expected = cleanTree();
  // A complete and valid page, so the failure comes from the cut connection and not from the
  // content. Its 4000 characters leave plenty of body to lose.
  const std::string cutPage =
      R"([{"iid":1,"state":"opened","title":")" + std::string(4000, 'x') + R"("}])";
  struct Case {
    std::string name;
    Reply fault;  // answers page 2 `fault.times` times
    // The exact error output, or empty for the cut connection, whose message is checked in parts.
    std::string warning;
  };
  // A Retry-After of 0 keeps most cases from waiting; the two without it show the first backoff of
  // 1s. In "three 503" the faults use up all three retries, and the fourth try brings the page.
  const Case cases[] = {
      {"429 with Retry-After and rate-limit headers",
       {.status = 429,
        .body = "Retry later",
        .headers = {{"Retry-After", "0"},
                    {"RateLimit-Limit", "2000"},
                    {"RateLimit-Remaining", "0"},
                    {"RateLimit-Reset", std::to_string(std::time(nullptr))},
                    {"RateLimit-ResetTime", httpDate(std::time(nullptr))}},
        .times = 1},
       "warning: issues, page 2: API error 429: Retry later; retrying in 0s (1 of 3)\n"},
      {"two 502 with an HTML body",
       {.status = 502, .body = kHtml, .headers = {{"Retry-After", "0"}}, .times = 2},
       "warning: issues, page 2: API error 502: 502 Bad Gateway; retrying in 0s (1 of 3)\n"
       "warning: issues, page 2: API error 502: 502 Bad Gateway; retrying in 0s (2 of 3)\n"},
      {"three 503",
       {.status = 503, .body = "busy", .headers = {{"Retry-After", "0"}}, .times = 3},
       "warning: issues, page 2: API error 503: busy; retrying in 0s (1 of 3)\n"
       "warning: issues, page 2: API error 503: busy; retrying in 0s (2 of 3)\n"
       "warning: issues, page 2: API error 503: busy; retrying in 0s (3 of 3)\n"},
      {"504",
       {.status = 504, .body = "timeout", .headers = {{"Retry-After", "0"}}, .times = 1},
       "warning: issues, page 2: API error 504: timeout; retrying in 0s (1 of 3)\n"},
      {"500 without Retry-After: backing off a second",
       {.status = 500, .body = "oops", .times = 1},
       "warning: issues, page 2: API error 500: oops; retrying in 1s (1 of 3)\n"},
      {"a connection cut mid-body", {.body = cutPage, .cutMidBody = true, .times = 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the destination gone each case is a full sync again, as the expected output of 250 new
    // issues requires.
    std::filesystem::remove_all(dest());
    server_.clearScripts();
    server_.clearRequests();
    server_.script(onPage(2), c.fault);
    const auto run = sync({"-retries", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The line break after "Fetched 100 issues..." is there because the warnings come at that
    // point: it ends the progress line, once, however many warnings follow.
    EXPECT_EQ(run.out,
              "Full sync\n\rFetched 100 issues...\n\rFetched 200 issues...\rFetched 250 "
              "issues...\nSynced 250 issues (250 new, 0 updated, 0 moved), 250 total\n");
    // The middle of this message is the network library's wording, so just the start, up to the
    // server's address, and the end are compared.
    if (c.fault.cutMidBody) {
      EXPECT_EQ(run.err.rfind("warning: issues, page 2: GET " + server_.baseURL() + "/api/v4/", 0),
                0u)
          << run.err;
      EXPECT_NE(run.err.find("; retrying in 1s (1 of 3)\n"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, c.warning);
    }
    EXPECT_EQ(treeWithoutSyncTime(dest()), expected);
    const auto tries = pageTwoRequests();
    // One request for each fault and one that succeeds: two answers of 502 make three requests.
    ASSERT_EQ(tries.size(), static_cast<std::size_t>(c.fault.times) + 1);
    for (const auto& again : tries) {
      // A retry must repeat the request exactly, with the same page and filters, and carry the
      // token again.
      EXPECT_EQ(again.requestLine, tries.front().requestLine);
      EXPECT_EQ(again.header("private-token"), test_support::kTestToken);
    }
  }
}

TEST_F(Retries, FinalFailuresAreNeverRetried) {
  for (const int status : {401, 403, 404, 405, 422}) {
    SCOPED_TRACE(status);
    server_.clearScripts();
    server_.clearRequests();
    // The first page is hit, so a single logged request means that the run stopped at the refusal,
    // though three retries were allowed.
    server_.script(onPage(1), {.status = status, .body = "no"});
    const auto run = sync({"-retries", "3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: fetching issues: API error " + std::to_string(status) + ": no\n");
    EXPECT_EQ(server_.requests().size(), 1u);
  }
  // A certificate the run does not trust.
  test_support::FakeGitLab secure({.https = true});
  const auto run = runTool(
      {"--gitlab-url", secure.baseURL(), "-p", "group/project", "-retries", "3", dir_ / "secure"},
      {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("error: fetching issues: GET " + secure.baseURL() + "/api/v4/", 0), 0u)
      << run.err;
  // The rest of the wording belongs to the TLS library, so one word is looked for; the absence of
  // a warning shows that no retry was announced.
  EXPECT_NE(run.err.find("certificate"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  // The handshake fails before any HTTP request is sent, so the token did not leave the client
  // either.
  EXPECT_TRUE(secure.requests().empty());
}

TEST_F(Retries, WhenTheTriesRunOutTheLastErrorEndsTheRunAndNothingChanges) {
  // A good run first, so that there is a mirror the failing run could damage.
  ASSERT_EQ(sync().status, 0);
  const auto before = readTree(dest());
  server_.clearRequests();
  server_.script(onPage(1),
                 {.status = 502, .body = "first", .headers = {{"Retry-After", "0"}}, .times = 2});
  // Scripts for the same page answer in the order they were added: the 502 serves the first try
  // and the first retry, this 503 the second retry.
  server_.script(onPage(1), {.status = 503, .body = kHtml, .headers = {{"Retry-After", "0"}}});
  const auto run = sync({"-retries", "2"});
  EXPECT_EQ(run.status, 1);
  // The run ends with the last error, 503, and not with the one that began the trouble. The final
  // error gives the HTML body in full, while a warning shortens such a body to its title, as the
  // 502 case of the first test shows.
  EXPECT_EQ(run.err,
            "warning: issues, page 1: API error 502: first; retrying in 0s (1 of 2)\n"
            "warning: issues, page 1: API error 502: first; retrying in 0s (2 of 2)\n"
            "error: fetching issues: API error 503: " +
                kHtml + "\n");
  // The first try and the two retries of -retries 2.
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(readTree(dest()), before);
}

TEST_F(Retries, WithoutTheOptionEveryRequestIsSentOnce) {
  // Leaving the option out and giving 0 must behave alike.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"-retries", "0"}}) {
    server_.clearScripts();
    server_.clearRequests();
    // Retry-After: 0 invites an immediate second try, and still none may be sent without the
    // option.
    server_.script(onPage(1), {.status = 502, .body = kHtml, .headers = {{"Retry-After", "0"}}});
    const auto run = sync(extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: fetching issues: API error 502: " + kHtml + "\n");
    EXPECT_EQ(server_.requests().size(), 1u);
  }
}

// The one timing assertion: the server's log shows the run waited at least
// as long as it was told (a lower bound only; the upper ones are the unit
// table's). Each wait is well past the longest first backoff (1.2 s), so
// that a header the run failed to read cannot pass for it.
TEST_F(Retries, WaitsAsLongAsTheServerAsks) {
  struct Case {
    std::string name;
    int status;
    // The headers asking for the wait, made just before the run.
    std::function<Headers(std::time_t now)> headers;
    // Less than the wait asked for, since a date has whole seconds. With now + 4 up to one second
    // is lost to rounding and some more to starting the tool, so 2.5 s are asked of a wait of
    // about 3 to 4 s.
    std::chrono::milliseconds atLeast;
  };
  const Case cases[] = {
      {"Retry-After in seconds", 429,
       [](std::time_t) {
         return Headers{{"Retry-After", "2"}};
       },
       std::chrono::milliseconds(1900)},
      {"Retry-After as an HTTP date", 503,
       [](std::time_t now) {
         return Headers{{"Retry-After", httpDate(now + 4)}};
       },
       std::chrono::milliseconds(2500)},
      {"RateLimit-Reset", 429,
       [](std::time_t now) {
         // The reset time goes with a remaining count of 0, which says that the limit is spent.
         return Headers{{"RateLimit-Remaining", "0"}, {"RateLimit-Reset", std::to_string(now + 4)}};
       },
       std::chrono::milliseconds(2500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dest());
    server_.clearScripts();
    server_.clearRequests();
    // The headers are made here and not in the table, because the cases before have waited for
    // seconds and a date made with the table would be partly used up.
    server_.script(onPage(1), {.status = c.status,
                               .body = "Retry later",
                               .headers = c.headers(std::time(nullptr)),
                               .times = 1});
    const auto run = sync({"-retries", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto requests = server_.requests();
    ASSERT_GE(requests.size(), 2u);
    // The first entry is the refused request and the second its retry, so the difference is the
    // wait itself, without the tool's start or end.
    EXPECT_GE(requests[1].receivedAt - requests[0].receivedAt, c.atLeast);
  }
}

TEST_F(Retries, ASpentRateLimitHoldsTheNextRequestUntilItsReset) {
  // No request fails here: page 1 is answered in full and its headers merely say that nothing is
  // left until the reset, so it is the request for page 2 that has to wait.
  server_.setPageHeaders(1, {{"RateLimit-Limit", "2000"},
                             {"RateLimit-Remaining", "0"},
                             {"RateLimit-Reset", std::to_string(std::time(nullptr) + 3)}});
  const auto run = sync({"-retries", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A hold this short, at most 3 s, passes without a message.
  EXPECT_EQ(run.err, "");
  const auto requests = server_.requests();
  // One request for each of the three pages: the hold delays a request and sends none twice.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_GE(requests[1].receivedAt - requests[0].receivedAt, std::chrono::milliseconds(1000));
}

TEST_F(Retries, AServerAskingForMoreThanFifteenMinutesEndsTheRunSayingSo) {
  server_.script(onPage(1),
                 {.status = 429, .body = "Retry later", .headers = {{"Retry-After", "3600"}}});
  // Three retries are left, but 3600s is past the limit of 15 * 60 = 900s, so the run gives up at
  // once instead of waiting or trying early.
  const auto run = sync({"-retries", "3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: fetching issues: API error 429: Retry later; the server asks to wait 3600s, "
            "more than 15 minutes\n");
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A hold long enough to freeze the progress line is told on its own line,
// the progress left whole (the hold is told from five seconds on; this one
// asks for about eight; how long exactly, and that it is told once, the
// pacer's own test reads from its clock).
TEST_F(Retries, ALongHoldForTheRateLimitIsToldFirst) {
  server_.setPageHeaders(1, {{"RateLimit-Limit", "2000"},
                             {"RateLimit-Remaining", "0"},
                             {"RateLimit-Reset", std::to_string(std::time(nullptr) + 8)}});
  const auto run = sync({"-retries", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      std::regex_match(run.err, std::regex("waiting [0-9]+ s for the rate limit \\(resets at "
                                           "[0-9]{2}:[0-9]{2}:[0-9]{2}\\)\n")))
      << run.err;
  EXPECT_EQ(run.out,
            "Full sync\n\rFetched 100 issues...\n\rFetched 200 issues...\rFetched 250 "
            "issues...\nSynced 250 issues (250 new, 0 updated, 0 moved), 250 total\n");
}

}  // namespace
