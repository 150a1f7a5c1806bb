#include "mirror/issue_spool.hpp"

#include <sys/resource.h>

#include <limits>

#include "gitlab/issue_json.hpp"
#include "mirror/messages.hpp"

namespace mirror {

support::Result<IssueSpool> IssueSpool::create(const std::string& dest) {
  rlimit limit{};
  const bool limited = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  return IssueSpool(dest, limited ? limit.rlim_cur : std::numeric_limits<std::uint64_t>::max());
}

support::Status IssueSpool::add(const gitlab::Issue& issue) {
  text_.clear();
  support::JsonWriter writer(text_);
  support::json::writeValue(writer, issue);
  if (files_.empty() || files_.back().size() + text_.size() > fileLimit_) {
    auto file = support::ScratchFile::create(dest_);
    if (!file.ok()) return file.error().wrap(messages::marshalingIssue(issue.iid));
    files_.push_back(std::move(file).value());
  }
  auto offset = files_.back().append(text_);
  if (!offset.ok()) return offset.error().wrap(messages::marshalingIssue(issue.iid));
  entries_.push_back({issue.iid, issue.state, files_.size() - 1, offset.value(), text_.size()});
  return {};
}

support::Status IssueSpool::read(const Entry& entry, std::string& text) const {
  return files_[entry.file].read(entry.offset, entry.length, text);
}

}  // namespace mirror
