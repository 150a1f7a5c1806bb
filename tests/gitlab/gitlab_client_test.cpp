#include "gitlab/gitlab_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <utility>

#include "error_assertions.hpp"
#include "fake_gitlab.hpp"
#include "fake_pacer_clock.hpp"
#include "scoped_environment.hpp"
#include "shared_port.hpp"
#include "support/strings.hpp"

namespace gitlab {
namespace {

using test_support::failsWith;
using test_support::FakeGitLab;
using test_support::onAnyRequest;
using test_support::onPage;
using test_support::sampleIssues;
using test_support::ScopedEnvironment;

const FetchObserver kQuiet{[](std::size_t) {}, [](const RetryNotice&) {}};

GitLabClient clientFor(const FakeGitLab& server, std::string project = "group/project") {
  return {server.baseURL(), test_support::kTestToken, std::move(project)};
}

// The issues of the pages the client accepts.
class CollectingTaker final : public gitlab::ListingTaker<gitlab::Issue> {
 public:
  void restart() override {
    issues.clear();
    page_.clear();
  }
  void take(Issue&& issue) override { page_.push_back(std::move(issue)); }
  support::Status acceptPage() override {
    std::move(page_.begin(), page_.end(), std::back_inserter(issues));
    page_.clear();
    return {};
  }
  void discardPage() override { page_.clear(); }
  std::vector<Issue> issues;

 private:
  std::vector<Issue> page_;
};

// Every issue the client hands over, or its error.
support::Result<std::vector<Issue>> fetchAll(const GitLabClient& client,
                                             const IssueFilters& filters = {}) {
  CollectingTaker taker;
  auto fetched = client.fetchItems(kIssueList, filters, Paging::Offset, kQuiet, taker);
  if (!fetched.ok()) return fetched.error();
  EXPECT_EQ(fetched.value().fetched, taker.issues.size());
  return std::move(taker.issues);
}

TEST(GitLabClient, SendsTheExactRequestLineForEachFilterCombination) {
  FakeGitLab server;
  const auto since = support::parseTimestamp("2024-05-06T07:08:09.987+02:00").value();
  struct Case {
    std::string project;
    bool openOnly;
    std::optional<support::Timestamp> updatedAfter;
    std::string after, before;
    std::string requestLine;
  };
  const Case cases[] = {
      {"group/project", false, std::nullopt, "", "",
       "GET /api/v4/projects/group%2Fproject/issues?page=1&per_page=100&scope=all&state=all "
       "HTTP/1.1"},
      {"42", true, since, "2024-01-01", "2024-12-31",
       "GET /api/v4/projects/42/issues?created_after=2024-01-01T00%3A00%3A00Z&created_before="
       "2024-12-31T23%3A59%3A59Z&page=1&per_page=100&scope=all&state=opened&updated_after="
       "2024-05-06T07%3A08%3A09%2B02%3A00 HTTP/1.1"},
      {"group/project", false, std::nullopt, "a b&c", "",
       "GET /api/v4/projects/group%2Fproject/issues?created_after=a+b%26cT00%3A00%3A00Z&page=1&"
       "per_page=100&scope=all&state=all HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestLine);
    server.clearRequests();
    (void)fetchAll(clientFor(server, c.project), {c.openOnly, c.updatedAfter, c.after, c.before});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, c.requestLine);
    EXPECT_EQ(requests[0].header("private-token"), test_support::kTestToken);
    EXPECT_NE(requests[0].header("user-agent").find("libcurl/"), std::string::npos);
  }
}

TEST(GitLabClient, EscapesTheProjectAsOnePathSegment) {
  FakeGitLab server({.project = "a b/c~d$e&f+g:h=i@j%k"});
  const auto issues = fetchAll(clientFor(server, "a b/c~d$e&f+g:h=i@j%k"));
  ASSERT_TRUE(issues.ok()) << issues.error().message();
  EXPECT_EQ(server.requests().at(0).target.substr(0, 45),
            "/api/v4/projects/a%20b%2Fc~d$e&f+g:h=i@j%25k/");
}

TEST(GitLabClient, FollowsPagesUntilAShortPageOrNoNextPage) {
  FakeGitLab server;
  server.setIssues(sampleIssues(250));
  auto issues = fetchAll(clientFor(server));
  ASSERT_TRUE(issues.ok()) << issues.error().message();
  ASSERT_EQ(issues.value().size(), 250u);
  EXPECT_EQ(issues.value().front().iid, 250);  // newest created first
  const auto pages = server.requests();
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& page : pages) {
    EXPECT_EQ(page.clientPort, pages.front().clientPort) << "every page over one connection";
  }

  // Exactly 100 issues and no X-Next-Page: no further request.
  server.setIssues(sampleIssues(100));
  server.clearRequests();
  ASSERT_EQ(fetchAll(clientFor(server)).value().size(), 100u);
  EXPECT_EQ(server.requests().size(), 1u);

  // A full page that names a next page which turns out empty.
  std::string full = "[";
  for (int i = 1; i <= 100; ++i)
    full += (i > 1 ? "," : "") + std::string(R"({"iid":)") + std::to_string(i) + "}";
  full += "]";
  for (const char* emptyAnswer : {"[]", "null"}) {
    server.clearScripts();
    server.clearRequests();
    server.script(onPage(1), {.body = full, .headers = {{"X-Next-Page", "2"}}});
    server.script(onPage(2), {.body = emptyAnswer, .headers = {{"X-Next-Page", "3"}}});
    ASSERT_EQ(fetchAll(clientFor(server)).value().size(), 100u) << emptyAnswer;
    EXPECT_EQ(server.requests().size(), 2u);
  }
}

TEST(GitLabClient, ReadsOneValueFromTheBody) {
  FakeGitLab server;
  struct Case {
    std::string body;
    std::optional<std::size_t> issues;  // none: the fetch fails
    std::string message;
  };
  const Case cases[] = {
      {"null", 0, ""},
      {R"([{"iid":1},{"iid":2}] trailing {"not":"read")", 2, ""},
      {"", std::nullopt, "unexpected end of input"},
      {R"({"message":"not a list"})", std::nullopt, "expected an array of issues, got an object"},
      {R"([{"iid":1},{"iid":"2"}])", std::nullopt, R"("[1].iid": expected an integer)"},
      {R"([{"iid":1},)", std::nullopt, "unexpected end of input"},
      // What the quick reader refuses, the exact one reads: each issue once.
      {"[{\"iid\":1},{\"iid\":2,\"title\":\"\xff\"}]", 2, ""},
      {R"([{"iid":1},{"iid":2,"title":"\udc00"}] x)", 2, ""},
      {R"([{"iid":1,"unread":[0e9999999999]}])", std::nullopt, "exponent overflow"},
      // Too large to hold whole: read as it arrives from where it outgrew that.
      {R"([{"iid":1,"description":")" + std::string(9 << 20, 'a') +
           R"("},{"iid":2,"description":")" + std::string(9 << 20, 'b') + R"("}])",
       2, ""},
      {R"([{"iid":1},{"iid":2.0}])", std::nullopt,
       R"("[1].iid": expected an integer, got number 2.0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 200));
    server.clearScripts();
    server.script(onAnyRequest(), {.body = c.body});
    const auto issues = fetchAll(clientFor(server));
    if (c.issues) {
      ASSERT_TRUE(issues.ok()) << issues.error().message();
      EXPECT_EQ(issues.value().size(), *c.issues);
    } else {
      EXPECT_TRUE(failsWith(issues, c.message));
    }
  }
}

// A page the quick reader takes in part, then gives up on (a non-integer
// zero in the second element, which it cannot read as the exact reader
// does): what it handed on is taken back, and the exact reader's items count
// once each.
TEST(GitLabClient, TheQuickReaderGivingUpHalfWayCountsEachItemOnce) {
  FakeGitLab server;
  server.script(onPage(1), {.body = R"([{"iid":1},{"iid":2,"weight":0.0},{"iid":3}])"});
  const auto issues = fetchAll(clientFor(server));
  ASSERT_TRUE(issues.ok()) << issues.error().message();
  std::vector<std::int64_t> iids;
  for (const Issue& issue : issues.value()) iids.push_back(issue.iid);
  EXPECT_EQ(iids, (std::vector<std::int64_t>{1, 2, 3}));

  server.setDiscussionPages(
      7, {R"([{"id":"a","notes":[{"id":1}]},{"id":"b","notes":[{"id":2,"position":{"x":-0.0}}]}])",
          R"([{"id":"c","notes":[]}])"});
  const GitLabClient client = clientFor(server);
  auto connection = client.connect();
  ASSERT_TRUE(connection.ok()) << connection.error().message();
  const auto discussions = client.fetchDiscussions(connection.value(), kIssueList, 7, kQuiet);
  ASSERT_TRUE(discussions.ok()) << discussions.error().message();
  std::vector<std::string> ids;
  for (const Discussion& discussion : discussions.value()) ids.push_back(discussion.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(GitLabClient, AConnectionLostAfterTheWholeArrayDoesNotMatter) {
  FakeGitLab server;
  server.script(onPage(1), {.body = R"([{"iid":1}])" + std::string(1000, ' '), .cutMidBody = true});
  const auto issues = fetchAll(clientFor(server));
  ASSERT_TRUE(issues.ok()) << issues.error().message();
  EXPECT_EQ(issues.value().size(), 1u);
  server.clearScripts();
  server.script(onPage(1), {.body = R"([{"iid":1},{"iid":2}])", .cutMidBody = true});
  EXPECT_TRUE(failsWith(fetchAll(clientFor(server)), "GET http://127.0.0.1:"));
  // What arrived malformed before the loss is the page's fault, not the loss.
  server.clearScripts();
  server.script(onPage(1),
                {.body = R"([{"iid":1},{"iid":x)" + std::string(1000, ' '), .cutMidBody = true});
  EXPECT_TRUE(failsWith(fetchAll(clientFor(server)), "json: syntax error"));
}

// A write whose kept-alive connection ends after the server took it and
// before any answer reaches the client, which looks once and finds it: the
// HTTP library never sends it a second time on its own.
TEST(GitLabClient, AWriteWhoseConnectionIsLostIsSentOnceAndLookedFor) {
  FakeGitLab server;
  const auto client = clientFor(server);
  auto connection = client.connect();
  ASSERT_TRUE(connection.ok()) << connection.error().message();
  ASSERT_TRUE(client.fetchText(connection.value(), "/issues", true, "issues", kQuiet).ok());
  server.script(
      [](const test_support::RecordedRequest& request) { return request.method == "POST"; },
      {.times = 1, .applyFirst = true, .dropConnection = true});
  int looks = 0;
  const auto look = [&]() -> support::Result<std::optional<std::string>> {
    ++looks;
    return std::optional<std::string>("found");
  };
  const auto made = client.write(
      connection.value(),
      {"POST", "/issues", "application/json", R"({"iid":3,"title":"t"})", "creating issue 3"}, look,
      kQuiet);
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(made.value(), "found");
  EXPECT_EQ(looks, 1);
  std::size_t posts = 0;
  for (const auto& request : server.requests()) posts += request.method == "POST" ? 1U : 0U;
  EXPECT_EQ(posts, 1u);
}

TEST(GitLabClient, AnyStatusButOkFailsWithTheWholeBody) {
  FakeGitLab server;
  EXPECT_TRUE(failsWith(fetchAll(clientFor(server, "other/project")),
                        R"(API error 404: {"message":"404 Project Not Found"})"));
  EXPECT_TRUE(failsWith(fetchAll({server.baseURL(), "wrong", "group/project"}),
                        R"(API error 401: {"message":"401 Unauthorized"})"));
  server.script(onAnyRequest(), {.status = 201, .body = "[]"});
  EXPECT_TRUE(failsWith(fetchAll(clientFor(server)), "API error 201: []"));
}

// What the client told and what it waited, in order.
struct Waits {
  std::vector<std::pair<std::string, Milliseconds>> events;
  FetchObserver observer() {
    return {
        .onPage = [](std::size_t) {},
        .onRetry = [this](const RetryNotice& notice) { events.emplace_back("retry", notice.wait); },
        .wait = [this](Milliseconds wait) { events.emplace_back("wait", wait); }};
  }
};

// The pacer holds the request after a spent budget until its reset, the
// headers read in any case; a retry's wait is the retry's own.
TEST(GitLabClient, WaitsExactlyAsLongAsItPlannedAndThePacerHoldsToTheReset) {
  FakeGitLab server;
  server.setIssues(sampleIssues(150));
  server.script(onPage(1),
                {.status = 503, .body = "busy", .headers = {{"Retry-After", "7"}}, .times = 1});
  const long long now = std::time(nullptr);
  server.setPageHeaders(1, {{"ratelimit-limit", "2000"},
                            {"RATELIMIT-REMAINING", "0"},
                            {"RateLimit-reset", std::to_string(now + 30)}});
  test_support::FakePacerClock clock(now);
  const auto pacer = std::make_shared<Pacer>(clock, PacerLimits{}, nullptr);
  const GitLabClient client(server.baseURL(), test_support::kTestToken, "group/project", 1, pacer);
  Waits waits;
  CollectingTaker taker;
  ASSERT_TRUE(client.fetchItems(kIssueList, {}, Paging::Offset, waits.observer(), taker).ok());
  ASSERT_EQ(waits.events.size(), 2u);
  EXPECT_EQ(waits.events[0], std::pair(std::string("retry"), Milliseconds(7000)));
  EXPECT_EQ(waits.events[1], std::pair(std::string("wait"), Milliseconds(7000)));
  // Page 2 waited for the reset, on the pacer's clock.
  EXPECT_EQ(clock.takeSleeps(), std::vector<Milliseconds>{Milliseconds(30000)});
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(GitLabClient, TheTokenFollowsRedirectsOnlyWithinTheSameOrigin) {
  FakeGitLab server;
  FakeGitLab other;
  server.setIssues(sampleIssues(3));
  other.setIssues(sampleIssues(3));
  server.script(onPage(1), {.redirectTo = "/moved{target}"});
  auto issues = fetchAll(clientFor(server));
  ASSERT_TRUE(issues.ok()) << issues.error().message();
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].header("private-token"), test_support::kTestToken);

  server.clearScripts();
  server.script(onPage(1), {.redirectTo = other.baseURL() + "{target}"});
  issues = fetchAll(clientFor(server));
  // The other origin answers 401 because no token came with the request.
  EXPECT_TRUE(failsWith(issues, "API error 401"));
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests().at(0).hasHeader("private-token"));
}

// The origin is scheme, host and port: a redirect from https to http on the
// same host and port would send the token in the clear.
TEST(GitLabClient, AnHttpsToHttpRedirectOnTheSameHostAndPortDropsTheToken) {
  FakeGitLab secure({.https = true});
  const test_support::SharedPort shared(secure.port());
  const std::string port = std::to_string(shared.port());
  secure.script(onAnyRequest(), {.redirectTo = "http://127.0.0.1:" + port + "{target}"});
  const auto issues = [&] {
    const ScopedEnvironment trusted("SSL_CERT_FILE", test_support::testCaFile());
    return fetchAll({"https://127.0.0.1:" + port, test_support::kTestToken, "group/project"});
  }();
  EXPECT_TRUE(failsWith(issues, "API error 401"));
  ASSERT_EQ(secure.requests().size(), 1u);
  EXPECT_EQ(secure.requests().at(0).header("private-token"), test_support::kTestToken);
  const auto plain = shared.plainRequests();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].rfind("GET /api/v4/projects/group%2Fproject/issues?", 0), 0u) << plain[0];
  EXPECT_EQ(support::lowerAscii(plain[0]).find("private-token"), std::string::npos) << plain[0];
}

TEST(GitLabClient, TheTokensOriginIsSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://h:8443/api", "http://h:8443/api", false},
      {"https://gitlab.example.com/x", "https://GitLab.Example.COM/y", true},
      {"HTTPS://h/", "https://h/", true},
      {"https://h/", "https://h:443/", true},
      {"http://h/", "http://h:80/", true},
      {"http://h/", "https://h/", false},
      {"https://h:443/", "https://h:8443/", false},
      {"https://h/", "https://h.example/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = originOf(c.a);
    const auto b = originOf(c.b);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value() == b.value(), c.same) << a.value() << " / " << b.value();
  }
  EXPECT_FALSE(originOf("/relative/path").ok());
}

TEST(GitLabClient, GivesUpOnATlsHandshakeThatNeverEnds) {
  // A listener that completes TCP connections but never speaks.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(failsWith(fetchAll({url, test_support::kTestToken, "g/p"}), "TLS handshake timeout"));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(10));
  close(listener);
}

TEST(GitLabClient, StopsAfterTenRedirects) {
  FakeGitLab server;
  server.setIssues(sampleIssues(1));
  // Ten redirects are followed.
  for (int hop = 0; hop < 10; ++hop) {
    server.script(
        [hop](const test_support::RecordedRequest& request) {
          return request.target.rfind("/hop" + std::to_string(hop) + "/", 0) == 0 ||
                 (hop == 0 && request.target.rfind("/api/", 0) == 0);
        },
        {.redirectTo =
             "/hop" + std::to_string(hop + 1) + "/api/v4/projects/group%2Fproject/issues?page=1"});
  }
  EXPECT_TRUE(fetchAll(clientFor(server)).ok());
  server.clearScripts();
  server.script(onAnyRequest(), {.status = 301, .redirectTo = "{target}"});
  EXPECT_TRUE(failsWith(fetchAll(clientFor(server)), "stopped after 10 redirects"));
  EXPECT_EQ(server.requests().size(), 11u + 11u);
}

TEST(GitLabClient, ReachesAnHttpsServerThroughACustomCa) {
  FakeGitLab server({.https = true});
  server.setIssues(sampleIssues(2));
  // The test CA is not trusted by default.
  EXPECT_TRUE(failsWith(fetchAll(clientFor(server)), "certificate"));
  const ScopedEnvironment trusted("SSL_CERT_FILE", test_support::testCaFile());
  const auto issues = fetchAll(clientFor(server));
  ASSERT_TRUE(issues.ok()) << issues.error().message();
  EXPECT_EQ(issues.value().size(), 2u);
}

TEST(GitLabClient, GoesThroughTheProxyNamedByTheEnvironment) {
  FakeGitLab proxy;  // answers absolute-form requests as a proxy would
  proxy.setIssues(sampleIssues(2));
  const ScopedEnvironment proxied("http_proxy", proxy.baseURL());
  const auto issues =
      fetchAll({"http://gitlab.invalid:8080", test_support::kTestToken, "group/project"});
  ASSERT_TRUE(issues.ok()) << issues.error().message();
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests().at(0).target.rfind("http://gitlab.invalid:8080/api/v4/", 0), 0u);
}

TEST(GitLabClient, TransportFailuresNameTheURLButNeverTheToken) {
  const auto issues = fetchAll({"http://user:pass@127.0.0.1:1", test_support::kTestToken, "g/p"});
  ASSERT_FALSE(issues.ok());
  EXPECT_NE(issues.error().message().find("GET http://user:xxxxx@127.0.0.1:1/api/v4/"),
            std::string::npos)
      << issues.error().message();
  EXPECT_EQ(issues.error().message().find("pass"), std::string::npos);
  EXPECT_TRUE(failsWith(fetchAll({"ht tp://bad", "t", "g/p"}), "parse \"ht tp://bad"));
  // A token that would add header lines is refused, and not shown.
  const auto injected = fetchAll({"http://127.0.0.1:1", "abc\r\nX-Evil: 1", "g/p"});
  EXPECT_TRUE(failsWith(injected, "invalid value for header PRIVATE-TOKEN"));
  EXPECT_EQ(injected.error().message().find("abc"), std::string::npos);
}

}  // namespace
}  // namespace gitlab
