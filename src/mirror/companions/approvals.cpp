/*
 * Requests a merge request's approvals and keeps the answer as JSON, or as null when the server
 * replies 404 or 403. The fetches of one companion share a flag, so that only the first such reply
 * is warned of.
 */
#include "mirror/companions/approvals.hpp"

#include <atomic>
#include <memory>

#include "mirror/companions/messages.hpp"
#include "support/json/reader.hpp"
#include "support/json/value.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

bool isWithoutApprovals(const support::Error& error) {
  return error.status() == 404 || error.status() == 403;
}

support::Result<CompanionContent> fetchApprovals(const IssueWork& work, std::atomic<bool>& told) {
  const std::string path = "/merge_requests/" + std::to_string(work.iid) + "/approvals";
  auto answer = work.client.fetchText(work.connection, path, true,
                                      messages::fetchingOf(kApprovalsName, work.kind, work.iid),
                                      work.observer);
  if (!answer.ok()) {
    if (!isWithoutApprovals(answer.error())) {
      return answer.error().wrap(messages::fetchingOf(kApprovalsName, work.kind, work.iid));
    }
    // exchange hands back the old value, so when several workers get here together just one sees
    // false and prints.
    if (!told.exchange(true)) support::printWarning(messages::noApprovals(answer.error()));
    // Here a 404 isn't marked gone: null is content to keep, with a tally of 0 items.
    return CompanionContent{.text = "null"};
  }
  support::json::JsonValue approvals;
  support::json::JsonValueTarget target;
  target.bind(approvals);
  if (support::Status read = support::json::readJson(answer.value(), target); !read.ok()) {
    return read.error().wrap(messages::fetchingOf(kApprovalsName, work.kind, work.iid));
  }
  CompanionContent content{.tally = {.items = 1}};
  support::JsonWriter writer(content.text);
  support::json::writeValue(writer, approvals);
  return content;
}

}  // namespace

Companion approvalsCompanion() {
  // Copies of the closure share this one flag; an atomic could not be captured by copy itself.
  auto told = std::make_shared<std::atomic<bool>>(false);
  return {.name = kApprovalsName,
          .fetch = [told](const IssueWork& work) { return fetchApprovals(work, *told); },
          .synced = messages::syncedApprovals};
}

}  // namespace mirror
