#include "mirror/store/reader.hpp"

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/merge_request_json.hpp"
#include "mirror/store/layout.hpp"
#include "support/files.hpp"
#include "support/json/fast_reader.hpp"
#include "support/json/record.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Result;

// Each thread keeps its quick reader's memory from one file to the next: a
// view renders thousands of pages on every core.
support::json::FastReader& quickReader() {
  // Built on a thread's first call and destroyed when that thread ends. No lock is needed as long
  // as the reference stays on the thread that asked for it.
  thread_local support::json::FastReader reader;
  return reader;
}

// Errors are returned without the path, so that readOptionalFile can still ask whether the file
// was missing; each caller adds the path itself. The text is freed on return, so T must own its
// strings rather than point into it.
template <typename T>
Result<T> decodeFile(const std::string& path) {
  auto text = support::readFile(path);
  if (!text.ok()) return text.error();
  return support::json::decodeQuickly<T>(quickReader(), text.value());
}

// `text`, the content of the file at `path`.
template <typename T>
Result<T> decodeText(const std::string& text, const std::string& path) {
  auto decoded = support::json::decodeQuickly<T>(quickReader(), text);
  if (!decoded.ok()) return decoded.error().wrap("reading " + path);
  return decoded;
}

template <typename T>
Result<T> readItemFile(const std::string& path) {
  auto text = support::readFile(path);
  if (!text.ok()) return text.error().wrap("reading " + path);
  return decodeText<T>(text.value(), path);
}

// The content of the file at `path`; none where there is no such file.
template <typename T>
Result<std::optional<T>> readOptionalFile(const std::string& path) {
  auto decoded = decodeFile<T>(path);
  if (decoded.ok()) return std::optional<T>(std::move(decoded).value());
  // Must come before the wrapping below: absence is an ordinary answer here, while other failures
  // are passed on as errors, so a damaged file is not taken for a missing one.
  if (decoded.error().isNotFound()) return std::optional<T>();
  return decoded.error().wrap("reading " + path);
}

// The content of issue `iid`'s file of the companion `name`; none where it
// has none.
template <typename T>
Result<std::optional<T>> readCompanionFile(const std::string& dest, std::string_view name,
                                           std::int64_t iid) {
  // For links of issue 12 this is links/12.json under the destination.
  return readOptionalFile<T>(support::joinPath(companionDirectory(dest, name), issueFileName(iid)));
}

}  // namespace

Result<gitlab::Issue> readIssue(const std::string& path) {
  return readItemFile<gitlab::Issue>(path);
}

Result<gitlab::MergeRequest> readMergeRequest(const std::string& path) {
  return readItemFile<gitlab::MergeRequest>(path);
}

Result<IssueSettings> readIssueSettings(const std::string& path) {
  auto settings = decodeFile<IssueSettings>(path);
  if (!settings.ok()) return settings.error().wrap("reading " + path);
  return settings;
}

Result<ItemRecord> readItemRecord(const std::string& path, bool isMergeRequest) {
  auto text = support::readFile(path);
  if (!text.ok()) return text.error().wrap("reading " + path);
  ItemRecord item;
  const auto decode = [&](auto& into) -> support::Status {
    auto decoded = support::json::decodeQuickly<std::remove_cvref_t<decltype(into)>>(quickReader(),
                                                                                     text.value());
    if (!decoded.ok()) return decoded.error().wrap("reading " + path);
    into = std::move(decoded).value();
    return {};
  };
  if (support::Status read = decode(item.shared); !read.ok()) return read.error();
  if (isMergeRequest) {
    item.mergeRequest.emplace();
    if (support::Status read = decode(*item.mergeRequest); !read.ok()) return read.error();
  } else if (support::Status read = decode(item.settings); !read.ok()) {
    return read.error();
  }
  return item;
}

Result<std::optional<std::vector<gitlab::Discussion>>> readComments(const std::string& dest,
                                                                    std::int64_t iid) {
  auto discussions = readCompanionFile<std::vector<gitlab::Discussion>>(dest, kCommentsName, iid);
  // Runs on the decoded records in place, leaving the file as it was. The second test asks whether
  // there was a file, not whether it held discussions: an empty list still passes through, while
  // none must not be dereferenced.
  if (discussions.ok() && discussions.value()) gitlab::settleInternal(*discussions.value());
  return discussions;
}

Result<std::optional<IssueEvents>> readEvents(const std::string& dest, std::int64_t iid) {
  return readCompanionFile<IssueEvents>(dest, kEventsName, iid);
}

Result<std::optional<std::vector<AttachmentRecord>>> readAttachments(const std::string& dest,
                                                                     std::int64_t iid) {
  return readCompanionFile<std::vector<AttachmentRecord>>(dest, kAttachmentsName, iid);
}

Result<std::optional<std::vector<LinkRecord>>> readLinks(const std::string& dest,
                                                         std::int64_t iid) {
  return readCompanionFile<std::vector<LinkRecord>>(dest, kLinksName, iid);
}

// The record type is itself optional, so the decoded value has two layers: the outer is empty when
// there is no file, the inner when the file holds no record. value_or folds both into one none, so
// callers cannot tell them apart. The error is returned separately because the two Result types
// differ.
Result<std::optional<ApprovalsRecord>> readApprovals(const std::string& dest, std::int64_t iid) {
  auto approvals = readCompanionFile<std::optional<ApprovalsRecord>>(dest, kApprovalsName, iid);
  if (!approvals.ok()) return approvals.error();
  return std::move(approvals).value().value_or(std::nullopt);
}

// One file serves the whole project, so no number is needed. None means that labels.json does not
// exist; a file with an empty list gives an empty vector instead.
Result<std::optional<std::vector<LabelRecord>>> readLabels(const std::string& dest) {
  return readOptionalFile<std::vector<LabelRecord>>(labelsPath(dest));
}

Result<std::optional<std::vector<MilestoneRecord>>> readMilestones(const std::string& dest) {
  return readOptionalFile<std::vector<MilestoneRecord>>(milestonesPath(dest));
}

}  // namespace mirror
