#include "fake_gitlab.hpp"
#include "fake_gitlab_written.hpp"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/json/writer.hpp"
#include "support/strings.hpp"
#include "support/timestamp.hpp"

namespace test_support {
namespace {

// libstdc++ fills std::ctype<char>'s narrow() cache lazily, from whichever
// thread asks first, and std::regex asks on the tests' threads and the
// server's. Filled before any thread starts, the cache is only read.
const bool kNarrowCacheFilled = [] {
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (int c = 0; c < 256; ++c) ctype.narrow(static_cast<char>(c), '\0');
  return true;
}();

constexpr int kDefaultPerPage = 20;
constexpr int kMaxPerPage = 100;

using Instant = std::pair<std::int64_t, std::int32_t>;

// Seconds and nanoseconds as a pair, so that comparing two of them orders them in time. The text
// must parse: callers with outside input, such as Filters, check that first.
Instant instantOf(const std::string& text) {
  const auto parsed = support::parseTimestamp(text).value();
  return {parsed.unixSeconds, parsed.nanos};
}

// The ID breaks ties between equal creation times, so the order of a list, and with it the content
// of each page, is the same on every run.
bool createdBefore(const FakeIssue& a, const FakeIssue& b) {
  return std::make_pair(instantOf(a.createdAt), a.id) <
         std::make_pair(instantOf(b.createdAt), b.id);
}

// The gzip form of `text`, as the real server compresses its answers.
std::string gzip(const std::string& text) {
  // Window bits of 15 + 16 ask zlib for a gzip wrapper instead of its own. The buffer has the size
  // deflateBound gives, so one deflate call with Z_FINISH completes the stream, and the buffer is
  // then cut to the bytes written.
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// With a parameter, so that the library does not compress it again.
constexpr const char* kJsonType = "application/json; charset=utf-8";
// Where the lists of a merge request are kept beside an issue's.
constexpr const char* kMergeRequestLists = "merge_requests/";

// A nonzero exit status throws, so a failed openssl step stops the setup at once instead of
// showing up later as a TLS error.
void runCommand(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The throwaway CA and server key, made once per test process and removed
// with it.
struct Certificates {
  // A non-empty directory means ownership: the destructor deletes it. The move constructor
  // therefore empties the source with std::exchange; otherwise the moved-from object would delete
  // the files its successor still names.
  std::string directory, caFile, certFile, keyFile;
  Certificates() = default;
  Certificates(Certificates&& other) noexcept
      : directory(std::exchange(other.directory, {})),
        caFile(std::move(other.caFile)),
        certFile(std::move(other.certFile)),
        keyFile(std::move(other.keyFile)) {}
  ~Certificates() {
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }
};

const Certificates& certificates() {
  // A function-local static is initialized once even when several threads ask together. If a
  // command throws, the local object removes its directory and the next call starts afresh.
  static const Certificates made = [] {
    Certificates certs;
    char pattern[] = "/tmp/issue-mirror-certs-XXXXXX";
    certs.directory = mkdtemp(pattern);
    certs.caFile = certs.directory + "/ca.pem";
    certs.certFile = certs.directory + "/server.pem";
    certs.keyFile = certs.directory + "/server.key";
    const std::string d = certs.directory;
    const std::string quiet = " >/dev/null 2>&1";
    runCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
        "/ca.key -out " + certs.caFile + " -days 2 -subj /CN=issue-mirror-test-ca" + quiet);
    runCommand("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
               certs.keyFile + " -out " + d + "/server.csr -subj /CN=127.0.0.1" + quiet);
    runCommand("printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > " + d + "/ext.cnf");
    runCommand("openssl x509 -req -in " + d + "/server.csr -CA " + certs.caFile + " -CAkey " + d +
               "/ca.key -CAcreateserial -out " + certs.certFile + " -days 2 -extfile " + d +
               "/ext.cnf" + quiet);
    return certs;
  }();
  return made;
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out;
  support::appendJsonString(out, text);
  return out;
}

// Decodes %XX, and "+" as a space in a query (`form`), not in a path.
std::string percentDecode(const std::string& text, bool form) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a "%" with two characters after it is decoded, so "%2F" becomes "/" while a cut "%2" at
    // the end is copied as it stands. Two characters that do not start with a hex digit make
    // std::stoi throw.
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(form && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return decoded;
}

// The target without an absolute-form prefix ("http://host:port"), as a proxy
// receives it.
std::string originForm(const std::string& target) {
  if (target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0) return target;
  const std::size_t slash = target.find('/', target.find("//") + 2);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

std::string pathOf(const std::string& target) {
  const std::string form = originForm(target);
  // Without a "?" find returns npos, and substr then keeps the whole target.
  return form.substr(0, form.find('?'));
}

std::string richIssueJson(const FakeIssue& issue) {
  // FakeIssue has no closing time of its own here: any state but "opened" reports the last update
  // as closed_at.
  const std::string closedAt = issue.state == "opened" ? "null" : jsonString(issue.updatedAt);
  return R"({"id":)" + std::to_string(issue.id) + R"(,"iid":)" + std::to_string(issue.iid) +
         R"(,"project_id":42,"title":)" + jsonString(issue.title) + R"(,"description":)" +
         jsonString(issue.description) + R"(,"state":)" + jsonString(issue.state) +
         R"(,"created_at":)" + jsonString(issue.createdAt) + R"(,"updated_at":)" +
         jsonString(issue.updatedAt) + R"(,"closed_at":)" + closedAt +
         R"(,"closed_by":null,"labels":["bug","ui"],"milestone":null,)"
         R"("assignees":[{"id":7,"username":"ada","name":"Ada L","state":"active",)"
         R"("avatar_url":"https://example.test/a.png","web_url":"https://example.test/ada"}],)"
         R"("author":{"id":3,"username":"grace","name":"Grace H","state":"active","locked":false},)"
         R"("type":"ISSUE","assignee":null,"user_notes_count":2,"merge_requests_count":0,)"
         R"("upvotes":1,"downvotes":0,"due_date":null,"confidential":false,)"
         R"("discussion_locked":null,"issue_type":"issue","web_url":)" +
         jsonString("https://gitlab.example.test/group/project/-/issues/" +
                    std::to_string(issue.iid)) +
         R"(,"time_stats":{"time_estimate":0,"total_time_spent":0},)"
         R"("task_completion_status":{"count":0,"completed_count":0},"has_tasks":false,)"
         R"("_links":{"self":"https://gitlab.example.test/api/v4/projects/42/issues/1"},)"
         R"("references":{"short":"#1","relative":"#1","full":"group/project#1"},)"
         R"("severity":"UNKNOWN","moved_to_id":null,"service_desk_reply_to":null})";
}

std::string richMergeRequestJson(const FakeIssue& mergeRequest) {
  const bool merged = mergeRequest.state == "merged";
  const bool closed = mergeRequest.state == "closed";
  // The last update doubles as the time of merging or closing. At most one of the two is set, and
  // an opened merge request has null for both and for the people who did it.
  const std::string mergedAt = merged ? jsonString(mergeRequest.updatedAt) : "null";
  const std::string closedAt = closed ? jsonString(mergeRequest.updatedAt) : "null";
  const std::string merger = R"({"id":9,"username":"lennie","name":"Luella K","state":"active"})";
  // The number also makes the branch name and the commit hash distinct: 7 gives "feature-7" and a
  // sha of 39 zeros and a "7", padded to 40 digits.
  const std::string iid = std::to_string(mergeRequest.iid);
  return R"({"id":)" + std::to_string(mergeRequest.id) + R"(,"iid":)" + iid +
         R"(,"project_id":42,"title":)" + jsonString(mergeRequest.title) + R"(,"description":)" +
         jsonString(mergeRequest.description) + R"(,"state":)" + jsonString(mergeRequest.state) +
         R"(,"created_at":)" + jsonString(mergeRequest.createdAt) + R"(,"updated_at":)" +
         jsonString(mergeRequest.updatedAt) + R"(,"merged_by":)" + (merged ? merger : "null") +
         R"(,"merge_user":)" + (merged ? merger : "null") + R"(,"merged_at":)" + mergedAt +
         R"(,"closed_by":)" + (closed ? merger : "null") + R"(,"closed_at":)" + closedAt +
         R"(,"target_branch":"main","source_branch":"feature-)" + iid +
         R"(","user_notes_count":1,"upvotes":0,"downvotes":0,)"
         R"("author":{"id":3,"username":"grace","name":"Grace H","state":"active"},)"
         R"("assignees":[],"reviewers":[{"id":9,"username":"lennie","name":"Luella K"}],)"
         R"("labels":["review"],"draft":false,"work_in_progress":false,"milestone":null,)"
         R"("merge_status":"can_be_merged","sha":")" +
         std::string(40 - iid.size(), '0') + iid + R"(","merge_commit_sha":)" +
         (merged ? R"("1111111111111111111111111111111111111111")" : "null") +
         R"(,"squash_commit_sha":null,"references":{"short":"!)" + iid + R"("},"web_url":)" +
         jsonString("https://gitlab.example.test/group/project/-/merge_requests/" + iid) +
         R"(,"squash":false,"has_conflicts":false})";
}

namespace {

// The filters of one request, read once.
struct Filters {
  std::string state;
  std::optional<Instant> updatedAfter, createdAfter, createdBefore;
  std::string invalid;  // the first parameter that is not a timestamp

  explicit Filters(const RecordedRequest& request) : state(request.query("state")) {
    // An empty value counts as no filter. A bad one leaves its filter unset and puts its name in
    // `invalid`; serveItems must look there before it uses match(), or the list would come back
    // unfiltered.
    const auto read = [&](const char* name) -> std::optional<Instant> {
      const std::string value = request.query(name);
      if (value.empty()) return std::nullopt;
      if (!support::parseTimestamp(value).ok()) {
        if (invalid.empty()) invalid = name;
        return std::nullopt;
      }
      return instantOf(value);
    };
    updatedAfter = read("updated_after");
    createdAfter = read("created_after");
    createdBefore = read("created_before");
  }

  // All time bounds are inclusive: an issue updated exactly at updated_after matches, as does one
  // created exactly at created_before. An empty state or "all" lets every state through.
  bool match(const FakeIssue& issue) const {
    if (!state.empty() && state != "all" && state != issue.state) return false;
    if (updatedAfter && instantOf(issue.updatedAt) < *updatedAfter) return false;
    if (createdAfter && instantOf(issue.createdAt) < *createdAfter) return false;
    return !createdBefore || !(*createdBefore < instantOf(issue.createdAt));
  }
};

}  // namespace

FakeIssue fakeItem(std::int64_t iid, const std::string& state, const std::string& updatedAt) {
  FakeIssue fake;
  fake.id = 9000 + iid;
  fake.iid = iid;
  fake.title = "item " + std::to_string(iid);
  fake.state = state;
  fake.updatedAt = updatedAt;
  return fake;
}

// Issues come out oldest first, one minute apart, and every third is closed: number 3 has ID 1003,
// is created at 00:03:00 and updated at 00:03:30. Their JSON stays empty for setIssues to fill in.
std::vector<FakeIssue> sampleIssues(int count) {
  std::vector<FakeIssue> issues;
  const auto base = support::parseTimestamp("2024-01-01T00:00:00Z").value();
  for (int i = 1; i <= count; ++i) {
    FakeIssue issue;
    issue.id = 1000 + i;
    issue.iid = i;
    issue.title = "Issue number " + std::to_string(i);
    issue.state = i % 3 == 0 ? "closed" : "opened";
    support::Timestamp created = base;
    created.unixSeconds += std::int64_t{60} * i;
    issue.createdAt = support::formatTimestamp(created);
    created.unixSeconds += 30;
    issue.updatedAt = support::formatTimestamp(created);
    issues.push_back(issue);
  }
  return issues;
}

// Names are stored in lower case by recordedRequestOf, so the lookup needs a lower-case name. A
// missing header and an empty one both give ""; hasHeader tells them apart.
std::string RecordedRequest::header(const std::string& lowerCaseName) const {
  const auto found = headers.find(lowerCaseName);
  return found == headers.end() ? std::string() : found->second;
}

bool RecordedRequest::hasHeader(const std::string& lowerCaseName) const {
  return headers.count(lowerCaseName) > 0;
}

// Walks the pairs between "&" and returns the decoded value of the first with this name. A missing
// parameter, "name" and "name=" all give "".
std::string RecordedRequest::query(const std::string& name) const {
  const std::string form = originForm(target);
  const std::size_t question = form.find('?');
  if (question == std::string::npos) return {};
  std::size_t pos = question + 1;
  // pos may equal the size after a trailing "&"; substr accepts that and gives an empty pair, and
  // the next step ends the loop.
  while (pos <= form.size()) {
    std::size_t end = form.find('&', pos);
    if (end == std::string::npos) end = form.size();
    const std::string pair = form.substr(pos, end - pos);
    const std::size_t equals = pair.find('=');
    if (percentDecode(pair.substr(0, equals)) == name) {
      return equals == std::string::npos ? std::string() : percentDecode(pair.substr(equals + 1));
    }
    pos = end + 1;
  }
  return {};
}

// The page must be spelled out in the query: a request without one is served as page 1 but does
// not match onPage(1). The path has to end in "/issues", which leaves out the lists of a single
// issue.
RequestMatcher onPage(int page) {
  return [page](const RecordedRequest& request) {
    return originForm(request.target).rfind("/api/v4/", 0) == 0 &&
           pathOf(request.target).ends_with("/issues") &&
           request.query("page") == std::to_string(page);
  };
}

RequestMatcher onMergeRequests() {
  return [](const RecordedRequest& request) {
    return pathOf(request.target).ends_with("/merge_requests");
  };
}

// The slashes around the number keep merge request 1 from matching the lists of number 11.
RequestMatcher onMergeRequestList(std::int64_t iid, const std::string& resource) {
  return [suffix = "/merge_requests/" + std::to_string(iid) + "/" + resource](
             const RecordedRequest& request) { return pathOf(request.target).ends_with(suffix); };
}

RequestMatcher onDiscussions(std::int64_t iid) {
  return onIssueList(iid, "discussions");
}

RequestMatcher onIssueList(std::int64_t iid, const std::string& resource) {
  return [iid, resource](const RecordedRequest& request) {
    return pathOf(request.target).ends_with("/issues/" + std::to_string(iid) + "/" + resource);
  };
}

// Matches the secret alone, whatever the file name after it.
RequestMatcher onUpload(const std::string& secret) {
  return [secret](const RecordedRequest& request) {
    return pathOf(request.target).find("/uploads/" + secret + "/") != std::string::npos;
  };
}

RequestMatcher onAnyRequest() {
  return [](const RecordedRequest&) { return true; };
}

// The first call creates the certificates, so a test can ask for the path before it starts a
// server.
std::string testCaFile() {
  return certificates().caFile;
}

// `thread` runs the listen loop of `http`. It must be joined before this object goes, since
// destroying a joinable std::thread ends the process.
struct FakeGitLab::Server {
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  int port = 0;
};

namespace {

// Turns a script's reply into a response. A redirect comes first and sends no body; then a body
// cut short, then a slow one, then a plain one.
void applyReply(const Reply& reply, const httplib::Request& request, httplib::Response& response) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (reply.redirectTo) {
    std::string location = *reply.redirectTo;
    // "{target}" is eight characters long and stands for the path and query of the request, so one
    // script can redirect many addresses to their counterparts.
    if (const std::size_t at = location.find("{target}"); at != std::string::npos) {
      location.replace(at, 8, originForm(request.target));
    }
    // 200 makes no sense with a Location header, so it becomes 302; any other status, such as 307,
    // is kept.
    response.status = reply.status == 200 ? 302 : reply.status;
    response.set_header("Location", location);
    return;
  }
  // The library calls the content providers after this function has returned, when the script may
  // already be cleared. The shared pointer keeps a copy of the body alive for them.
  const auto body = std::make_shared<std::string>(reply.body);
  if (reply.cutMidBody) {
    // Announces the full length, writes half and returns false, which makes the library give up on
    // the response: the client sees the connection end before the promised bytes arrive.
    response.set_content_provider(body->size(), kJsonType,
                                  [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write(body->data(), body->size() / 2);
                                    return false;
                                  });
  } else if (reply.trickle.count() > 0) {
    const auto pause = reply.trickle;
    // Pauses before each piece of up to 64 bytes: a body of 130 bytes goes out as 64, 64 and 2
    // with three pauses, and the call after that ends the stream. No length is announced.
    response.set_chunked_content_provider(
        kJsonType, [body, pause](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(pause);
          sink.write(body->data() + offset, std::min<std::size_t>(64, body->size() - offset));
          return true;
        });
  } else {
    // Header names are compared in lower case because a script may spell them in any case.
    const bool encoded = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& h) {
      return support::lowerAscii(h.first) == "content-encoding";
    });
    // A body that says it is encoded must go out exactly as scripted.
    response.set_content(reply.body, encoded ? "application/octet-stream" : kJsonType);
  }
}

// Ends the connection between server port `port` and client port
// `clientPort` under the server's feet: its descriptor is made to name
// /dev/null, so that the last reference to the socket goes (the client
// sees the connection end without a byte) and whatever the server writes
// after goes nowhere, with no SIGPIPE.
void dropConnection(int port, int clientPort) {
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.sin_family != AF_INET ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    if (ntohs(local.sin_port) == port && ntohs(peer.sin_port) == clientPort) dup2(nowhere, fd);
  }
  ::close(nowhere);
}

}  // namespace

FakeGitLab::FakeGitLab() : FakeGitLab(Options{}) {}

FakeGitLab::FakeGitLab(Options options)
    : options_(std::move(options)), written_(new Written), server_(new Server) {
  // The certificates are asked for only here, so a plain HTTP server does not run openssl.
  if (options_.https) {
    const Certificates& certs = certificates();
    server_->http =
        std::make_unique<httplib::SSLServer>(certs.certFile.c_str(), certs.keyFile.c_str());
  } else {
    server_->http = std::make_unique<httplib::Server>();
  }
  // Without it a response's pieces wait on delayed acknowledgements.
  server_->http->set_tcp_nodelay(true);
  // One handler takes every path, so that requests for unknown addresses are recorded too. Methods
  // without a registration below, such as DELETE, do not reach handle() and leave no record.
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  server_->http->Get(".*", handler);
  server_->http->Post(".*", handler);
  server_->http->Put(".*", handler);
  // Binds before the thread starts: the system picks a free port, and baseURL() can name it as
  // soon as the constructor returns.
  server_->port = server_->http->bind_to_any_port("127.0.0.1");
  if (server_->port <= 0) throw std::runtime_error("fake GitLab cannot listen");
  // The constructor then waits until the server runs, because stop() has no effect on one that is
  // not running yet, and an early destructor would wait in join() forever.
  server_->thread = std::thread([this] { server_->http->listen_after_bind(); });
  while (!server_->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGitLab::~FakeGitLab() {
  // Held requests must go first: a handler still blocked in waitWhileHolding() would keep the
  // server from finishing, and join() would not return.
  releaseRequests();
  server_->http->stop();
  server_->thread.join();
}

RecordedRequest recordedRequestOf(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.target = request.target;
  recorded.method = request.method;
  recorded.body = request.body;
  recorded.requestLine = request.method + " " + request.target + " " + request.version;
  recorded.clientPort = request.remote_port;
  // A steady clock, so that the gaps between requests can be measured even if the system time is
  // changed.
  recorded.receivedAt = std::chrono::steady_clock::now();
  for (const auto& [name, value] : request.headers)
    recorded.headers.emplace(support::lowerAscii(name), value);
  return recorded;
}

// Returns a copy, which the caller can read without the lock while other threads append to
// requests_.
RecordedRequest FakeGitLab::record(const httplib::Request& request) {
  RecordedRequest recorded = recordedRequestOf(request);
  std::lock_guard lock(mutex_);
  requests_.push_back(recorded);
  return recorded;
}

void FakeGitLab::handle(const httplib::Request& request, httplib::Response& response) {
  {
    std::lock_guard lock(mutex_);
    mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
  }
  answer(request, response);
  std::lock_guard lock(mutex_);
  --inFlight_;
}

void FakeGitLab::gatherPages(int count) {
  std::lock_guard lock(mutex_);
  gatherCount_ = count;
  gathered_.clear();
  releasedPage_ = 0;
}

std::vector<int> FakeGitLab::gatheredPages() const {
  std::lock_guard lock(mutex_);
  std::vector<int> pages = gathered_;
  std::sort(pages.begin(), pages.end());
  return pages;
}

int FakeGitLab::waitWhileGathering(const RecordedRequest& request) {
  const std::string pageText = request.query("page");
  std::unique_lock lock(mutex_);
  const bool listed = pathOf(request.target).ends_with("/issues") && !pageText.empty();
  const int page = listed ? std::stoi(pageText) : 0;
  if (gatherCount_ == 0 || page < 2 || static_cast<int>(gathered_.size()) == gatherCount_) {
    return 0;
  }
  gathered_.push_back(page);
  if (static_cast<int>(gathered_.size()) == gatherCount_) {
    releasedPage_ = *std::max_element(gathered_.begin(), gathered_.end());
  }
  holdChanged_.notify_all();
  const bool all = holdChanged_.wait_for(
      lock, std::chrono::seconds(10), [&] { return releasedPage_ == page || gatherCount_ == 0; });
  if (!all) {
    gatherCount_ = 0;
    holdChanged_.notify_all();
  }
  return page;
}

void FakeGitLab::answeredGathered(int page) {
  std::lock_guard lock(mutex_);
  if (page == 0 || page != releasedPage_) return;
  int below = 0;
  for (const int held : gathered_) {
    if (held < page) below = std::max(below, held);
  }
  releasedPage_ = below;
  holdChanged_.notify_all();
}

void FakeGitLab::answer(const httplib::Request& request, httplib::Response& response) {
  const RecordedRequest recorded = record(request);
  waitWhileHolding();
  // The page below a gathered one is answered once this one's answer is
  // made, whichever way this ends.
  struct Gathered {
    FakeGitLab& fake;
    int page;
    ~Gathered() { fake.answeredGathered(page); }
  } const gathered{*this, waitWhileGathering(recorded)};
  if (options_.answerDelay.count() > 0) std::this_thread::sleep_for(options_.answerDelay);
  {
    std::lock_guard lock(mutex_);
    if (limitRate(response)) return;
    for (Script& script : scripts_) {
      if (script.reply.times > 0 && script.used == script.reply.times) continue;
      if (script.matcher(recorded)) {
        ++script.used;
        if (script.reply.applyFirst) {
          httplib::Response applied;
          serveWritable(request, recorded, applied);
        }
        if (script.reply.dropConnection) {
          dropConnection(server_->port, recorded.clientPort);
          return;
        }
        applyReply(script.reply, request, response);
        return;
      }
    }
    if (serveWritable(request, recorded, response)) return;
  }
  serveIssues(recorded, response);
}

void FakeGitLab::serveIssues(const RecordedRequest& request, httplib::Response& response) {
  // Any path prefix, the project as one escaped segment, then the issues
  // list or one issue's discussions.
  static const std::regex kApiPath(
      R"(.*/api/v4/projects/([^/]+)(/issues(?:/(-?[0-9]+)/(discussions|resource_label_events|resource_milestone_events|resource_state_events|links))?|/uploads/([0-9a-f]{32})/([^/]+)|/(labels|milestones)|(/merge_requests)(?:/(-?[0-9]+)/(discussions|resource_label_events|resource_milestone_events|resource_state_events|approvals))?)?)");
  std::smatch parts;
  const std::string path = pathOf(request.target);
  if (path == "/users/sign_in") {
    response.set_content(
        "<!DOCTYPE html>\n<html><head><title>Sign in · GitLab</title></head></html>", "text/html");
    return;
  }
  if (!std::regex_match(path, parts, kApiPath)) {
    response.status = 404;
    response.set_content(R"({"error":"404 Not Found"})", kJsonType);
    return;
  }
  if (request.header("private-token") != options_.token) {
    response.status = 401;
    response.set_content(R"({"message":"401 Unauthorized"})", kJsonType);
    return;
  }
  // GitLab finds a project by its path whatever the letter case.
  const std::string project = percentDecode(parts[1], false);
  if (!support::equalsIgnoringAsciiCase(project, options_.project) &&
      project != std::to_string(options_.projectId)) {
    response.status = 404;
    response.set_content(R"({"message":"404 Project Not Found"})", kJsonType);
    return;
  }
  if (!parts[2].matched) {
    response.set_content(R"({"id":)" + std::to_string(options_.projectId) +
                             R"(,"name":"project","path_with_namespace":")" + options_.project +
                             R"(","web_url":"https://gitlab.example.test/)" + options_.project +
                             R"(","archived":false,"permissions":{"project_access":)"
                             R"({"access_level":)" +
                             std::to_string(options_.accessLevel) + R"(},"group_access":null}})",
                         kJsonType);
    return;
  }
  if (parts[5].matched) {
    serveUpload(parts[5], percentDecode(parts[6], false), response);
    return;
  }
  if (parts[3].matched) {
    serveIssueList(std::stoll(parts[3]), parts[4], request, response);
    return;
  }
  if (parts[7].matched) {
    serveProjectList(parts[7], request, response);
    return;
  }
  if (parts[9].matched) {
    const std::int64_t iid = std::stoll(parts[9]);
    const std::string resource = kMergeRequestLists + std::string(parts[10]);
    if (parts[10] == "approvals" && !hasIssueListPages(iid, resource)) {
      // An object, not a list: what an instance says of a merge request
      // nobody approved.
      response.set_content(
          R"({"iid":)" + std::to_string(iid) + R"(,"approved":false,"approved_by":[]})", kJsonType);
      return;
    }
    serveIssueList(iid, resource, request, response);
    return;
  }
  if (parts[8].matched) {
    std::unique_lock lock(mutex_);
    const std::vector<FakeIssue> mergeRequests = mergeRequests_;
    lock.unlock();
    serveItems(mergeRequests, request, response);
    return;
  }
  serveItems(issues_, request, response);
}

void FakeGitLab::serveItems(const std::vector<FakeIssue>& items, const RecordedRequest& request,
                            httplib::Response& response) {
  const Filters filters(request);
  if (!filters.invalid.empty()) {
    response.status = 400;
    response.set_content(R"({"error":")" + filters.invalid + R"( is invalid"})", kJsonType);
    return;
  }
  std::vector<const FakeIssue*> matching;
  std::lock_guard lock(mutex_);
  for (const FakeIssue& issue : items) {
    if (filters.match(issue)) matching.push_back(&issue);
  }
  if (offsetLimit_.keyset && request.query("pagination") == "keyset") {
    sendKeysetPage(std::move(matching), request, response);
    return;
  }
  sendPage(matching, request, response);
}

namespace {

// A keyset cursor: opaque to the client, the last ID of a page here.
std::string cursorAfter(std::int64_t id) {
  // A fixed prefix of eight characters, then each digit as a letter from A for 0: ID 1003 ends in
  // "BAAD". idOfCursor reverses it.
  std::string cursor = "eyJpZCI6";
  for (const char c : std::to_string(id)) cursor.push_back(static_cast<char>('A' + (c - '0')));
  return cursor;
}

std::int64_t idOfCursor(const std::string& cursor) {
  // The min keeps substr from throwing on a cursor shorter than the prefix; such a cursor gives 0.
  std::string digits;
  for (const char c : cursor.substr(std::min<std::size_t>(8, cursor.size()))) {
    digits.push_back(static_cast<char>('0' + (c - 'A')));
  }
  return digits.empty() ? 0 : std::stoll(digits);
}

}  // namespace

// By ascending ID after the cursor; the next page's address is the
// request's own with the cursor of this page's last issue.
void FakeGitLab::sendKeysetPage(std::vector<const FakeIssue*> matching,
                                const RecordedRequest& request, httplib::Response& response) {
  // Ascending order is what makes the cursor work: the last ID taken is the highest so far, so the
  // next page can start with the first ID above it.
  std::sort(matching.begin(), matching.end(),
            [](const FakeIssue* a, const FakeIssue* b) { return a->id < b->id; });
  const std::string cursor = request.query("cursor");
  // Without a cursor the lowest possible value is used, so that the first page starts with the
  // smallest ID, even one of zero or below.
  const std::int64_t after =
      cursor.empty() ? std::numeric_limits<std::int64_t>::min() : idOfCursor(cursor);
  const std::string perPageText = request.query("per_page");
  const auto perPage = static_cast<std::size_t>(
      std::clamp(perPageText.empty() ? kDefaultPerPage : std::stoi(perPageText), 1, kMaxPerPage));
  std::string body = "[";
  std::size_t taken = 0;
  std::int64_t last = after;
  bool more = false;
  // A further page is announced only when an issue is left over after a full one: four issues at
  // two per page give a link on the first page and none on the second, although that is full.
  for (const FakeIssue* issue : matching) {
    if (issue->id <= after) continue;
    if (taken == perPage) {
      more = true;
      break;
    }
    if (body.size() > 1) body.push_back(',');
    body.append(issue->json);
    last = issue->id;
    ++taken;
  }
  body.push_back(']');
  response.set_header("X-Per-Page", std::to_string(perPage));
  if (more) {
    // The old cursor is cut off with everything behind it before the new one is appended. query()
    // returns the first match, so with both present the same page would be sent again.
    std::string form = originForm(request.target);
    if (const std::size_t at = form.find("&cursor="); at != std::string::npos) {
      form.resize(at);
    }
    // A test can make the link name another origin than the server's own, to see how a client
    // treats it.
    const std::string origin =
        offsetLimit_.linkOrigin.empty() ? baseURL() : offsetLimit_.linkOrigin;
    response.set_header("Link",
                        "<" + origin + form + "&cursor=" + cursorAfter(last) + ">; rel=\"next\"");
  }
  sendBody(body, request, response);
}

// rel="prev", "next", "first" and, while the total is counted, "last".
std::string FakeGitLab::linkHeader(const RecordedRequest& request, std::size_t page,
                                   std::size_t totalPages, bool counted) const {
  // Page 2 of 3 gives prev 1, next 3, first 1 and last 3. The addresses are built anew from the
  // path with page and per_page alone; the request's other parameters are not carried over.
  const std::string form = originForm(request.target);
  const std::string path = form.substr(0, form.find('?'));
  const auto pageURL = [&](std::size_t number) {
    return "<" + baseURL() + path + "?page=" + std::to_string(number) +
           "&per_page=" + request.query("per_page") + ">";
  };
  std::string links;
  const auto add = [&](std::size_t number, const char* rel) {
    links += (links.empty() ? "" : ", ") + pageURL(number) + "; rel=\"" + rel + "\"";
  };
  if (page > 1) add(page - 1, "prev");
  if (page < totalPages) add(page + 1, "next");
  add(1, "first");
  if (counted) add(totalPages, "last");
  return links;
}

void FakeGitLab::sendPage(const std::vector<const FakeIssue*>& matching,
                          const RecordedRequest& request, httplib::Response& response) {
  const std::string perPageText = request.query("per_page");
  const std::string pageText = request.query("page");
  const auto perPage = static_cast<std::size_t>(
      std::clamp(perPageText.empty() ? kDefaultPerPage : std::stoi(perPageText), 1, kMaxPerPage));
  const auto page =
      static_cast<std::size_t>(std::max(pageText.empty() ? 1 : std::stoi(pageText), 1));
  if (offsetLimit_.limit > 0 && (page - 1) * perPage >= offsetLimit_.limit) {
    response.status = 405;
    response.set_content(R"({"error":"Offset pagination has a maximum allowed offset of )" +
                             std::to_string(offsetLimit_.limit) +
                             R"( for requests that return objects of type Issue. Remaining )"
                             R"(records can be retrieved using keyset pagination."})",
                         kJsonType);
    return;
  }
  const std::size_t total = matching.size();
  const std::size_t totalPages = std::max<std::size_t>(1, (total + perPage - 1) / perPage);
  std::string body = "[";
  for (std::size_t i = (page - 1) * perPage; i < total && i < page * perPage; ++i) {
    if (body.size() > 1) body.push_back(',');
    body.append(matching[i]->json);
  }
  body.push_back(']');
  response.set_header("X-Page", std::to_string(page));
  response.set_header("X-Per-Page", std::to_string(perPage));
  response.set_header("X-Next-Page", page < totalPages ? std::to_string(page + 1) : "");
  response.set_header("X-Prev-Page", page > 1 ? std::to_string(page - 1) : "");
  const bool counted = total <= options_.countedItems;
  response.set_header("Link", linkHeader(request, page, totalPages, counted));
  if (counted) {
    response.set_header("X-Total", std::to_string(total));
    response.set_header("X-Total-Pages", std::to_string(totalPages));
  }
  // Called with mutex_ held.
  for (const auto& [name, value] : pageHeaders_[page]) response.set_header(name, value);
  sendBody(body, request, response);
}

// Ends both kinds of issue page. It compresses when the client's Accept-Encoding mentions gzip
// anywhere; sendListPage does not go through here.
void FakeGitLab::sendBody(const std::string& body, const RecordedRequest& request,
                          httplib::Response& response) const {
  if (request.header("accept-encoding").find("gzip") != std::string::npos) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(gzip(body), kJsonType);
  } else {
    response.set_content(body, kJsonType);
  }
}

void FakeGitLab::limitOffsets(OffsetLimit limit) {
  std::lock_guard lock(mutex_);
  offsetLimit_ = std::move(limit);
}

// Has no slash at the end, because the link builders append a path that starts with one.
std::string FakeGitLab::baseURL() const {
  return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

int FakeGitLab::port() const {
  return server_->port;
}

// JSON a test supplies is served untouched; only an empty one is generated. Filters and order go
// by the fields of FakeIssue and not by this text, so the two have to agree.
void FakeGitLab::setIssues(std::vector<FakeIssue> issues) {
  for (FakeIssue& issue : issues) {
    if (issue.json.empty()) issue.json = richIssueJson(issue);
  }
  // The arguments are swapped to put the newest first, the order in which sendPage numbers the
  // pages.
  std::sort(issues.begin(), issues.end(),
            [](const FakeIssue& a, const FakeIssue& b) { return createdBefore(b, a); });
  std::lock_guard lock(mutex_);
  issues_ = std::move(issues);
}

std::vector<FakeIssue> FakeGitLab::issues() const {
  const std::lock_guard lock(mutex_);
  return issues_;
}

std::vector<FakeIssue> FakeGitLab::mergeRequests() const {
  const std::lock_guard lock(mutex_);
  return mergeRequests_;
}

// Works as setIssues does, but the generated JSON has the fields of a merge request, where
// "merged" is a state of its own.
void FakeGitLab::setMergeRequests(std::vector<FakeIssue> mergeRequests) {
  for (FakeIssue& mergeRequest : mergeRequests) {
    if (mergeRequest.json.empty()) mergeRequest.json = richMergeRequestJson(mergeRequest);
  }
  std::sort(mergeRequests.begin(), mergeRequests.end(),
            [](const FakeIssue& a, const FakeIssue& b) { return createdBefore(b, a); });
  std::lock_guard lock(mutex_);
  mergeRequests_ = std::move(mergeRequests);
}

void FakeGitLab::setMergeRequestListPages(std::int64_t iid, const std::string& resource,
                                          std::vector<std::string> pages) {
  setIssueListPages(iid, kMergeRequestLists + resource, std::move(pages));
}

// Scripts are tried in the order they were added, so one that matches any request hides those
// after it until its times are used up.
void FakeGitLab::script(RequestMatcher matcher, Reply reply) {
  std::lock_guard lock(mutex_);
  scripts_.push_back({std::move(matcher), std::move(reply)});
}

void FakeGitLab::setDiscussionPages(std::int64_t iid, std::vector<std::string> pages) {
  setIssueListPages(iid, "discussions", std::move(pages));
}

// Each string is the whole JSON array of one page, the first for page 1. A second call for the
// same number and list replaces all its pages.
void FakeGitLab::setIssueListPages(std::int64_t iid, const std::string& resource,
                                   std::vector<std::string> pages) {
  std::lock_guard lock(mutex_);
  issueListPages_[{iid, resource}] = std::move(pages);
}

// The route accepts only a secret of 32 lower-case hex digits; a body stored under any other one
// is not reachable. The file name is stored decoded.
void FakeGitLab::setUpload(const std::string& secret, const std::string& filename,
                           std::string body) {
  std::lock_guard lock(mutex_);
  uploads_[{secret, filename}] = std::move(body);
}

void FakeGitLab::serveUpload(const std::string& secret, const std::string& filename,
                             httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const auto found = uploads_.find({secret, filename});
  if (found == uploads_.end()) {
    response.status = 404;
    response.set_content(R"({"message":"404 Not found"})", kJsonType);
    return;
  }
  response.set_content(found->second, "application/octet-stream");
}

// Only "labels" and "milestones" have a route, so pages under another name are not served.
void FakeGitLab::setProjectListPages(const std::string& resource, std::vector<std::string> pages) {
  std::lock_guard lock(mutex_);
  projectListPages_[resource] = std::move(pages);
}

void FakeGitLab::serveIssueList(std::int64_t iid, const std::string& resource,
                                const RecordedRequest& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const auto found = issueListPages_.find({iid, resource});
  sendListPage(found == issueListPages_.end() ? nullptr : &found->second, request, response);
}

// Tells "never set" from "set to no pages", which serveIssueList answers alike. serveIssues needs
// the difference for approvals, whose default is an object and not an empty list.
bool FakeGitLab::hasIssueListPages(std::int64_t iid, const std::string& resource) const {
  std::lock_guard lock(mutex_);
  return issueListPages_.contains({iid, resource});
}

void FakeGitLab::serveProjectList(const std::string& resource, const RecordedRequest& request,
                                  httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const auto found = projectListPages_.find(resource);
  sendListPage(found == projectListPages_.end() ? nullptr : &found->second, request, response);
}

// The caller holds mutex_, since listPages points into a shared map. Null means that nothing was
// set for the list, which is then served as one empty page.
void FakeGitLab::sendListPage(const std::vector<std::string>* listPages,
                              const RecordedRequest& request, httplib::Response& response) {
  const std::string pageText = request.query("page");
  const auto page =
      static_cast<std::size_t>(std::max(pageText.empty() ? 1 : std::stoi(pageText), 1));
  const std::size_t pages = listPages == nullptr ? 1 : listPages->size();
  // Null is tested first, so the pointer is not followed without a list. With two pages set, page
  // 2 sends element 1 and page 3 sends "[]".
  const std::string body = listPages == nullptr || page > pages ? "[]" : (*listPages)[page - 1];
  response.set_header("X-Page", std::to_string(page));
  response.set_header("X-Per-Page", "100");
  response.set_header("X-Next-Page", page < pages ? std::to_string(page + 1) : "");
  response.set_header("X-Total-Pages", std::to_string(pages));
  response.set_content(body, kJsonType);
}

// The number is the only key, so the headers go out with that page of the issues and of the merge
// requests alike. Keyset pages and the smaller lists do not get them.
void FakeGitLab::setPageHeaders(int page,
                                std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(mutex_);
  pageHeaders_[static_cast<std::size_t>(page)] = std::move(headers);
}

// Affects requests that arrive at waitWhileHolding() from now on; one already past it is answered
// as usual.
void FakeGitLab::holdRequests() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

// Returns at once if a request is already held and has no time limit, so the test must have a
// request under way on another thread.
void FakeGitLab::waitForHeldRequest() {
  std::unique_lock lock(mutex_);
  holdChanged_.wait(lock, [&] { return held_ > 0; });
}

// Lets go of all held requests together and is harmless when nothing is held, as in the
// destructor.
void FakeGitLab::releaseRequests() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  holdChanged_.notify_all();
}

void FakeGitLab::waitWhileHolding() {
  std::unique_lock lock(mutex_);
  if (!holding_) return;
  // The count rises before the notification, so waitForHeldRequest() sees it when it wakes. Both
  // kinds of waiter share one condition variable, hence notify_all: notify_one could wake the
  // wrong one.
  ++held_;
  holdChanged_.notify_all();
  // Releases the mutex while it sleeps, so the test can still read requests() and add scripts
  // before it lets the request go on.
  holdChanged_.wait(lock, [&] { return !holding_; });
  --held_;
}

// Waits for a request that is just being matched, because handle() keeps the lock while it uses a
// script.
void FakeGitLab::clearScripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

// A copy made under the lock: requests that arrive later do not change it.
std::vector<RecordedRequest> FakeGitLab::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeGitLab::limitRate(httplib::Response& response) {
  const int limit = options_.requestsPerPeriod;
  if (limit == 0) return false;
  // Not time(), whose coarse clock may still tell the second before the
  // one a client woke in.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  if (now >= periodEnd_) {
    periodEnd_ = now + 1;
    periodRequests_ = 0;
  }
  const bool refused = periodRequests_ == limit;
  if (refused) {
    ++refusedForRate_;
  } else {
    ++periodRequests_;
  }
  response.set_header("RateLimit-Limit", std::to_string(limit));
  response.set_header("RateLimit-Observed", std::to_string(periodRequests_));
  response.set_header("RateLimit-Remaining", std::to_string(limit - periodRequests_));
  response.set_header("RateLimit-Reset", std::to_string(periodEnd_));
  if (refused) {
    response.status = 429;
    response.set_content(R"({"message":"429 Too Many Requests"})", kJsonType);
  }
  return refused;
}

int FakeGitLab::mostInFlight() const {
  std::lock_guard lock(mutex_);
  return mostInFlight_;
}

int FakeGitLab::refusedForRate() const {
  std::lock_guard lock(mutex_);
  return refusedForRate_;
}

// Empties only the log, so a test can count anew; the data and the scripts with their use counts
// stay.
void FakeGitLab::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace test_support
