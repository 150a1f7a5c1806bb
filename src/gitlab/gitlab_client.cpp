#include "gitlab/gitlab_client.hpp"

#include <memory>
#include <optional>
#include <thread>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/link_header.hpp"
#include "gitlab/merge_request_json.hpp"
#include "gitlab/messages.hpp"
#include "gitlab/page_body.hpp"
#include "gitlab/plain_bodies.hpp"
#include "gitlab/target_objects.hpp"
#include "support/url.hpp"

namespace gitlab {
namespace {

// With retries, a transfer that receives nothing for this long is given up
// and tried again, instead of holding a scheduled run forever.
constexpr std::chrono::seconds kStallTimeout{120};

using support::Error;
using support::Result;
using support::Status;

// Waits `time`, as the observer does where it says how.
void wait(const FetchObserver& observer, Milliseconds time) {
  if (observer.wait) {
    observer.wait(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

// Waits as long as the last answer's rate limit asks, telling a long wait.
void holdForRateLimit(RetryPolicy& policy, const FetchObserver& observer) {
  const Milliseconds hold = policy.takeHold();
  if (hold >= kToldHold && observer.onHold) observer.onHold(hold);
  if (hold > Milliseconds(0)) wait(observer, hold);
}

// The answer of the try that succeeded, and the body it was read into.
template <typename Body>
struct Answer {
  HttpResponse response;
  std::unique_ptr<Body> body;
};

// GET `url`, tried again as the connection's policy allows, each try read
// into a body of its own from `makeBody`. A try fails on a transport
// failure, a status other than 200 ("API error %d: %s", carrying the
// status) or its body's finish(); a failed try's body is discarded. After
// the last try the error is that try's.
template <typename Body, typename MakeBody>
Result<Answer<Body>> sendWithRetries(Connection& connection, const std::string& url,
                                     const std::string& token, std::string_view request,
                                     const FetchObserver& observer, const MakeBody& makeBody) {
  auto origin = originOf(url);
  if (!origin.ok()) return origin.error();
  const OriginHeader header{origin.value(), "PRIVATE-TOKEN", token};
  RetryPolicy& policy = connection.policy();
  for (int attempt = 1;; ++attempt) {
    holdForRateLimit(policy, observer);
    std::unique_ptr<Body> body = makeBody();
    auto response = connection.session().get(url, header, *body);
    const HttpResponse* answer = response.ok() ? &response.value() : nullptr;
    std::optional<Error> failure;
    if (answer == nullptr) {
      failure = response.error();
    } else if (policy.noteAnswer(*answer); answer->status != 200) {
      failure = apiError(answer->status, body->errorBody());
    } else if (Status finished = body->finish(); !finished.ok()) {
      failure = finished.error();
    }
    if (!failure) return Answer<Body>{std::move(response).value(), std::move(body)};
    body->discard();
    const RetryPlan plan = policy.planAfter(attempt, *failure, answer);
    if (plan.kind == RetryPlan::Kind::GiveUp) return *failure;
    if (plan.kind == RetryPlan::Kind::AskedTooLong) return askedTooLong(*failure, plan.wait);
    observer.onRetry({std::string(request), warningText(*failure, answer, body->errorBody()),
                      plan.wait, attempt, policy.retries()});
    wait(observer, plan.wait);
  }
}

// What one page's answer tells the paging.
struct PageAnswer {
  std::string nextPage;  // X-Next-Page
  std::string link;      // Link
  std::size_t items = 0;
};

// Whether `failure` is an instance's refusal of an offset page past its
// limit, which it says can be listed by keyset instead.
bool refusesDeepOffset(const Error& failure) {
  return failure.status() == 405 &&
         failure.message().find("keyset pagination") != std::string::npos;
}

// One page of `url` handed to `taker`; a failed try's items are discarded,
// so that a page counts once. `what` names the page's array in messages.
template <typename T>
Result<PageAnswer> fetchPage(Connection& connection, const std::string& url,
                             const std::string& token, const std::string& request,
                             PageTaker<T>& taker, std::string_view what,
                             const FetchObserver& observer) {
  auto answer = sendWithRetries<PageBody<T>>(connection, url, token, request, observer, [&] {
    return std::make_unique<PageBody<T>>(taker, what, connection.pageReader());
  });
  if (!answer.ok()) return answer.error();
  if (Status accepted = taker.acceptPage(); !accepted.ok()) return accepted.error();
  return PageAnswer{answer.value().response.nextPage, answer.value().response.link,
                    answer.value().body->count()};
}

}  // namespace

GitLabClient::GitLabClient(std::string_view gitLabURL, std::string token, std::string project,
                           int retries)
    : baseURL_(gitLabURL.ends_with('/') ? gitLabURL.substr(0, gitLabURL.size() - 1) : gitLabURL),
      token_(std::move(token)),
      project_(std::move(project)),
      retries_(retries) {}

Result<Connection> GitLabClient::connect(const std::atomic<bool>* cancelled) const {
  auto session =
      HttpSession::create({.stallTimeout = retries_ > 0 ? kStallTimeout : std::chrono::seconds(0),
                           .cancelled = cancelled});
  if (!session.ok()) return session.error();
  return Connection(std::move(session).value(), retries_);
}

template <typename T>
Result<IssueListing> GitLabClient::fetchItems(const ItemList& list, const IssueFilters& filters,
                                              Paging paging, const FetchObserver& observer,
                                              ListingTaker<T>& taker) const {
  auto connection = connect();
  if (!connection.ok()) return connection.error();
  std::optional<Error> refusal;
  if (paging == Paging::Offset || !list.keyset) {
    auto fetched = fetchOffsetPages(connection.value(), list, filters, observer, taker);
    if (fetched.ok()) return IssueListing{fetched.value(), Paging::Offset};
    if (!list.keyset || !refusesDeepOffset(fetched.error())) return fetched.error();
    // What the offset pages delivered comes again by keyset.
    taker.restart();
    refusal = fetched.error();
  }
  auto fetched = fetchKeysetPages(connection.value(), list, filters, observer, taker, refusal);
  if (!fetched.ok()) return fetched.error();
  return IssueListing{fetched.value(), Paging::Keyset};
}

template Result<IssueListing> GitLabClient::fetchItems(const ItemList&, const IssueFilters&, Paging,
                                                       const FetchObserver&,
                                                       ListingTaker<Issue>&) const;
template Result<IssueListing> GitLabClient::fetchItems(
    const ItemList&, const IssueFilters&, Paging, const FetchObserver&,
    ListingTaker<support::json::Whole<Issue>>&) const;
template Result<IssueListing> GitLabClient::fetchItems(const ItemList&, const IssueFilters&, Paging,
                                                       const FetchObserver&,
                                                       ListingTaker<MergeRequest>&) const;
template Result<IssueListing> GitLabClient::fetchItems(
    const ItemList&, const IssueFilters&, Paging, const FetchObserver&,
    ListingTaker<support::json::Whole<MergeRequest>>&) const;

template <typename T>
Result<std::size_t> GitLabClient::fetchOffsetPages(Connection& connection, const ItemList& list,
                                                   const IssueFilters& filters,
                                                   const FetchObserver& observer,
                                                   ListingTaker<T>& taker) const {
  std::size_t fetched = 0;
  for (int number = 1;; ++number) {
    auto answer =
        fetchPage<T>(connection, itemsPageURL(baseURL_, project_, list.segment, filters, number),
                     token_, messages::pageOf(list.request, number), taker, list.page, observer);
    if (!answer.ok()) return answer.error();
    fetched += answer.value().items;
    observer.onPage(fetched);
    if (answer.value().items < kPerPage || answer.value().nextPage.empty()) break;
  }
  return fetched;
}

template <typename T>
Result<std::size_t> GitLabClient::fetchKeysetPages(Connection& connection, const ItemList& list,
                                                   const IssueFilters& filters,
                                                   const FetchObserver& observer,
                                                   ListingTaker<T>& taker,
                                                   const std::optional<Error>& refusal) const {
  std::size_t fetched = 0;
  std::string url = itemsKeysetURL(baseURL_, project_, list.segment, filters);
  for (int number = 1;; ++number) {
    auto answer = fetchPage<T>(connection, url, token_, messages::pageOf(list.request, number),
                               taker, list.page, observer);
    if (!answer.ok()) return answer.error();
    // An instance that does not list by keyset answers by offset.
    if (!answer.value().nextPage.empty()) {
      return Error((refusal ? refusal->message() : std::string(messages::kOffsetAnswer)) +
                   std::string(messages::kKeysetFromVersion));
    }
    fetched += answer.value().items;
    observer.onPage(fetched);
    std::optional<std::string> next = nextLinkOf(answer.value().link);
    if (!next) break;
    // The token goes with the request: only to the list it was given for.
    if (!isListPage(list, *next))
      return Error(messages::nextPageLeaves(support::withoutUserInfo(baseURL_)));
    url = std::move(*next);
  }
  return fetched;
}

bool GitLabClient::isListPage(const ItemList& list, const std::string& url) const {
  const std::string path = itemsPath(baseURL_, project_, list.segment);
  auto origin = originOf(url);
  auto own = originOf(path);
  auto parsed = support::URL::parse(url);
  auto ownParsed = support::URL::parse(path);
  return origin.ok() && own.ok() && origin.value() == own.value() && parsed.ok() &&
         ownParsed.ok() && parsed.value().path() == ownParsed.value().path();
}

Result<std::vector<Discussion>> GitLabClient::fetchDiscussions(
    Connection& connection, const ItemList& list, std::int64_t iid,
    const FetchObserver& observer) const {
  auto discussions = fetchItemList<Discussion>(connection, list, iid, "discussions",
                                               messages::kDiscussionsPage, observer);
  if (discussions.ok()) settleInternal(discussions.value());
  return discussions;
}

Result<std::vector<support::json::Whole<Discussion>>> GitLabClient::fetchWholeDiscussions(
    Connection& connection, const ItemList& list, std::int64_t iid,
    const FetchObserver& observer) const {
  return fetchItemList<support::json::Whole<Discussion>>(connection, list, iid, "discussions",
                                                         messages::kDiscussionsPage, observer);
}

Result<std::vector<support::json::JsonValue>> GitLabClient::fetchEvents(
    Connection& connection, const ItemList& list, std::int64_t iid, std::string_view resource,
    const FetchObserver& observer) const {
  return fetchItemList<support::json::JsonValue>(connection, list, iid, resource,
                                                 messages::kEventsPage, observer);
}

Result<std::vector<support::json::JsonValue>> GitLabClient::fetchIssueLinks(
    Connection& connection, std::int64_t iid, const FetchObserver& observer) const {
  return fetchItemList<support::json::JsonValue>(connection, kIssueList, iid, "links",
                                                 messages::kLinksPage, observer);
}

template <typename T>
Result<std::vector<T>> GitLabClient::fetchProjectList(
    Connection& connection, std::string_view resource,
    const std::vector<std::pair<std::string_view, std::string>>& parameters,
    const FetchObserver& observer) const {
  std::vector<T> list;
  ListTaker<T> taker(list);
  for (int page = 1;; ++page) {
    auto answer = fetchPage<T>(
        connection, projectListPageURL(baseURL_, project_, resource, parameters, page), token_,
        messages::pageOf(resource, page), taker, messages::listPage(resource), observer);
    if (!answer.ok()) return answer.error();
    if (answer.value().nextPage.empty()) break;
  }
  return list;
}

template Result<std::vector<support::json::JsonValue>> GitLabClient::fetchProjectList(
    Connection&, std::string_view, const std::vector<std::pair<std::string_view, std::string>>&,
    const FetchObserver&) const;
template Result<std::vector<Numbered>> GitLabClient::fetchProjectList(
    Connection&, std::string_view, const std::vector<std::pair<std::string_view, std::string>>&,
    const FetchObserver&) const;
template Result<std::vector<TargetIssue>> GitLabClient::fetchProjectList(
    Connection&, std::string_view, const std::vector<std::pair<std::string_view, std::string>>&,
    const FetchObserver&) const;

Result<std::string> GitLabClient::write(Connection& connection, const WriteRequest& request,
                                        const WriteLook& look,
                                        const FetchObserver& observer) const {
  const HttpWrite sent{request.method, projectURL(baseURL_, project_) + request.path,
                       request.contentType, request.body};
  auto origin = originOf(sent.url);
  if (!origin.ok()) return origin.error();
  const OriginHeader header{origin.value(), "PRIVATE-TOKEN", token_};
  RetryPolicy& policy = connection.policy();
  for (int attempt = 1;; ++attempt) {
    holdForRateLimit(policy, observer);
    TextBody body;
    auto response = connection.session().send(sent, header, body);
    const HttpResponse* answer = response.ok() ? &response.value() : nullptr;
    if (answer != nullptr) policy.noteAnswer(*answer);
    if (answer != nullptr && (answer->status == 200 || answer->status == 201)) return body.text();
    const Error failure =
        answer == nullptr ? response.error() : apiError(answer->status, body.errorBody());
    const RetryPlan plan = policy.planAfter(attempt, failure, answer);
    // Without an answer, or with a server's failure, the write may have
    // been done: what the server holds decides before it is sent again.
    if (answer == nullptr || answer->status >= 500) {
      auto found = look();
      if (!found.ok()) return found.error();
      if (found.value()) return *found.value();
    }
    if (plan.kind == RetryPlan::Kind::GiveUp) return failure;
    if (plan.kind == RetryPlan::Kind::AskedTooLong) return askedTooLong(failure, plan.wait);
    observer.onRetry({request.what, warningText(failure, answer, body.errorBody()), plan.wait,
                      attempt, policy.retries()});
    wait(observer, plan.wait);
  }
}

Result<std::string> GitLabClient::fetchText(Connection& connection, const std::string& path,
                                            bool ofProject, const std::string& what,
                                            const FetchObserver& observer) const {
  const std::string url =
      (ofProject ? projectURL(baseURL_, project_) : baseURL_ + "/api/v4") + path;
  auto answer = sendWithRetries<TextBody>(connection, url, token_, what, observer,
                                          [] { return std::make_unique<TextBody>(); });
  if (!answer.ok()) return answer.error();
  return answer.value().body->text();
}

Result<ProjectRef> GitLabClient::fetchProject(Connection& connection,
                                              const FetchObserver& observer) const {
  auto answer = sendWithRetries<TextBody>(connection, projectURL(baseURL_, project_), token_,
                                          messages::projectRequest(project_), observer,
                                          [] { return std::make_unique<TextBody>(); });
  if (!answer.ok()) return answer.error();
  return decodeProject(answer.value().body->text());
}

Result<std::vector<GroupProject>> GitLabClient::fetchGroupProjects(
    std::string_view group, GroupListing listing, const FetchObserver& observer) const {
  auto connection = connect();
  if (!connection.ok()) return connection.error();
  std::vector<GroupProject> projects;
  ListTaker<GroupProject> taker(projects);
  for (int page = 1;; ++page) {
    auto answer = fetchPage<GroupProject>(
        connection.value(), groupProjectsPageURL(baseURL_, group, page, listing), token_,
        messages::pageOf(messages::groupProjectsRequest(group), page), taker,
        messages::kProjectsPage, observer);
    if (!answer.ok()) return answer.error();
    if (answer.value().nextPage.empty()) break;
  }
  return projects;
}

Result<GitLabClient::Download> GitLabClient::downloadUpload(Connection& connection,
                                                            std::string_view secret,
                                                            std::string_view filename,
                                                            ByteSink& sink,
                                                            const FetchObserver& observer) const {
  const std::string url = uploadURL(baseURL_, project_, secret, filename);
  auto answer =
      sendWithRetries<SinkBody>(connection, url, token_, messages::uploadRequest(secret, filename),
                                observer, [&] { return std::make_unique<SinkBody>(sink); });
  if (!answer.ok()) return answer.error();
  const std::string& from = answer.value().response.finalURL;
  if (from == url) return Download::Done;
  auto origin = originOf(from);
  auto own = originOf(url);
  const bool sameOrigin = origin.ok() && own.ok() && origin.value() == own.value();
  return sameOrigin ? Download::SignInPage : Download::Done;
}

template <typename T>
Result<std::vector<T>> GitLabClient::fetchItemList(Connection& connection, const ItemList& list,
                                                   std::int64_t iid, std::string_view resource,
                                                   std::string_view what,
                                                   const FetchObserver& observer) const {
  std::vector<T> items;
  ListTaker<T> taker(items);
  for (int page = 1;; ++page) {
    auto answer = fetchPage<T>(
        connection, itemResourcePageURL(baseURL_, project_, list.segment, iid, resource, page),
        token_, messages::pageOf(messages::itemResourceRequest(list, resource, iid), page), taker,
        what, observer);
    if (!answer.ok()) return answer.error();
    if (answer.value().nextPage.empty()) break;
  }
  return items;
}

}  // namespace gitlab
