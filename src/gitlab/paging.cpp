#include "gitlab/paging.hpp"

#include <utility>

#include "gitlab/messages.hpp"

namespace gitlab {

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
