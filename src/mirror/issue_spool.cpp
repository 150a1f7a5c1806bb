#include "mirror/issue_spool.hpp"

#include "gitlab/issue_json.hpp"
#include "mirror/messages.hpp"

namespace mirror {

support::Status IssueSpool::add(const gitlab::Issue& issue) {
  text_.clear();
  support::JsonWriter writer(text_);
  support::json::writeValue(writer, issue);
  auto location = space_.append(text_);
  if (!location.ok()) return location.error().wrap(messages::marshalingIssue(issue.iid));
  entries_.push_back({issue.iid, issue.state, location.value(), text_.size()});
  return {};
}

support::Status IssueSpool::read(const Entry& entry, std::string& text) const {
  return space_.read(entry.location, entry.length, text);
}

}  // namespace mirror
