#include "gitlab/paging.hpp"

#include <charconv>
#include <utility>

#include "gitlab/messages.hpp"

namespace gitlab {

std::optional<int> totalPagesOf(const PageAnswer& answer) {
  const std::string& text = answer.totalPages;
  int pages = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), pages);
  if (text.empty() || failed != std::errc() || end != text.data() + text.size() || pages < 0) {
    return std::nullopt;
  }
  return pages;
}

support::Status fetchPages(std::string url, std::string_view request, const PageFetch& fetch,
                           const NextPage& next) {
  for (int number = 1;; ++number) {
    auto answer = fetch(url, messages::pageOf(request, number));
    if (!answer.ok()) return answer.error();
    auto following = next(answer.value(), number);
    if (!following.ok()) return following.error();
    if (!following.value()) return {};
    url = std::move(*following.value());
  }
}

}  // namespace gitlab
