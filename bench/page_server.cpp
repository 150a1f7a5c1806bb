// Serves a generated dataset through the issues endpoint on 127.0.0.1, with
// every page rendered in memory beforehand, so that the server costs next to
// nothing beside the client it measures:
//   page_server ISSUES [--seed N] [--fail-one-in N] [--delay-ms N] [--one-at-a-time]
//               [--upload-kib K] [--first-upload-mib M] [--group-projects N]
//               [--offset-limit N] [--rate-limit N]
// Prints "port=P pages=N bytes=B" once listening (B: the bytes of all page
// bodies), then serves until its standard input closes. A line "activity" on
// its standard input makes a few issues change state and a few new ones
// appear, all updated now, as a project moves on between two runs ("activity
// N": N issues, half of them new); it
// answers "activity changed=C added=A" when they are served. It also serves
// each issue's discussions (five notes in one page), its label, milestone
// and state events (two, one and one) and its links (one for every third
// issue). --fail-one-in N
// answers one request in N at random with a 502 and an HTML body, as a proxy
// in trouble (for measuring -retries); --delay-ms waits before each answer,
// as a distant server; --one-at-a-time answers requests one after another.
// --upload-kib K makes each issue's description link two uploads of K KiB,
// served with the project itself; --first-upload-mib M makes issue 1's first
// upload M MiB. --group-projects N lists N projects (bench/p0001, ...) in
// any group, each serving the same dataset, and the group's issues and
// merge requests name none of them until an "activity" line, every one
// after it; a line "requests" on its
// standard input answers "requests=R", the requests served since the last
// such line. --offset-limit N refuses offset pages of the issues from N
// issues on, as GitLab does (405), and lists them by keyset instead
// (pagination=keyset: the next page in a Link header). --rate-limit N
// allows N requests a window of 60 s, as GitLab does: a window starts with
// the first request after the last one ended, every answer tells it in
// RateLimit-Limit, -Observed, -Remaining and -Reset, and a request beyond
// the limit is answered 429 at once. A line "limits" on its standard input
// answers "refused=K most-in-minute=M": the 429s, and the most requests
// served in any 60 s.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dataset.hpp"
#include "support/timestamp.hpp"

namespace {

constexpr std::size_t kPerPage = 100;
constexpr std::size_t kMaxCountedIssues = 10000;
// With a parameter, so that the library never compresses it.
constexpr const char* kJsonType = "application/json; charset=utf-8";

std::vector<std::string> renderPages(const std::vector<std::string>& issues) {
  std::vector<std::string> pages;
  for (std::size_t first = 0; first < issues.size() || pages.empty(); first += kPerPage) {
    std::string page = "[";
    for (std::size_t i = first; i < issues.size() && i < first + kPerPage; ++i) {
      if (i > first) page.push_back(',');
      page += issues[i];
    }
    pages.push_back(page + "]");
  }
  return pages;
}

// The paging headers of the real server, Link included.
void setPagingHeaders(const httplib::Request& request, httplib::Response& response,
                      std::size_t page, std::size_t pages, std::size_t total) {
  const std::string pageURL = "http://" + request.get_header_value("Host") +
                              request.target.substr(0, request.target.find('?'));
  const auto link = [&](std::size_t number, const char* rel) {
    return "<" + pageURL + "?page=" + std::to_string(number) + "&per_page=100>; rel=\"" + rel +
           "\"";
  };
  std::string links = page > 1 ? link(page - 1, "prev") + ", " : "";
  if (page < pages) links += link(page + 1, "next") + ", ";
  links += link(1, "first");
  response.set_header("X-Page", std::to_string(page));
  response.set_header("X-Per-Page", std::to_string(kPerPage));
  response.set_header("X-Next-Page", page < pages ? std::to_string(page + 1) : "");
  response.set_header("X-Prev-Page", page > 1 ? std::to_string(page - 1) : "");
  if (total <= kMaxCountedIssues) {
    links += ", " + link(pages, "last");
    response.set_header("X-Total", std::to_string(total));
    response.set_header("X-Total-Pages", std::to_string(pages));
  }
  response.set_header("Link", links);
}

// One listing rendered into pages of 100, by offset (newest first) and,
// where asked, by keyset (by ascending ID: oldest first).
struct Pages {
  std::vector<std::string> pages;
  std::vector<std::string> keysetPages;
  std::size_t total = 0;
};

Pages pagesOf(const std::vector<std::string>& issues, bool keyset = false) {
  return {renderPages(issues),
          keyset ? renderPages({issues.rbegin(), issues.rend()}) : std::vector<std::string>{},
          issues.size()};
}

// What the server answers with: every issue, and the issues updated by the
// last activity, for incremental listings (which, as on the real server,
// include what was updated at the very second asked).
struct Listing {
  Pages all;
  Pages recent = pagesOf({});
  std::int64_t recentAt = 0;
};

// An instance's refusal of offset pages past `limit` issues, as GitLab
// words it.
void refuseDeepOffset(std::size_t limit, httplib::Response& response) {
  response.status = 405;
  response.set_content(R"({"error":"Offset pagination has a maximum allowed offset of )" +
                           std::to_string(limit) +
                           R"( for requests that return objects of type Issue. Remaining records )"
                           R"(can be retrieved using keyset pagination."})",
                       kJsonType);
}

// Page `index` of a keyset listing; the next page's address is the
// request's own with an opaque cursor.
void answerByKeyset(const httplib::Request& request, httplib::Response& response,
                    const Pages& served) {
  const std::string cursor = request.get_param_value("cursor");
  const std::size_t index = cursor.size() > 3 ? std::strtoul(cursor.c_str() + 3, nullptr, 16) : 0;
  if (index + 1 < served.keysetPages.size()) {
    std::string target = request.target;
    target.resize(std::min(target.find("&cursor="), target.size()));
    char next[32];
    std::snprintf(next, sizeof next, "eyJ%zx", index + 1);
    response.set_header("Link", "<http://" + request.get_header_value("Host") + target +
                                    "&cursor=" + next + ">; rel=\"next\"");
  }
  response.set_header("X-Per-Page", std::to_string(kPerPage));
  response.set_content(index < served.keysetPages.size() ? served.keysetPages[index] : "[]",
                       kJsonType);
}

// Only what the benchmark and the demo ask for, 100 a page: the whole
// listing, or an incremental one from a time after the dataset was made.
bool answer(const httplib::Request& request, httplib::Response& response, const Listing& listing,
            std::size_t offsetLimit) {
  static const Pages kNone = pagesOf({});
  const std::string updatedAfter = request.get_param_value("updated_after");
  if (request.get_param_value("per_page") != "100" || request.has_param("created_after") ||
      request.has_param("created_before")) {
    return false;
  }
  const Pages* served = &listing.all;
  if (!updatedAfter.empty()) {
    const auto since = support::parseTimestamp(updatedAfter);
    if (!since.ok() || since.value().unixSeconds < 1735689600) return false;  // 2025-01-01
    served = listing.recentAt >= since.value().unixSeconds ? &listing.recent : &kNone;
  }
  if (offsetLimit > 0 && request.get_param_value("pagination") == "keyset") {
    answerByKeyset(request, response, *served);
    return true;
  }
  const std::size_t page = std::strtoul(request.get_param_value("page").c_str(), nullptr, 10);
  if (page < 1) return false;
  if (offsetLimit > 0 && (page - 1) * kPerPage >= offsetLimit) {
    refuseDeepOffset(offsetLimit, response);
    return true;
  }
  setPagingHeaders(request, response, page, served->pages.size(), served->total);
  response.set_content(page <= served->pages.size() ? served->pages[page - 1] : "[]", kJsonType);
  return true;
}

// The listing after one round of activity: a new issue for every hundred and
// a changed one for every fifty, at least a few of each.
std::shared_ptr<const Listing> afterActivity(int count, std::uint64_t seed, bool keyset, int asked,
                                             int& changed, int& added) {
  changed = asked > 0 ? asked - asked / 2 : std::max(3, count / 50);
  added = asked > 0 ? asked / 2 : std::max(4, count / 100);
  const std::int64_t now = std::time(nullptr);
  bench::Activity activity = bench::projectActivity(count, seed, changed, added, now);
  auto listing = std::make_shared<Listing>();
  listing->all = pagesOf(activity.all, keyset);
  listing->recent = pagesOf(activity.updated, keyset);
  listing->recentAt = now;
  return listing;
}

struct Options {
  int issues = 0;
  std::uint64_t seed = 1;
  unsigned long failOneIn = 0;  // 0: never
  std::chrono::milliseconds delay{0};
  bool oneAtATime = false;
  std::size_t uploadKib = 0;  // 0: descriptions link no uploads
  std::size_t firstUploadMib = 0;
  std::size_t groupProjects = 0;
  int rateLimit = 0;            // 0: none
  std::size_t offsetLimit = 0;  // 0: every offset page is served
  int mergeRequests = 0;        // served at .../merge_requests, with their approvals
};

constexpr const char* kUsage =
    "usage: %s ISSUES [--seed N] [--fail-one-in N] [--delay-ms N] [--one-at-a-time]\n"
    "       [--upload-kib K] [--first-upload-mib M] [--group-projects N] [--offset-limit N]\n"
    "       [--merge-requests N] [--rate-limit N]\n";

bool isHelp(const std::string& argument) {
  return argument == "-h" || argument == "--help" || argument == "-help";
}

// The options, none where they cannot be read (ISSUES must be a number).
std::optional<Options> parseOptions(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options options;
  char* end = nullptr;
  options.issues = static_cast<int>(std::strtol(argv[1], &end, 10));
  if (end == argv[1] || *end != '\0') return std::nullopt;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--one-at-a-time") {
      options.oneAtATime = true;
      continue;
    }
    if (i + 1 == argc) return std::nullopt;
    const char* value = argv[++i];
    if (name == "--seed") {
      options.seed = std::strtoull(value, nullptr, 10);
    } else if (name == "--fail-one-in") {
      options.failOneIn = std::strtoul(value, nullptr, 10);
    } else if (name == "--upload-kib") {
      options.uploadKib = std::strtoul(value, nullptr, 10);
    } else if (name == "--first-upload-mib") {
      options.firstUploadMib = std::strtoul(value, nullptr, 10);
    } else if (name == "--offset-limit") {
      options.offsetLimit = std::strtoul(value, nullptr, 10);
    } else if (name == "--merge-requests") {
      options.mergeRequests = static_cast<int>(std::strtol(value, nullptr, 10));
    } else if (name == "--group-projects") {
      options.groupProjects = std::strtoul(value, nullptr, 10);
    } else if (name == "--rate-limit") {
      options.rateLimit = static_cast<int>(std::strtol(value, nullptr, 10));
    } else if (name == "--delay-ms") {
      options.delay = std::chrono::milliseconds(std::strtol(value, nullptr, 10));
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The rate limit's window, and what a benchmark of pacing reads of it.
class RateWindow {
 public:
  explicit RateWindow(int limit) : limit_(limit) {}

  // Counts a request; false, with the answer a 429, where it is beyond the
  // limit.
  bool admit(httplib::Response& response) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    served_.push_back(now);
    while (served_.front() + std::chrono::minutes(1) <= now) served_.pop_front();
    if (limit_ == 0) {
      mostInMinute_ = std::max(mostInMinute_, served_.size());
      return true;
    }
    const std::int64_t unix = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    if (unix >= end_) {
      end_ = unix + 60;
      used_ = 0;
    }
    const bool refused = used_ == limit_;
    if (refused) {
      ++refused_;
      served_.pop_back();
    } else {
      ++used_;
      mostInMinute_ = std::max(mostInMinute_, served_.size());
    }
    response.set_header("RateLimit-Limit", std::to_string(limit_));
    response.set_header("RateLimit-Observed", std::to_string(used_));
    response.set_header("RateLimit-Remaining", std::to_string(limit_ - used_));
    response.set_header("RateLimit-Reset", std::to_string(end_));
    if (refused) {
      response.status = 429;
      response.set_header("Retry-After", std::to_string(end_ - unix));
      response.set_content(R"({"message":"429 Too Many Requests"})", kJsonType);
    }
    return !refused;
  }
  std::string report() {
    std::lock_guard lock(mutex_);
    return "refused=" + std::to_string(refused_) +
           " most-in-minute=" + std::to_string(mostInMinute_);
  }

 private:
  int limit_;
  std::mutex mutex_;
  std::int64_t end_ = 0;  // Unix seconds
  int used_ = 0;
  std::size_t refused_ = 0;
  std::deque<std::chrono::steady_clock::time_point> served_;  // of the last 60 s
  std::size_t mostInMinute_ = 0;
};

// A 502 from a proxy in trouble, for one request in `failOneIn` at random.
bool failNow(const Options& options, std::mt19937_64& faults, httplib::Response& response) {
  if (options.failOneIn == 0 || faults() % options.failOneIn != 0) return false;
  response.status = 502;
  response.set_content("<html>\n<body>502 Bad Gateway</body>\n</html>\n", "text/html");
  return true;
}

// The secret of issue `iid`'s upload `which` (1 or 2): 32 hex digits.
std::string uploadSecret(int iid, int which) {
  char secret[33];
  std::snprintf(secret, sizeof secret, "%024x%08x", which, iid);
  return secret;
}

// `issues` with two upload links at the start of each description.
std::vector<std::string> linkingUploads(std::vector<std::string> issues) {
  for (std::size_t i = 0; i < issues.size(); ++i) {
    const int iid = static_cast<int>(i) + 1;
    const std::string links = "![shot](/uploads/" + uploadSecret(iid, 1) +
                              "/shot.png) [log](/uploads/" + uploadSecret(iid, 2) + "/run.log) ";
    std::string& issue = issues[i];
    const std::string null = R"("description":null)";
    if (const std::size_t at = issue.find(null); at != std::string::npos) {
      issue.replace(at, null.size(), R"("description":")" + links + "\"");
    } else {
      const std::string start = R"("description":")";
      issue.insert(issue.find(start) + start.size(), links);
    }
  }
  return issues;
}

// `count` merge requests made from issues of another seed: every other
// closed one merged, with branches, a head commit, a reviewer and, when
// merged, who merged it and when.
std::vector<std::string> realisticMergeRequests(int count, std::uint64_t seed) {
  std::vector<std::string> mergeRequests = bench::realisticIssues(count, seed + 1);
  for (std::size_t i = 0; i < mergeRequests.size(); ++i) {
    std::string& item = mergeRequests[i];
    const int iid = count - static_cast<int>(i);
    const std::string closed = R"("state":"closed")";
    const std::size_t state = item.find(closed);
    const bool merged = state != std::string::npos && iid % 2 == 0;
    if (merged) item.replace(state, closed.size(), R"("state":"merged")");
    char sha[41];
    std::snprintf(sha, sizeof sha, "%040x", iid);
    const std::string user = R"({"id":9,"username":"lennie","name":"Luella Kovacek"})";
    item.insert(item.size() - 1,
                R"(,"draft":false,"source_branch":"feature-)" + std::to_string(iid) +
                    R"(","target_branch":"main","sha":")" + sha +
                    R"(","merge_commit_sha":null,"squash_commit_sha":null,"merged_at":)" +
                    (merged ? R"("2024-06-01T12:00:00.000Z")" : "null") + R"(,"reviewers":[)" +
                    user + R"(],"merge_user":)" + (merged ? user : "null"));
  }
  return mergeRequests;
}

// The links of issue `iid` of `count`, as the links endpoint sends them:
// every third issue relates to the one before it, the others link none.
std::string realisticLinks(int iid, int count) {
  if (iid % 3 != 0 || iid < 2 || iid > count) return "[]";
  const std::string other = std::to_string(iid - 1);
  return R"([{"id":)" + std::to_string(1000 + iid - 1) + R"(,"iid":)" + other +
         R"(,"project_id":278964,"title":"Issue )" + other +
         R"(","state":"opened","created_at":"2024-03-03T16:39:58.931Z",)"
         R"("updated_at":"2024-03-03T16:39:58.931Z","issue_link_id":)" +
         std::to_string(iid) +
         R"(,"link_type":"relates_to",)"
         R"("link_created_at":"2024-03-04T10:00:00.000Z",)"
         R"("link_updated_at":"2024-03-04T10:00:00.000Z"}])";
}

// The pages of a group's listing of `count` projects, 100 a page.
std::vector<std::string> groupListing(std::size_t count) {
  std::vector<std::string> projects;
  for (std::size_t i = 1; i <= count; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "bench/p%04zu", i);
    projects.push_back(R"({"id":)" + std::to_string(1000 + i) + R"(,"path_with_namespace":")" +
                       path + R"(","web_url":"https://gitlab.example.test/)" + path +
                       R"(","archived":false,"issues_enabled":true})");
  }
  return renderPages(projects);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && isHelp(argv[1])) {
    std::printf(kUsage, argv[0]);
    return 0;
  }
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  const int count = options->issues;
  std::mt19937_64 faults(options->seed);
  auto first = std::make_shared<Listing>();
  std::vector<std::string> issues = bench::realisticIssues(count, options->seed);
  if (options->uploadKib > 0) issues = linkingUploads(std::move(issues));
  first->all = pagesOf(issues, options->offsetLimit > 0);
  std::size_t bytes = 0;
  for (const std::string& page : first->all.pages) bytes += page.size();

  std::mutex mutex;      // guards listing and faults
  std::mutex answering;  // held through each answer with --one-at-a-time
  std::shared_ptr<const Listing> listing = first;
  httplib::Server server;
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);  // as real servers do: no wait for an ACK between writes
  // Waits as a distant server would, one answer at a time if asked.
  const auto serve = [&](const std::function<void()>& answerNow) {
    std::unique_lock turn(answering, std::defer_lock);
    if (options->oneAtATime) turn.lock();
    std::this_thread::sleep_for(options->delay);
    answerNow();
  };
  server.Get(R"(/api/v4/projects/.+/issues)",
             [&](const httplib::Request& request, httplib::Response& response) {
               serve([&] {
                 const auto [current, fail] = [&] {
                   std::lock_guard lock(mutex);
                   return std::pair(listing, failNow(*options, faults, response));
                 }();
                 if (!fail && !answer(request, response, *current, options->offsetLimit)) {
                   response.status = 400;
                   response.set_content(R"({"error":"not served by the benchmark"})", kJsonType);
                 }
               });
             });
  Listing mergeRequests;
  mergeRequests.all = pagesOf(realisticMergeRequests(options->mergeRequests, options->seed));
  server.Get(R"(/api/v4/projects/.+/merge_requests)",
             [&](const httplib::Request& request, httplib::Response& response) {
               serve([&] {
                 if (!answer(request, response, mergeRequests, 0)) {
                   response.status = 400;
                   response.set_content(R"({"error":"not served by the benchmark"})", kJsonType);
                 }
               });
             });
  server.Get(R"(/api/v4/projects/.+/merge_requests/([0-9]+)/approvals)",
             [&](const httplib::Request& request, httplib::Response& response) {
               serve([&] {
                 response.set_content(R"({"iid":)" + std::string(request.matches[1]) +
                                          R"(,"approved":true,"approvals_required":1,)"
                                          R"("approvals_left":0,"approved_by":[{"user":)"
                                          R"({"id":9,"username":"lennie"},)"
                                          R"("approved_at":"2024-06-01T11:00:00.000Z"}]})",
                                      kJsonType);
               });
             });
  // Each issue's lists, one page each, failing as the issues list does.
  const auto serveIssueList = [&](const auto& page) {
    return [&, page](const httplib::Request& request, httplib::Response& response) {
      serve([&] {
        {
          std::lock_guard lock(mutex);
          if (failNow(*options, faults, response)) return;
        }
        response.set_header("X-Next-Page", "");
        response.set_content(page(request), kJsonType);
      });
    };
  };
  server.Get(R"(/api/v4/projects/.+/issues/([0-9]+)/discussions)",
             serveIssueList([&](const httplib::Request& request) {
               return bench::realisticDiscussions(std::stoi(request.matches[1]), options->seed);
             }));
  server.Get(R"(/api/v4/projects/.+/issues/([0-9]+)/links)",
             serveIssueList([&](const httplib::Request& request) {
               return realisticLinks(std::stoi(request.matches[1]), count);
             }));
  server.Get(R"(/api/v4/projects/.+/issues/([0-9]+)/resource_(label|milestone|state)_events)",
             serveIssueList([](const httplib::Request& request) {
               return bench::realisticEvents(std::stoi(request.matches[1]), request.matches[2]);
             }));
  const std::string upload(options->uploadKib << 10, 'u');
  const std::string firstUpload(options->firstUploadMib << 20, 'f');
  // httplib matches the decoded path, where the project's "/" is one again.
  server.Get(R"(/api/v4/projects/bench/project)", [&](const httplib::Request&,
                                                      httplib::Response& response) {
    serve([&] {
      response.set_content(R"({"id":278964,"path_with_namespace":"bench/project"})", kJsonType);
    });
  });
  server.Get(R"(/api/v4/projects/.+/uploads/([0-9a-f]{32})/.+)",
             [&](const httplib::Request& request, httplib::Response& response) {
               serve([&] {
                 const bool isFirst = request.matches[1] == uploadSecret(1, 1);
                 response.set_content(isFirst && !firstUpload.empty() ? firstUpload : upload,
                                      "application/octet-stream");
               });
             });
  const std::vector<std::string> groupPages = groupListing(options->groupProjects);
  server.Get(R"(/api/v4/groups/[^/]+/projects)", [&](const httplib::Request& request,
                                                     httplib::Response& response) {
    const std::size_t page = std::strtoul(request.get_param_value("page").c_str(), nullptr, 10);
    if (page < 1 || page > groupPages.size()) {
      response.status = 404;
      return;
    }
    response.set_header("X-Next-Page", page < groupPages.size() ? std::to_string(page + 1) : "");
    response.set_content(groupPages[page - 1], kJsonType);
  });
  // The group's changed items: each project's dataset is the same, so that
  // after an activity every project has changed.
  std::atomic<bool> active{false};
  std::string everyProject = "[";
  for (std::size_t i = 1; i <= options->groupProjects; ++i) {
    everyProject +=
        (i > 1 ? "," : "") + std::string(R"({"project_id":)") + std::to_string(1000 + i) + "}";
  }
  everyProject += "]";
  server.Get(R"(/api/v4/groups/[^/]+/(issues|merge_requests))",
             [&](const httplib::Request&, httplib::Response& response) {
               serve([&] { response.set_content(active ? everyProject : "[]", kJsonType); });
             });
  std::atomic<std::size_t> requests{0};
  RateWindow window(options->rateLimit);
  server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    if (!window.admit(response)) return httplib::Server::HandlerResponse::Handled;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::perror("bind");
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });
  std::printf("port=%d pages=%zu bytes=%zu\n", port, first->all.pages.size(), bytes);
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "requests") {
      std::printf("requests=%zu\n", requests.exchange(0));
      std::fflush(stdout);
      continue;
    }
    if (line == "limits") {
      std::printf("%s\n", window.report().c_str());
      std::fflush(stdout);
      continue;
    }
    if (!line.starts_with("activity")) continue;
    int changed = 0;
    int added = 0;
    // "activity N": N issues changed, half of them new, instead of the
    // round's own share of the project.
    int asked = 0;
    if (line.size() > 9) std::from_chars(line.data() + 9, line.data() + line.size(), asked);
    auto next =
        afterActivity(count, options->seed, options->offsetLimit > 0, asked, changed, added);
    {
      std::lock_guard lock(mutex);
      listing = std::move(next);
    }
    active = true;
    std::printf("activity changed=%d added=%d\n", changed, added);
    std::fflush(stdout);
  }
  server.stop();
  serving.join();
  return 0;
}
