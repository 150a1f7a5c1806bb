#pragma once
// What the view takes of one link of an issue, as its links file keeps it:
// the linked issue and the kind of link.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "support/json/record.hpp"

namespace mirror {

struct IssueReferences {
  std::string full;  // "group/project#12"
};

struct LinkRecord {
  std::int64_t issueLinkId = 0;
  std::int64_t iid = 0;
  std::string title;
  std::string state;
  std::string webURL;
  std::string linkType;  // "relates_to", "blocks", "is_blocked_by"
  std::optional<IssueReferences> references;
};

// The project part of an issue's address: what comes before "/-/issues/";
// empty for another address. A link is within the project when both ends'
// addresses have the same.
inline std::string_view projectAddressOf(std::string_view webURL) {
  const std::size_t at = webURL.find("/-/issues/");
  return at == std::string_view::npos ? std::string_view() : webURL.substr(0, at);
}

constexpr auto jsonFields(support::json::Type<IssueReferences>) {
  return std::tuple{support::json::field("full", &IssueReferences::full)};
}
constexpr auto jsonFields(support::json::Type<LinkRecord>) {
  using support::json::field;
  return std::tuple{field("issue_link_id", &LinkRecord::issueLinkId),
                    field("iid", &LinkRecord::iid),
                    field("title", &LinkRecord::title),
                    field("state", &LinkRecord::state),
                    field("web_url", &LinkRecord::webURL),
                    field("link_type", &LinkRecord::linkType),
                    field("references", &LinkRecord::references)};
}

}  // namespace mirror
