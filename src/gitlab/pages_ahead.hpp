#pragma once
// An offset listing's pages after the first few, several in flight at once
// (which ones: offset_window.hpp). Each page is fetched by a worker of its
// own connection into a list apart, and handed to the taker in page order
// once it is whole, so that the taker sees what a sequential listing shows
// it, page after page, and the first page that fails is the listing's
// failure.

#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "gitlab/gitlab_client.hpp"
#include "gitlab/offset_window.hpp"
#include "gitlab/page_taker.hpp"
#include "gitlab/paging.hpp"
#include "support/error.hpp"

namespace gitlab {

// Fetches page `number` over `connection` into `taker`, telling `onSend`
// as each try goes.
template <typename T>
using PageInto = std::function<support::Result<PageAnswer>(
    Connection& connection, int number, PageTaker<T>& taker, const std::function<void()>& onSend)>;

// A page fetched ahead of its turn, until the reader takes it.
template <typename T>
struct AheadPage {
  std::vector<T> items;
  std::optional<support::Result<PageAnswer>> answer;
};

// A worker: fetches the pages it claims until the listing ends. The slot
// of page n is n modulo the slots: no two pages claimed and not yet handed
// on share one.
template <typename T>
void fetchAhead(Connection& connection, OffsetWindow& window, std::vector<AheadPage<T>>& pages,
                const PageInto<T>& fetch) {
  while (std::optional<int> number = window.claim()) {
    AheadPage<T>& page = pages[static_cast<std::size_t>(*number) % pages.size()];
    ListTaker<T> into(page.items);
    page.answer = fetch(connection, *number, into, [&window, at = *number] { window.sent(at); });
    window.arrived(*number);
  }
}

// Hands each page after `handed` to `taker` in order as it comes, until
// `next` finds none after it, or the page or its taker fails.
template <typename T>
support::Status handInOrder(OffsetWindow& window, int handed, std::vector<AheadPage<T>>& pages,
                            PageTaker<T>& taker, const NextPage& next) {
  for (int number = handed + 1;; ++number) {
    window.awaitArrival(number);
    AheadPage<T>& page = pages[static_cast<std::size_t>(number) % pages.size()];
    support::Result<PageAnswer> answer = std::move(*page.answer);
    page.answer.reset();
    if (!answer.ok()) return answer.error();
    for (T& item : page.items) taker.take(std::move(item));
    page.items.clear();
    if (support::Status accepted = taker.acceptPage(); !accepted.ok()) return accepted.error();
    auto following = next(answer.value(), number);
    if (!following.ok()) return following.error();
    if (!following.value()) return {};
    window.handedOn(number, totalPagesOf(answer.value()));
  }
}

// The pages after the `handed` first, the last of which told `totalPages`,
// one worker over each of `connections`; `next` as for fetchPages decides
// whether a page follows a page handed on (its address is not used: a page
// is asked by its number).
template <typename T>
support::Status fetchPagesAhead(const std::vector<Connection*>& connections, int handed,
                                std::optional<int> totalPages, const PageInto<T>& fetch,
                                PageTaker<T>& taker, const NextPage& next) {
  OffsetWindow window(static_cast<int>(connections.size()), handed, totalPages);
  std::vector<AheadPage<T>> pages(connections.size());
  std::vector<std::jthread> workers;
  workers.reserve(connections.size());
  for (Connection* connection : connections) {
    workers.emplace_back([&, connection] { fetchAhead(*connection, window, pages, fetch); });
  }
  support::Status handedOn = handInOrder(window, handed, pages, taker, next);
  window.end();
  workers.clear();
  return handedOn;
}

}  // namespace gitlab
