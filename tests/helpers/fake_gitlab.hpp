#pragma once
// A fake GitLab instance for end-to-end tests: serves a dataset of issues
// through the real issues-list endpoint on 127.0.0.1 (an ephemeral port, HTTP
// or HTTPS), pages like the real server, records every request, and can be
// scripted to misbehave.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace test_support {

// The token every test uses: it must never show in any output or file.
inline constexpr const char* kTestToken = "glpat-TEST-SECRET-4f9c1e";
// The secret of the upload the tests attach, as GitLab's upload links carry
// it: 32 hexadecimal digits.
inline const std::string kUploadSecret = "0123456789abcdef0123456789abcdef";

// One issue as the server holds it.
struct FakeIssue {
  std::int64_t id = 0;
  std::int64_t iid = 0;
  std::string title;
  std::string state = "opened";
  std::string createdAt = "2024-01-01T00:00:00Z";
  std::string updatedAt = "2024-01-01T00:00:00Z";
  std::string description = "Steps:\n1. open <the> page & wait";
  // The whole JSON object sent for the issue; made from the fields above by
  // richIssueJson() when empty.
  std::string json;
};

// `count` issues numbered 1.., created a minute apart, every third closed.
std::vector<FakeIssue> sampleIssues(int count);
// Item `iid`, titled "item <iid>", in `state` and last updated at `updatedAt`.
FakeIssue fakeItem(std::int64_t iid, const std::string& state, const std::string& updatedAt);

// A realistic issue object: the kept members among many dropped ones.
std::string richIssueJson(const FakeIssue& issue);
// A realistic merge request object of the same fields (state "opened",
// "locked", "merged" or "closed"), with branches, reviewers and, when
// merged, who merged it.
std::string richMergeRequestJson(const FakeIssue& mergeRequest);

struct RecordedRequest {
  std::string method;                               // "GET", "POST", "PUT"
  std::string requestLine;                          // "GET /api/v4/... HTTP/1.1"
  std::string target;                               // the raw request target
  std::multimap<std::string, std::string> headers;  // names in lower case
  int clientPort = 0;  // the client's end of the connection: one port, one connection
  std::chrono::steady_clock::time_point receivedAt;
  std::string body;  // of a write

  std::string header(const std::string& lowerCaseName) const;
  bool hasHeader(const std::string& lowerCaseName) const;
  // The decoded value of a query parameter, empty when absent.
  std::string query(const std::string& name) const;
};

// `request` as received, for a fake server's log.
RecordedRequest recordedRequestOf(const httplib::Request& request);

// What to send instead of the normal answer.
struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A redirect (status 302 unless set) to this URL; "{target}" in it is
  // replaced by the request's own target.
  std::optional<std::string> redirectTo;
  // Sends the headers and half of the body, then closes the connection.
  bool cutMidBody = false;
  // Sends the body in small pieces with this pause between them.
  std::chrono::milliseconds trickle{0};
  // Answers only the first this many requests it matches, then lets the
  // next script or the normal answer take over; 0 answers every one.
  int times = 0;
  // Does what the request asks first, then answers as scripted: a write
  // whose answer is lost.
  bool applyFirst = false;
  // Closes the connection instead of answering, without a byte sent: a
  // server lost between taking the request and answering it.
  bool dropConnection = false;
};

using RequestMatcher = std::function<bool(const RecordedRequest&)>;

// Matches the plain issues request (no path prefix) for page `page`.
RequestMatcher onPage(int page);
// Matches every request for the discussions of issue `iid`.
RequestMatcher onDiscussions(std::int64_t iid);
// Matches every request for the list `resource` of issue `iid`
// ("resource_label_events", ...).
RequestMatcher onIssueList(std::int64_t iid, const std::string& resource);
// Matches every request for the list of merge requests.
RequestMatcher onMergeRequests();
// Matches every request for the list or answer `resource` of merge request
// `iid` ("discussions", "approvals").
RequestMatcher onMergeRequestList(std::int64_t iid, const std::string& resource);
// Matches every request for an upload with `secret`.
RequestMatcher onUpload(const std::string& secret);
// Matches every request.
RequestMatcher onAnyRequest();

class FakeGitLab {
 public:
  struct Options {
    bool https = false;
    std::string token = kTestToken;
    std::string project = "group/project";
    std::int64_t projectId = 42;
    // The token's user's role in the project (50 owns it) and whether it
    // is an administrator: only an owner's or an administrator's writes
    // keep the numbers and dates they give, as GitLab's.
    int accessLevel = 50;
    bool admin = false;
    // The instance's users a restore may look up by name.
    std::map<std::string, std::int64_t> users;
    // How long each answer takes, as a distant server's.
    std::chrono::milliseconds answerDelay{0};
    // A rate limit as GitLab's, of this many requests a period (0: none):
    // a period begins with the first request after the last one ended and
    // ends at the clock's next whole second; every answer carries
    // RateLimit-Limit, -Remaining, -Reset and -Observed, and a request
    // beyond the limit is answered 429, nothing done.
    int requestsPerPeriod = 0;
    // The most items a listing counts in X-Total and X-Total-Pages (and its
    // Link's "last"), as GitLab counts 10,000; a longer one goes without.
    std::size_t countedItems = 10000;
  };

  FakeGitLab();
  explicit FakeGitLab(Options options);
  ~FakeGitLab();
  FakeGitLab(const FakeGitLab&) = delete;
  FakeGitLab& operator=(const FakeGitLab&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string baseURL() const;
  int port() const;
  const Options& options() const { return options_; }

  void setIssues(std::vector<FakeIssue> issues);
  // The issues and merge requests set, newest first.
  std::vector<FakeIssue> issues() const;
  std::vector<FakeIssue> mergeRequests() const;
  // The project's merge requests, served as the issues are, at
  // .../merge_requests; each object made by richMergeRequestJson() where
  // `json` is empty.
  void setMergeRequests(std::vector<FakeIssue> mergeRequests);
  // As setIssueListPages, for merge request `iid` ("discussions",
  // "resource_state_events", ...; "approvals" holds the one answer).
  void setMergeRequestListPages(std::int64_t iid, const std::string& resource,
                                std::vector<std::string> pages);
  // The pages of issue `iid`'s discussions, each a JSON array as sent, page
  // N naming page N+1 in X-Next-Page; an issue without pages has none ([]).
  void setDiscussionPages(std::int64_t iid, std::vector<std::string> pages);
  // As setDiscussionPages, for the list `resource` of issue `iid`
  // ("discussions", "resource_label_events", "resource_milestone_events",
  // "resource_state_events").
  void setIssueListPages(std::int64_t iid, const std::string& resource,
                         std::vector<std::string> pages);
  // As setDiscussionPages, for the project's list `resource` ("labels",
  // "milestones").
  void setProjectListPages(const std::string& resource, std::vector<std::string> pages);
  // The project's upload `<secret>/<filename>` (the name decoded), served
  // at .../projects/<project>/uploads/<secret>/<filename escaped>; any other
  // answers 404.
  void setUpload(const std::string& secret, const std::string& filename, std::string body);
  // Headers added to the normal answer for page `page` (such as rate-limit
  // headers on an ordinary 200).
  void setPageHeaders(int page, std::vector<std::pair<std::string, std::string>> headers);
  // An instance that refuses offset pages from `limit` issues on (405, as
  // GitLab words it) and, where `keyset`, lists by keyset (order_by=id,
  // opaque cursors, the next page in a Link header) as GitLab 18.3 does;
  // without it, it ignores pagination=keyset, as older instances do. The
  // next page's address goes to `linkOrigin` where it is set.
  struct OffsetLimit {
    std::size_t limit = 0;
    bool keyset = true;
    std::string linkOrigin;
  };
  void limitOffsets(OffsetLimit limit);
  // Writes as GitLab takes them (issues, notes, uploads, links, labels,
  // milestones), each served back through the read endpoints; a script
  // with `applyFirst` lets the write happen before its reply goes out.
  // The first script whose matcher accepts a request answers it.
  void script(RequestMatcher matcher, Reply reply);
  void clearScripts();

  std::vector<RecordedRequest> requests() const;
  void clearRequests();
  // How many requests the rate limit refused.
  int refusedForRate() const;
  // The most requests it was answering at once.
  int mostInFlight() const;

  // Holds the issues' offset pages from page 2 on as they come, unanswered,
  // until `count` of them are held at once, then answers them from the
  // highest page down, each once the one above it was answered; once. A
  // listing that never asks so many together is let go after ten seconds,
  // to fail its test rather than hang it.
  void gatherPages(int count);
  // The pages gathered, by number, once they were.
  std::vector<int> gatheredPages() const;

  // Holds every request as it arrives, unanswered, until released: a run
  // then waits at a known point for as long as a test needs.
  void holdRequests();
  // Returns once a held request has arrived.
  void waitForHeldRequest();
  void releaseRequests();

 private:
  struct Server;
  RecordedRequest record(const httplib::Request& request);
  void handle(const httplib::Request& request, httplib::Response& response);
  void answer(const httplib::Request& request, httplib::Response& response);
  void serveIssues(const RecordedRequest& request, httplib::Response& response);
  // The issues' or the merge requests' list, as the request's filters ask.
  void serveItems(const std::vector<FakeIssue>& items, const RecordedRequest& request,
                  httplib::Response& response);
  bool hasIssueListPages(std::int64_t iid, const std::string& resource) const;
  void serveIssueList(std::int64_t iid, const std::string& resource, const RecordedRequest& request,
                      httplib::Response& response);
  // The write endpoints and the reads that only writes fill; false where
  // the request is none of them. Called with the mutex held.
  bool serveWritable(const httplib::Request& request, const RecordedRequest& recorded,
                     httplib::Response& response);
  void serveProjectList(const std::string& resource, const RecordedRequest& request,
                        httplib::Response& response);
  // Page `page` of `pages` (none: one empty page), naming the next in
  // X-Next-Page; called with the mutex held.
  void sendListPage(const std::vector<std::string>* pages, const RecordedRequest& request,
                    httplib::Response& response);
  void serveUpload(const std::string& secret, const std::string& filename,
                   httplib::Response& response);
  std::string linkHeader(const RecordedRequest& request, std::size_t page, std::size_t totalPages,
                         bool counted) const;
  void sendPage(const std::vector<const FakeIssue*>& matching, const RecordedRequest& request,
                httplib::Response& response);
  void sendKeysetPage(std::vector<const FakeIssue*> matching, const RecordedRequest& request,
                      httplib::Response& response);
  void sendBody(const std::string& body, const RecordedRequest& request,
                httplib::Response& response) const;

  void waitWhileHolding();
  // Holds `request` while pages are gathered, where it is one of them; its
  // page, 0 where it was not held.
  int waitWhileGathering(const RecordedRequest& request);
  void answeredGathered(int page);
  // Counts the request against the rate limit and sets its headers; true
  // where it is refused (answered 429). Called with the mutex held.
  bool limitRate(httplib::Response& response);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable holdChanged_;
  bool holding_ = false;
  int held_ = 0;
  std::vector<FakeIssue> issues_;
  std::vector<FakeIssue> mergeRequests_;
  struct Script {
    RequestMatcher matcher;
    Reply reply;
    int used = 0;
  };
  std::vector<Script> scripts_;
  std::map<std::size_t, std::vector<std::pair<std::string, std::string>>> pageHeaders_;
  OffsetLimit offsetLimit_;
  std::map<std::pair<std::int64_t, std::string>, std::vector<std::string>> issueListPages_;
  std::map<std::string, std::vector<std::string>> projectListPages_;
  std::map<std::pair<std::string, std::string>, std::string> uploads_;
  std::vector<RecordedRequest> requests_;
  std::int64_t periodEnd_ = 0;  // Unix seconds
  int periodRequests_ = 0;
  int refusedForRate_ = 0;
  // The gathering of pages: how many are wanted, and those held, and
  // the page to be answered next, once they are all there.
  int gatherCount_ = 0;
  std::vector<int> gathered_;
  int releasedPage_ = 0;
  int inFlight_ = 0;
  int mostInFlight_ = 0;
  struct Written;  // what writes made
  std::unique_ptr<Written> written_;
  std::unique_ptr<Server> server_;
};

// Decodes %XX, and "+" as a space in a query (`form`), not in a path.
std::string percentDecode(const std::string& text, bool form = true);
// The target without an absolute-form prefix ("http://host:port"), as a
// proxy receives it; and its path alone.
std::string originForm(const std::string& target);
std::string pathOf(const std::string& target);

// The test CA's certificate file (made once per test process with openssl),
// for SSL_CERT_FILE.
std::string testCaFile();

}  // namespace test_support
