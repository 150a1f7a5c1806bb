#pragma once
// The API client of one project: its lists of items (issues, merge
// requests) that match the filters and each item's own lists (discussions,
// events, links), page by page; the project's other lists, its uploads, a
// group's projects, and the restore's writes, none sent again blindly.
//
// How a page is read. Its bytes are held until the transfer ends (up to 16
// MiB; a larger page is read as it arrives, in constant memory) and read
// whole by the quick reader. Each element is handed on as soon as it is
// read. Where the quick reader gives up (text it does not take, a value it
// cannot read as the exact reader does), what it handed on from this page is
// taken back (discard) and the exact reader reads the page again from its
// first byte; its results and messages are those of reading the bytes as
// they arrived. A page counts once it is accepted, after it was read whole;
// a try that failed (a status, a lost connection, a malformed page) is
// discarded too, and the page may be fetched again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/discussion.hpp"
#include "gitlab/fetch_observer.hpp"
#include "gitlab/http_session.hpp"
#include "gitlab/issue.hpp"
#include "gitlab/issues_query.hpp"
#include "gitlab/item_list.hpp"
#include "gitlab/merge_request.hpp"
#include "gitlab/pacer.hpp"
#include "gitlab/page_taker.hpp"
#include "gitlab/paging.hpp"
#include "gitlab/plain_bodies.hpp"
#include "gitlab/project.hpp"
#include "gitlab/retry_policy.hpp"
#include "support/error.hpp"
#include "support/json/fast_reader.hpp"
#include "support/json/value.hpp"
#include "support/json/whole.hpp"

namespace gitlab {

// One connection to the instance, kept open from one request to the next,
// with its retry state and the run's pacer (none where nothing is paced);
// for one thread at a time.
class Connection {
 public:
  Connection(std::unique_ptr<HttpSession> session, int retries, Pacer* pacer)
      : session_(std::move(session)), policy_(retries), pacer_(pacer) {}
  HttpSession& session() { return *session_; }
  RetryPolicy& policy() { return policy_; }
  Pacer* pacer() const { return pacer_; }
  // Reads the pages fetched on this connection, keeping its memory between them.
  support::json::FastReader& pageReader() { return pageReader_; }

 private:
  std::unique_ptr<HttpSession> session_;
  RetryPolicy policy_;
  Pacer* pacer_;
  support::json::FastReader pageReader_;
};

// A request that writes below the project's address: `path` ("/issues",
// "/issues/3/notes") and a body of `contentType`; `what` names it in
// messages ("creating issue 3").
struct WriteRequest {
  std::string method;  // "POST", "PUT"
  std::string path;
  std::string contentType;
  std::string body;
  std::string what;
};

// What a write's look finds on the server where the write may have
// happened without its answer: the answer it would have given (its body),
// none where the write did not happen.
using WriteLook = std::function<support::Result<std::optional<std::string>>()>;

class GitLabClient {
 public:
  // `gitLabURL` as configured (it may carry a path); one trailing "/" is
  // dropped for the requests. `token` is sent as PRIVATE-TOKEN, only to that
  // URL's origin. `project` is group/subgroup/name or a numeric ID. A
  // request that fails for a passing reason is sent again up to `retries`
  // times (see RetryPolicy); with retries, a transfer that stalls for two
  // minutes counts as such a failure. Every request of every connection
  // goes through `pacer` where there is one (see Pacer), and a write it
  // sees refused for the rate limit is sent again after the wait, whatever
  // the retries left.
  GitLabClient(std::string_view gitLabURL, std::string token, std::string project, int retries = 0,
               std::shared_ptr<Pacer> pacer = nullptr);

  // The instance's URL as requests begin with it: without a final "/".
  const std::string& baseURL() const { return baseURL_; }

  // The run's pacer; none where nothing is paced.
  Pacer* pacer() const { return pacer_.get(); }

  // A new connection. Once `cancelled` is set, a request under way on it
  // ends with an error.
  support::Result<Connection> connect(const std::atomic<bool>* cancelled = nullptr) const;

  // Hands each item of `list` ("issues") of all pages to `taker` in the
  // order received, over a connection of its own; returns how many were
  // accepted and how they were paged. `T` is the list's record, or the
  // record kept whole beside every member as received.
  //
  // By offset, paging stops at a page of fewer than 100 items or one
  // without X-Next-Page. Where the pacer keeps up to N > 1 requests in
  // flight (-jobs N), the pages after the first go N at once, each over a
  // connection of its own, asked in order and handed to the taker in order
  // (offset_window.hpp says how far ahead): the taker is given what it is
  // given one page at a time, and a page that fails fails the listing as it
  // would then. Where the list pages by keyset (issues), an
  // instance that refuses a deep offset page (405, naming keyset
  // pagination) is asked again from the first item by keyset, what the
  // taker holds taken back (restart). By keyset (from the start where
  // `paging` says so), each next page is the address the answer's Link
  // header names as "next", until an answer names none; an address that
  // leaves the instance's origin or the project's list fails with "the next
  // page's address leaves %s"; an answer paged by offset (X-Next-Page), from
  // an instance older than keyset listing, fails with the instance's refusal
  // and "; this instance lists issues by keyset only from GitLab 18.3".
  //
  // A status other than 200 fails with "API error %d: %s"; a transport or
  // decoding failure, or the taker's, is returned unchanged, and then the
  // pages accepted so far are not the whole list. After the last try the
  // error is that try's.
  template <typename T>
  support::Result<IssueListing> fetchItems(const ItemList& list, const IssueFilters& filters,
                                           Paging paging, const FetchObserver& observer,
                                           ListingTaker<T>& taker) const;

  // The discussions of issue `iid` in the order received. Paging follows
  // X-Next-Page until it is missing or empty, whatever a page's size: the
  // server drops notes the caller may not read after paging, so a short page
  // can have more after it. Failures as for fetchIssues.
  support::Result<std::vector<Discussion>> fetchDiscussions(Connection& connection,
                                                            const ItemList& list, std::int64_t iid,
                                                            const FetchObserver& observer) const;
  // The same, each discussion also kept whole, every member of it and of its
  // notes as received (and so without an `internal` settled for older
  // servers).
  support::Result<std::vector<support::json::Whole<Discussion>>> fetchWholeDiscussions(
      Connection& connection, const ItemList& list, std::int64_t iid,
      const FetchObserver& observer) const;

  // The events of issue `iid` listed by `resource` ("resource_label_events",
  // "resource_milestone_events", "resource_state_events"), each kept whole,
  // in the order received. Paged and failing as fetchDiscussions: the server
  // filters label events for the caller after paging.
  support::Result<std::vector<support::json::JsonValue>> fetchEvents(
      Connection& connection, const ItemList& list, std::int64_t iid, std::string_view resource,
      const FetchObserver& observer) const;

  // The links of issue `iid` to other issues (`GET .../issues/<iid>/links`),
  // each the linked issue kept whole with the link's members, in the order
  // received. One answer as a rule; X-Next-Page is followed where a server
  // sends it. Failures as for fetchIssues.
  support::Result<std::vector<support::json::JsonValue>> fetchIssueLinks(
      Connection& connection, std::int64_t iid, const FetchObserver& observer) const;

  // Every page of the project's list `resource` ("labels", "milestones",
  // "issues") with `parameters` (sorted by name) besides the page's, each
  // object read as T, in the order received. Paged and failing as
  // fetchDiscussions. T is support::json::JsonValue (kept whole),
  // gitlab::Numbered or gitlab::TargetIssue.
  template <typename T>
  support::Result<std::vector<T>> fetchProjectList(
      Connection& connection, std::string_view resource,
      const std::vector<std::pair<std::string_view, std::string>>& parameters,
      const FetchObserver& observer) const;

  // Sends `request` and returns the body of its answer (200 or 201). A
  // write is never sent again blindly: after a failure that a later try may
  // not meet (a transport failure, a 5xx), `look` is asked first, and what
  // it finds is the answer; a 429 was refused before it was done, and waits
  // as Retry-After says. Tries, waits and pacing as for every request; any
  // other status fails with "API error %d: %s".
  support::Result<std::string> write(Connection& connection, const WriteRequest& request,
                                     const WriteLook& look, const FetchObserver& observer) const;

  // The body of `GET <base>/api/v4<path>` ("/user", "/users?username=ann")
  // or, where `ofProject`, of `GET <projectURL><path>`; retried as every
  // read. A status other than 200 fails with "API error %d: %s", carrying
  // the status.
  support::Result<std::string> fetchText(Connection& connection, const std::string& path,
                                         bool ofProject, const std::string& what,
                                         const FetchObserver& observer) const;

  // The project's number and path, from `GET <base>/api/v4/projects/<project>`.
  // Failures as for fetchIssues.
  support::Result<ProjectRef> fetchProject(Connection& connection,
                                           const FetchObserver& observer) const;

  // Every project of `group` (a path or an ID) and its subgroups of
  // `listing`, archived ones too, by ascending ID, over a connection of its
  // own. Paged and failing as fetchDiscussions.
  support::Result<std::vector<GroupProject>> fetchGroupProjects(
      std::string_view group, GroupListing listing, const FetchObserver& observer) const;

  // The IDs of the projects of `group` (a path or an ID) and its subgroups
  // with an item of `list` updated after `updatedAfter`, from `GET
  // <base>/api/v4/groups/<group>/<segment>`, over a connection of its own.
  // The server leaves archived projects out: they cannot change. Paged and
  // failing as fetchDiscussions; a refusal carries its status.
  support::Result<std::set<std::int64_t>> fetchGroupChanges(std::string_view group,
                                                            const ItemList& list,
                                                            support::Timestamp updatedAfter,
                                                            const FetchObserver& observer) const;

  // Streams the project's upload `<secret>/<filename>` (the name decoded)
  // into `sink`, from `GET .../projects/<project>/uploads/<secret>/<filename
  // as one path segment>`, following redirects (the token only to the
  // instance's origin). An answer that came, after redirects, from another
  // path of the instance's own origin is a sign-in page, not the file. A
  // status other than 200 fails with "API error %d: %s" (the gist of the
  // answer) carrying the status; a failure of the sink ends the download
  // with it. Retried as every request.
  enum class Download { Done, SignInPage };
  support::Result<Download> downloadUpload(Connection& connection, std::string_view secret,
                                           std::string_view filename, ByteSink& sink,
                                           const FetchObserver& observer) const;

 private:
  template <typename T>
  support::Result<std::size_t> fetchOffsetPages(Connection& connection, const ItemList& list,
                                                const IssueFilters& filters,
                                                const FetchObserver& observer,
                                                ListingTaker<T>& taker) const;
  // The pages after the first, `jobs` of them in flight at once over
  // connections of their own (pages_ahead.hpp), `first` the first's answer.
  template <typename T>
  support::Status fetchPagesAfterFirst(Connection& connection, int jobs, const ItemList& list,
                                       const IssueFilters& filters, const FetchObserver& observer,
                                       PageTaker<T>& taker, const PageAnswer& first,
                                       const NextPage& next) const;
  // `refusal`: the instance's refusal of a deep offset page, where there was
  // one.
  template <typename T>
  support::Result<std::size_t> fetchKeysetPages(Connection& connection, const ItemList& list,
                                                const IssueFilters& filters,
                                                const FetchObserver& observer,
                                                ListingTaker<T>& taker,
                                                const std::optional<support::Error>& refusal) const;
  // Whether `url` is a page of the project's `list` on the instance.
  bool isListPage(const ItemList& list, const std::string& url) const;
  // Every page of `GET .../<list>/<iid>/<resource>`, following X-Next-Page
  // until it is missing or empty, whatever a page's size.
  template <typename T>
  support::Result<std::vector<T>> fetchItemList(Connection& connection, const ItemList& list,
                                                std::int64_t iid, std::string_view resource,
                                                std::string_view what,
                                                const FetchObserver& observer) const;

  std::string baseURL_;
  std::string token_;
  std::string project_;
  int retries_;
  std::shared_ptr<Pacer> pacer_;
};

}  // namespace gitlab
