#pragma once
// How the client pages through a list: one page after another, each
// collected by the caller, until the caller finds no next page.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace gitlab {

// What one page's answer tells the paging.
struct PageAnswer {
  std::string nextPage;    // X-Next-Page
  std::string link;        // Link
  std::string totalPages;  // X-Total-Pages: empty where the server did not count them
  std::size_t items = 0;
};

// The pages the server counted, none where it did not tell a number.
std::optional<int> totalPagesOf(const PageAnswer& answer);

// How a page's items are collected: the page at an address, named by a
// request's words, fetched and handed to a taker.
using PageFetch =
    std::function<support::Result<PageAnswer>(const std::string& url, const std::string& request)>;
// How the next page is found after page `number`: its address, none after
// the last page.
using NextPage = std::function<support::Result<std::optional<std::string>>(const PageAnswer& answer,
                                                                           int number)>;

// Every page from `url` on, as `next` finds them; `request` names the list
// in messages.
support::Status fetchPages(std::string url, std::string_view request, const PageFetch& fetch,
                           const NextPage& next);

}  // namespace gitlab
