#include "gitlab/gitlab_client.hpp"

#include <functional>
#include <optional>

#include "gitlab/answer_body.hpp"
#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/link_header.hpp"
#include "gitlab/merge_request_json.hpp"
#include "gitlab/messages.hpp"
#include "gitlab/page_body.hpp"
#include "gitlab/pages_ahead.hpp"
#include "gitlab/paging.hpp"
#include "gitlab/plain_bodies.hpp"
#include "gitlab/retried_request.hpp"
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

// Each page handed to `taker`; a failed try's items are discarded, so that
// a page counts once. `what` names the page's array in messages.
template <typename T>
PageFetch pagesInto(Connection& connection, const std::string& token, PageTaker<T>& taker,
                    std::string_view what, const FetchObserver& observer) {
  return [&connection, &token, &taker, what, &observer](
             const std::string& url, const std::string& request) -> Result<PageAnswer> {
    std::optional<PageBody<T>> body;
    auto answer = getWithRetries(connection, url, token, request, observer, [&]() -> AnswerBody& {
      return body.emplace(taker, what, connection.pageReader());
    });
    if (!answer.ok()) return answer.error();
    if (Status accepted = taker.acceptPage(); !accepted.ok()) return accepted.error();
    return PageAnswer{answer.value().nextPage, answer.value().link, answer.value().totalPages,
                      body->count()};
  };
}

// Every page of a list that follows X-Next-Page until it is missing or
// empty, whatever a page's size; `pageURL` gives the address of a page by
// its number.
template <typename T>
Result<std::vector<T>> fetchList(Connection& connection, const std::string& token,
                                 const std::function<std::string(int page)>& pageURL,
                                 std::string_view request, std::string_view what,
                                 const FetchObserver& observer) {
  std::vector<T> items;
  ListTaker<T> taker(items);
  Status fetched = fetchPages(
      pageURL(1), request, pagesInto<T>(connection, token, taker, what, observer),
      [&pageURL](const PageAnswer& answer, int number) -> Result<std::optional<std::string>> {
        if (answer.nextPage.empty()) return std::optional<std::string>();
        return std::optional(pageURL(number + 1));
      });
  if (!fetched.ok()) return fetched.error();
  return items;
}

// Whether `failure` is an instance's refusal of an offset page past its
// limit, which it says can be listed by keyset instead.
bool refusesDeepOffset(const Error& failure) {
  // A 405 alone could have another cause, so the text is checked too. It comes from the answer's
  // body by way of apiError; rewording or shortening it there could stop the change to keyset
  // paging.
  return failure.status() == 405 &&
         failure.message().find("keyset pagination") != std::string::npos;
}

}  // namespace

GitLabClient::GitLabClient(std::string_view gitLabURL, std::string token, std::string project,
                           int retries, std::shared_ptr<Pacer> pacer)
    : baseURL_(gitLabURL.ends_with('/') ? gitLabURL.substr(0, gitLabURL.size() - 1) : gitLabURL),
      token_(std::move(token)),
      project_(std::move(project)),
      retries_(retries),
      pacer_(std::move(pacer)) {}

Result<Connection> GitLabClient::connect(const std::atomic<bool>* cancelled) const {
  auto session =
      HttpSession::create({.stallTimeout = retries_ > 0 ? kStallTimeout : std::chrono::seconds(0),
                           .cancelled = cancelled});
  if (!session.ok()) return session.error();
  return Connection(std::move(session).value(), retries_, pacer_.get());
}

// Lists by offset first unless keyset was asked for, and changes to keyset when the instance
// refuses a deep offset page. The result names the paging that completed the listing, which may
// differ from the one asked for.
template <typename T>
Result<IssueListing> GitLabClient::fetchItems(const ItemList& list, const IssueFilters& filters,
                                              Paging paging, const FetchObserver& observer,
                                              ListingTaker<T>& taker) const {
  auto connection = connect();
  if (!connection.ok()) return connection.error();
  std::optional<Error> refusal;
  // A list that has no keyset form goes by offset even when the caller asked for keyset.
  if (paging == Paging::Offset || !list.keyset) {
    auto fetched = fetchOffsetPages(connection.value(), list, filters, observer, taker);
    if (fetched.ok()) return IssueListing{fetched.value(), Paging::Offset};
    // Any other failure, or a refusal for a list without keyset, ends the listing with its own
    // error.
    if (!list.keyset || !refusesDeepOffset(fetched.error())) return fetched.error();
    // What the offset pages delivered comes again by keyset.
    taker.restart();
    // Kept beyond this block because fetchKeysetPages uses its message if the instance turns out
    // not to list by keyset either.
    refusal = fetched.error();
  }
  auto fetched = fetchKeysetPages(connection.value(), list, filters, observer, taker, refusal);
  if (!fetched.ok()) return fetched.error();
  return IssueListing{fetched.value(), Paging::Keyset};
}

// The template's body is in this source file, so each item type that other sources use needs an
// instantiation here; a new type without one fails at link time. The page loops are instantiated
// through fetchItems.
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
  const auto pageURL = [&](int number) {
    return itemsPageURL(baseURL_, project_, list.segment, filters, number);
  };
  std::size_t fetched = 0;
  const NextPage next = [&](const PageAnswer& answer,
                            int number) -> Result<std::optional<std::string>> {
    fetched += answer.items;
    observer.onPage(fetched);
    if (answer.items < kPerPage || answer.nextPage.empty()) return std::optional<std::string>();
    return std::optional(pageURL(number + 1));
  };
  const PageFetch fetchPage = pagesInto<T>(connection, token_, taker, list.page, observer);
  const int jobs = pacer_ != nullptr ? pacer_->limits().inFlight : 0;
  if (jobs <= 1) {
    Status paged = fetchPages(pageURL(1), list.request, fetchPage, next);
    if (!paged.ok()) return paged.error();
    return fetched;
  }
  // The first page alone: whether the server counts the pages decides how
  // far ahead the others may be asked.
  auto first = fetchPage(pageURL(1), messages::pageOf(list.request, 1));
  if (!first.ok()) return first.error();
  auto second = next(first.value(), 1);
  if (!second.ok()) return second.error();
  if (!second.value()) return fetched;
  Status paged =
      fetchPagesAfterFirst(connection, jobs, list, filters, observer, taker, first.value(), next);
  if (!paged.ok()) return paged.error();
  return fetched;
}

template <typename T>
Status GitLabClient::fetchPagesAfterFirst(Connection& connection, int jobs, const ItemList& list,
                                          const IssueFilters& filters,
                                          const FetchObserver& observer, PageTaker<T>& taker,
                                          const PageAnswer& first, const NextPage& next) const {
  std::vector<Connection> more;
  for (int j = 1; j < jobs; ++j) {
    auto added = connect();
    if (!added.ok()) return added.error();
    more.push_back(std::move(added).value());
  }
  std::vector<Connection*> connections{&connection};
  for (Connection& added : more) connections.push_back(&added);
  const PageInto<T> fetch = [&](Connection& on, int number, PageTaker<T>& into,
                                const std::function<void()>& onSend) {
    FetchObserver sending = observer;
    sending.onSend = onSend;
    return pagesInto<T>(on, token_, into, list.page, sending)(
        itemsPageURL(baseURL_, project_, list.segment, filters, number),
        messages::pageOf(list.request, number));
  };
  return fetchPagesAhead<T>(connections, 1, totalPagesOf(first), fetch, taker, next);
}

template <typename T>
Result<std::size_t> GitLabClient::fetchKeysetPages(Connection& connection, const ItemList& list,
                                                   const IssueFilters& filters,
                                                   const FetchObserver& observer,
                                                   ListingTaker<T>& taker,
                                                   const std::optional<Error>& refusal) const {
  std::size_t fetched = 0;
  Status paged = fetchPages(
      itemsKeysetURL(baseURL_, project_, list.segment, filters), list.request,
      pagesInto<T>(connection, token_, taker, list.page, observer),
      [&](const PageAnswer& answer, int) -> Result<std::optional<std::string>> {
        // An instance that does not list by keyset answers by offset.
        if (!answer.nextPage.empty()) {
          return Error((refusal ? refusal->message() : std::string(messages::kOffsetAnswer)) +
                       std::string(messages::kKeysetFromVersion));
        }
        fetched += answer.items;
        observer.onPage(fetched);
        std::optional<std::string> next = nextLinkOf(answer.link);
        // The token goes with the request: only to the list it was given for.
        if (next && !isListPage(list, *next)) {
          return Error(messages::nextPageLeaves(support::withoutUserInfo(baseURL_)));
        }
        return next;
      });
  if (!paged.ok()) return paged.error();
  return fetched;
}

// Whether `url` has the origin and path of this list. The query is left out of the comparison,
// because the position in the list is carried there and changes from page to page. A URL that
// cannot be parsed is refused.
bool GitLabClient::isListPage(const ItemList& list, const std::string& url) const {
  // Despite its name this is a full URL: its origin is taken below.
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
  // Older servers send only confidential, so the flag is settled here as decodeDiscussions does
  // for stored files, and both sources give comparable notes.
  if (discussions.ok()) settleInternal(discussions.value());
  return discussions;
}

// No flag is settled here: these discussions are kept as received, and a settled flag would be a
// change to them.
Result<std::vector<support::json::Whole<Discussion>>> GitLabClient::fetchWholeDiscussions(
    Connection& connection, const ItemList& list, std::int64_t iid,
    const FetchObserver& observer) const {
  return fetchItemList<support::json::Whole<Discussion>>(connection, list, iid, "discussions",
                                                         messages::kDiscussionsPage, observer);
}

// `resource` selects the kind of history and `list` whether the item is an issue or a merge
// request. Events stay plain JSON values, so no table of fields limits what is kept.
Result<std::vector<support::json::JsonValue>> GitLabClient::fetchEvents(
    Connection& connection, const ItemList& list, std::int64_t iid, std::string_view resource,
    const FetchObserver& observer) const {
  return fetchItemList<support::json::JsonValue>(connection, list, iid, resource,
                                                 messages::kEventsPage, observer);
}

// The list is fixed to kIssueList, so `iid` is read as an issue's number and never as a merge
// request's.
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
  return fetchList<T>(
      connection, token_,
      [&](int page) { return projectListPageURL(baseURL_, project_, resource, parameters, page); },
      resource, messages::listPage(resource), observer);
}

// As with fetchItems, each element type used by other sources needs an instantiation here.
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
  std::optional<TextBody> body;
  std::optional<std::string> found;
  auto answer = sendWithRetries(
      connection, token_, observer,
      {.url = sent.url,
       .request = request.what,
       .send = [&sent](HttpSession& session, const OriginHeader& header,
                       AnswerBody& into) { return session.send(sent, header, into); },
       .newBody = [&body]() -> AnswerBody& { return body.emplace(); },
       .created = true,
       .done = [&]() -> Result<bool> {
         auto looked = look();
         if (!looked.ok()) return looked.error();
         found = std::move(looked).value();
         return found.has_value();
       }});
  if (!answer.ok()) return answer.error();
  if (!answer.value()) return *found;
  return body->text();
}

Result<std::string> GitLabClient::fetchText(Connection& connection, const std::string& path,
                                            bool ofProject, const std::string& what,
                                            const FetchObserver& observer) const {
  const std::string url =
      (ofProject ? projectURL(baseURL_, project_) : baseURL_ + "/api/v4") + path;
  return getText(connection, url, token_, what, observer);
}

Result<ProjectRef> GitLabClient::fetchProject(Connection& connection,
                                              const FetchObserver& observer) const {
  auto text = getText(connection, projectURL(baseURL_, project_), token_,
                      messages::projectRequest(project_), observer);
  if (!text.ok()) return text.error();
  return decodeProject(text.value());
}

Result<std::vector<GroupProject>> GitLabClient::fetchGroupProjects(
    std::string_view group, GroupListing listing, const FetchObserver& observer) const {
  auto connection = connect();
  if (!connection.ok()) return connection.error();
  return fetchList<GroupProject>(
      connection.value(), token_,
      [&](int page) { return groupProjectsPageURL(baseURL_, group, page, listing); },
      messages::groupProjectsRequest(group), messages::kProjectsPage, observer);
}

Result<std::set<std::int64_t>> GitLabClient::fetchGroupChanges(
    std::string_view group, const ItemList& list, support::Timestamp updatedAfter,
    const FetchObserver& observer) const {
  auto connection = connect();
  if (!connection.ok()) return connection.error();
  auto items = fetchList<GroupItem>(
      connection.value(), token_,
      [&](int page) {
        return groupItemsPageURL(baseURL_, group, list.segment, updatedAfter, page);
      },
      messages::groupItemsRequest(group, list), list.page, observer);
  if (!items.ok()) return items.error();
  std::set<std::int64_t> projects;
  for (const GroupItem& item : items.value()) projects.insert(item.projectId);
  return projects;
}

Result<GitLabClient::Download> GitLabClient::downloadUpload(Connection& connection,
                                                            std::string_view secret,
                                                            std::string_view filename,
                                                            ByteSink& sink,
                                                            const FetchObserver& observer) const {
  const std::string url = uploadURL(baseURL_, project_, secret, filename);
  std::optional<SinkBody> body;
  auto answer = getWithRetries(connection, url, token_, messages::uploadRequest(secret, filename),
                               observer, [&]() -> AnswerBody& { return body.emplace(sink); });
  if (!answer.ok()) return answer.error();
  const std::string& from = answer.value().finalURL;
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
  return fetchList<T>(
      connection, token_,
      [&](int page) {
        return itemResourcePageURL(baseURL_, project_, list.segment, iid, resource, page);
      },
      messages::itemResourceRequest(list, resource, iid), what, observer);
}

}  // namespace gitlab
