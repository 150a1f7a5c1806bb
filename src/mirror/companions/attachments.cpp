/*
 * Gathers an item's description and, if asked, its note bodies from the stored files, finds the
 * upload links in them, obtains each distinct upload and encodes the records as the item's JSON.
 * The texts come from disk, so those files must be written before a fetch; `reads` names the
 * comments companion for that reason. Workers share one Attachments object: its setup is const,
 * and a mutex guards the making of its link finder.
 */
#include "mirror/companions/attachments.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "mirror/companions/comments.hpp"
#include "mirror/companions/messages.hpp"
#include "mirror/companions/uploads/upload_links.hpp"
#include "mirror/companions/uploads/upload_store.hpp"
#include "mirror/store/attachment_record.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/reader.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/json/writer.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;

// Where every link to an upload begins or continues.
constexpr std::string_view kUploadsMarker = "/uploads/";

// The state of a run's attachments, shared by its workers.
class Attachments {
 public:
  // uploads_ is built from the member, since the parameter has been moved from by then; this
  // relies on setup_ being declared before uploads_.
  explicit Attachments(AttachmentsSetup setup) : setup_(std::move(setup)), uploads_(setup_.dest) {}

  Result<CompanionContent> fetch(const IssueWork& work) {
    auto texts = itemTexts(work.kind, work.iid);
    if (!texts.ok()) return texts.error().wrap(messages::readingTexts(work.kind, work.iid));
    std::vector<UploadLink> links;
    // This cheap test spares items without the marker the project lookup, and so a failed lookup
    // doesn't fail them. They still get a record, with 0 items.
    if (mayLinkUploads(texts.value())) {
      auto finder = linkFinder(work);
      if (!finder.ok())
        return finder.error().wrap(messages::fetchingOf(kAttachmentsName, work.kind, work.iid));
      for (const std::string& text : texts.value()) {
        for (UploadLink& link : finder.value()->find(text)) links.push_back(std::move(link));
      }
    }
    return recordOf(work, links);
  }

 private:
  static bool mayLinkUploads(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      if (text.find(kUploadsMarker) != std::string::npos) return true;
    }
    return false;
  }

  // The item's description (an issue's or a merge request's: its file reads
  // as an issue record for it) and, with comments, the body of every note.
  Result<std::vector<std::string>> itemTexts(const Kind& kind, std::int64_t iid) const {
    std::vector<std::string> texts;
    const std::optional<std::string> path = itemFilePath(setup_.dest, kind, iid);
    // An item with no file has no texts, which leads to an empty record and not to an error.
    if (!path) return texts;
    auto item = readIssue(*path);
    if (!item.ok()) return item.error();
    texts.push_back(std::move(item.value().description));
    if (!setup_.withComments) return texts;
    auto discussions = readComments(kindRoot(setup_.dest, kind), iid);
    if (!discussions.ok()) return discussions.error();
    // An absent comments value counts as no discussions. value_or returns a vector of its own,
    // which the loop keeps alive, so the bodies can be moved out of it.
    for (gitlab::Discussion& discussion :
         discussions.value().value_or(std::vector<gitlab::Discussion>{})) {
      for (gitlab::Note& note : discussion.notes) texts.push_back(std::move(note.body));
    }
    return texts;
  }

  // The finder of this project's links, made once: the project's number
  // and path come from the server.
  Result<const UploadLinkFinder*> linkFinder(const IssueWork& work) {
    // The lock is held through the request, so workers that arrive meanwhile wait for its result
    // and don't send their own. A failure is remembered as well: later callers get the same error
    // without another request.
    std::lock_guard lock(finderMutex_);
    if (!finder_ && !lookupFailure_) {
      auto project = work.client.fetchProject(work.connection, work.observer);
      if (project.ok()) {
        finder_.emplace(work.client.baseURL(), project.value().pathWithNamespace,
                        project.value().id);
      } else {
        lookupFailure_ = project.error().wrap(messages::kLookingUpProject);
      }
    }
    if (lookupFailure_) return *lookupFailure_;
    // The pointer outlives the lock because finder_ is set at most once and never reset; callers
    // then use it through const only.
    return &*finder_;
  }

  // The record of the issue's distinct uploads, in order of first link.
  Result<CompanionContent> recordOf(const IssueWork& work, const std::vector<UploadLink>& links) {
    std::vector<AttachmentRecord> records;
    CompanionTally tally;
    std::set<std::pair<std::string, std::string>> listed;
    for (const UploadLink& link : links) {
      std::string filename = support::percentDecode(link.filename);
      // The key holds the decoded name, so "a%20b.txt" and "a b.txt" under one secret are a single
      // upload, and the record keeps the url of the first link.
      if (!listed.emplace(link.secret, filename).second) continue;
      bool added = false;
      auto outcome = uploads_.obtain(work, link.secret, filename, added);
      // An error ends the whole record, whereas an unavailable upload is an outcome: it is listed
      // with its reason and the loop goes on.
      if (!outcome.ok()) return outcome.error();
      const UploadOutcome& got = outcome.value();
      // filename is moved from here, so the code below reads record.filename.
      AttachmentRecord record{link.url, link.secret, std::move(filename), got.file};
      if (got.unavailable) {
        record.status = kUnavailableStatus;
        record.error = got.unavailable;
        ++tally.unavailable;
        support::printWarning(messages::attachmentUnavailable(
            uploadName(link.secret, record.filename), work.kind, work.iid, *got.unavailable));
      } else {
        record.size = got.size;
        record.sha256 = got.sha256;
        record.status = kStoredStatus;
      }
      tally.added += added ? 1 : 0;
      records.push_back(std::move(record));
    }
    // Unavailable uploads count as items too: three links, two of them to the same stored upload
    // and one to an unavailable one, give items 2 and unavailable 1.
    tally.items = records.size();
    std::string text;
    support::JsonWriter writer(text);
    support::json::writeValue(writer, records);
    return CompanionContent{std::move(text), tally};
  }

  const AttachmentsSetup setup_;
  std::mutex finderMutex_;  // guards the finder and the failure to make it
  std::optional<UploadLinkFinder> finder_;
  std::optional<Error> lookupFailure_;
  UploadStore uploads_;
};

}  // namespace

Companion attachmentsCompanion(AttachmentsSetup setup) {
  // Read before setup is moved into the shared object on the next line.
  const bool withComments = setup.withComments;
  auto attachments = std::make_shared<Attachments>(std::move(setup));
  return {.name = kAttachmentsName,
          .fetch = [attachments](const IssueWork& work) { return attachments->fetch(work); },
          .synced = messages::syncedAttachments,
          .reads = withComments ? kCommentsName : std::string_view()};
}

}  // namespace mirror
