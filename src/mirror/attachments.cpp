/*
 * Finds the uploads that an issue's mirrored texts link to, makes sure each has a file in the
 * destination, and writes a JSON record of them. The texts are read back from the issue and
 * comments files on disk, so those have to be written before fetch runs for that issue. One
 * Attachments object serves all calls of the companion: it looks up the project once and keeps a
 * future for each upload, so that workers meeting the same upload share one download. An upload
 * the server refuses or no longer has is recorded as unavailable, while other failures end the
 * issue's fetch.
 */
#include "mirror/attachments.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "mirror/comments.hpp"
#include "mirror/layout.hpp"
#include "mirror/messages.hpp"
#include "mirror/upload_links.hpp"
#include "support/console.hpp"
#include "support/directory.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json/writer.hpp"
#include "support/paths.hpp"
#include "support/sha256.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;
using support::Status;

constexpr std::string_view kName = "attachments";
constexpr std::string_view kStored = "stored";
constexpr std::string_view kUnavailable = "unavailable";
// Where every link to an upload begins or continues.
constexpr std::string_view kUploadsMarker = "/uploads/";
constexpr std::size_t kHashBlockBytes = std::size_t{1} << 20;

// A stored upload fills file, size and sha256 and leaves error empty; an unavailable one fills
// only error of the four. The status says which case applies.
struct AttachmentRecord {
  std::string url;
  std::string secret;
  std::string filename;
  std::optional<std::string> file;
  std::optional<std::int64_t> size;
  std::optional<std::string> sha256;
  std::string status;
  std::optional<std::string> error;
};

constexpr auto jsonFields(support::json::Type<AttachmentRecord>) {
  using support::json::field;
  return std::tuple{
      field("url", &AttachmentRecord::url),           field("secret", &AttachmentRecord::secret),
      field("filename", &AttachmentRecord::filename), field("file", &AttachmentRecord::file),
      field("size", &AttachmentRecord::size),         field("sha256", &AttachmentRecord::sha256),
      field("status", &AttachmentRecord::status),     field("error", &AttachmentRecord::error)};
}

// What became of one upload in this run: every issue that links it shares it.
struct UploadOutcome {
  // Empty exactly when the upload is unavailable; hashStored also leaves it empty, for obtain to
  // fill in.
  std::optional<std::string> file;
  std::int64_t size = 0;
  std::string sha256;
  std::optional<std::string> unavailable;  // why, when it is
};

// An upload's bytes on their way to its file, hashed and counted as they go.
class UploadSink final : public gitlab::ByteSink {
 public:
  // The file is borrowed and must outlive the sink.
  explicit UploadSink(support::StreamedFile& file) : file_(file) {}
  Status write(std::string_view bytes) override {
    // Hash and size advance before the append is known to succeed, so they describe the file only
    // after a download without errors.
    hash_.update(bytes);
    size_ += static_cast<std::int64_t>(bytes.size());
    return file_.append(bytes);
  }
  Status restart() override {
    hash_.hexDigest();
    // Without this, a try abandoned after 300 bytes and then a full one of 1000 would be recorded
    // as 1300.
    size_ = 0;
    return file_.restart();
  }
  std::int64_t size() const { return size_; }
  std::string sha256() { return hash_.hexDigest(); }

 private:
  support::StreamedFile& file_;
  support::Sha256 hash_;
  std::int64_t size_ = 0;
};

// The size and hash of the regular file `name` in `directory`, none where
// it is not one (a link there is not followed).
Result<std::optional<UploadOutcome>> hashStored(const support::Directory& directory,
                                                const std::string& name) {
  if (!directory.isRegularFile(name)) return std::optional<UploadOutcome>();
  // The name could become a link between the check above and this call; O_NOFOLLOW makes the open
  // fail then instead of reading the link's target.
  support::FileDescriptor fd(
      openat(directory.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return Error::fromErrno(errno, "open", directory.pathOf(name));
  support::Sha256 hash;
  UploadOutcome outcome;
  // One block is reused for the whole file, so memory use does not grow with the upload's size.
  std::string block(kHashBlockBytes, '\0');
  for (;;) {
    const ssize_t got = read(fd.get(), block.data(), block.size());
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error::fromErrno(errno, "read", directory.pathOf(name));
    // End of file. An empty file gets here at once and still counts as stored, with size 0.
    if (got == 0) break;
    hash.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
    outcome.size += got;
  }
  outcome.sha256 = hash.hexDigest();
  return std::optional<UploadOutcome>(std::move(outcome));
}

// "<secret>/<name>" for messages: the name as stored, which holds no
// control character that could play tricks on a terminal.
std::string uploadName(const std::string& secret, const std::string& filename) {
  return secret + "/" + safeUploadName(filename);
}

// These answers concern the one upload, so the issue's record can still be completed without it.
// Any other failed status, such as 500, makes the fetch fail instead of being recorded as a
// lasting absence.
bool isUnavailableStatus(long status) {
  return status == 403 || status == 404 || status == 410;
}

// The state of a run's attachments, shared by its workers.
class Attachments {
 public:
  explicit Attachments(AttachmentsSetup setup) : setup_(std::move(setup)) {}

  Result<CompanionContent> fetch(const IssueWork& work) {
    auto texts = issueTexts(work.iid);
    if (!texts.ok()) return texts.error().wrap(messages::readingIssueTexts(work.iid));
    std::vector<UploadLink> links;
    // Making the finder may cost a request for the project, which issues without a possible link
    // are spared.
    if (mayLinkUploads(texts.value())) {
      auto finder = linkFinder(work);
      if (!finder.ok()) return finder.error().wrap(messages::fetchingOf(kName, work.iid));
      for (const std::string& text : texts.value()) {
        for (UploadLink& link : finder.value()->find(text)) links.push_back(std::move(link));
      }
    }
    // Also reached without any links, so that such an issue still gets its content, with a tally
    // of zero items.
    return recordOf(work, links);
  }

 private:
  // Only a cheap first test: the marker may also stand in text that is no upload link of this
  // project, and the finder decides that.
  static bool mayLinkUploads(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      if (text.find(kUploadsMarker) != std::string::npos) return true;
    }
    return false;
  }

  // The issue's description and, with comments, the body of every note.
  Result<std::vector<std::string>> issueTexts(std::int64_t iid) const {
    std::vector<std::string> texts;
    const std::optional<std::string> path = issueFilePath(setup_.dest, iid);
    // Without an issue file there are no texts, hence no links, and the result is an empty record
    // rather than an error.
    if (!path) return texts;
    auto issueText = support::readFile(*path);
    if (!issueText.ok()) return issueText.error();
    auto issue = gitlab::decodeIssue(issueText.value());
    if (!issue.ok()) return issue.error();
    texts.push_back(std::move(issue.value().description));
    if (!setup_.withComments) return texts;
    const std::string comments =
        support::joinPath(companionDirectory(setup_.dest, kCommentsName), issueFileName(iid));
    auto text = support::readFile(comments);
    if (!text.ok()) {
      // A missing comments file means no comments to search; any other read error is reported,
      // since links could be missed.
      if (text.error().isNotFound()) return texts;
      return text.error();
    }
    auto discussions = gitlab::decodeDiscussions(text.value());
    if (!discussions.ok()) return discussions.error();
    for (gitlab::Discussion& discussion : discussions.value()) {
      for (gitlab::Note& note : discussion.notes) texts.push_back(std::move(note.body));
    }
    return texts;
  }

  // The finder of this project's links, made once: the project's number
  // and path come from the server.
  Result<const UploadLinkFinder*> linkFinder(const IssueWork& work) {
    // Held during the request too, so that workers arriving meanwhile wait for its result instead
    // of each asking the server.
    std::lock_guard lock(finderMutex_);
    if (!finder_ && !lookupFailure_) {
      auto project = work.client.fetchProject(work.connection, work.observer);
      if (project.ok()) {
        finder_.emplace(setup_.instance, project.value().pathWithNamespace, project.value().id);
      } else {
        // The failure is kept like a success: later issues that need the finder get the same error
        // without another request.
        lookupFailure_ = project.error().wrap(messages::kLookingUpProject);
      }
    }
    if (lookupFailure_) return *lookupFailure_;
    // The pointer may be used after the lock is released because the finder, once made, is never
    // replaced, and callers get it as const.
    return &*finder_;
  }

  // The record of the issue's distinct uploads, in order of first link.
  Result<CompanionContent> recordOf(const IssueWork& work, const std::vector<UploadLink>& links) {
    std::vector<AttachmentRecord> records;
    CompanionTally tally;
    // Keyed by secret and decoded name, so that links ending in "a%20b.png" and "a b.png" under
    // one secret make a single record. The URL recorded is that of the first link.
    std::map<std::pair<std::string, std::string>, bool> listed;
    for (const UploadLink& link : links) {
      std::string filename = support::percentDecode(link.filename);
      if (!listed.emplace(std::pair{link.secret, filename}, true).second) continue;
      bool added = false;
      auto outcome = upload(work, link.secret, filename, added);
      if (!outcome.ok()) return outcome.error();
      const UploadOutcome& got = outcome.value();
      // The name is moved into the record here, so the code below has to read it from there.
      AttachmentRecord record{link.url, link.secret, std::move(filename), got.file};
      if (got.unavailable) {
        record.status = kUnavailable;
        record.error = got.unavailable;
        ++tally.unavailable;
        // Printed for each issue that links the upload, even though the upload itself was tried
        // only once.
        support::printWarning(messages::attachmentUnavailable(
            uploadName(link.secret, record.filename), work.iid, *got.unavailable));
      } else {
        record.size = got.size;
        record.sha256 = got.sha256;
        record.status = kStored;
      }
      // Counts downloads made by this call, whereas items below counts all records, including
      // files already stored and unavailable uploads.
      tally.added += added ? 1 : 0;
      records.push_back(std::move(record));
    }
    tally.items = records.size();
    std::string text;
    support::JsonWriter writer(text);
    support::json::writeValue(writer, records);
    return CompanionContent{std::move(text), tally};
  }

  // The upload's outcome, obtained once per run; `added` is set for the one
  // caller that downloaded it.
  Result<UploadOutcome> upload(const IssueWork& work, const std::string& secret,
                               const std::string& filename, bool& added) {
    // The first caller for a key keeps the promise and does the work; the others receive only the
    // future and leave `added` as it was.
    std::promise<Result<UploadOutcome>> promise;
    std::shared_future<Result<UploadOutcome>> shared;
    bool mine = false;
    {
      std::lock_guard lock(uploadsMutex_);
      auto [entry, inserted] = uploads_.try_emplace(secret + "/" + filename);
      // The future is stored under the same lock as the new entry, so no other worker can find the
      // entry without one.
      if (inserted) entry->second = promise.get_future().share();
      shared = entry->second;
      mine = inserted;
    }
    // Waiting happens outside the lock; otherwise one slow download would stop workers that need
    // other uploads.
    if (!mine) return shared.get();
    Result<UploadOutcome> outcome = obtain(work, secret, filename, added);
    // Errors are shared as well, so an upload that failed is not tried again in this run.
    promise.set_value(outcome);
    return outcome;
  }

  // The stored file's size and hash, else the download's.
  Result<UploadOutcome> obtain(const IssueWork& work, const std::string& secret,
                               const std::string& filename, bool& added) const {
    const std::string upload = uploadName(secret, filename);
    const auto failed = [&](const Error& error) {
      return error.wrap(messages::fetchingAttachment(upload, work.iid));
    };
    auto dest = support::Directory::open(setup_.dest);
    if (!dest.ok()) return failed(dest.error());
    auto uploads = dest.value().openSubdirectory(std::string(kUploadsDirectory));
    if (!uploads.ok()) return failed(uploads.error());
    auto directory = uploads.value().openSubdirectory(secret);
    if (!directory.ok()) return failed(directory.error());
    // The name on disk may differ from the upload's own; the server is still asked for `filename`
    // as decoded from the link.
    const std::string name = safeUploadName(filename);
    const std::string file = uploadFile(secret, name);
    auto stored = hashStored(directory.value(), name);
    if (!stored.ok()) return failed(stored.error());
    // A file from an earlier run is used without a request. It is hashed anew, so the record
    // describes the bytes now on disk.
    if (stored.value()) {
      stored.value()->file = file;
      return std::move(*stored.value());
    }
    auto streamed = support::StreamedFile::create(directory.value(), name);
    if (!streamed.ok()) return failed(streamed.error());
    UploadSink sink(streamed.value());
    auto download =
        work.client.downloadUpload(work.connection, secret, filename, sink, work.observer);
    // Tested before the general failure below, which would otherwise end the whole issue for one
    // missing upload.
    if (!download.ok() && isUnavailableStatus(download.error().status())) {
      return UploadOutcome{.unavailable = download.error().message()};
    }
    if (!download.ok()) return failed(download.error());
    // The transfer itself succeeded here, but what came is a sign-in page. Returning before
    // place() keeps it from being stored as the attachment.
    if (download.value() == gitlab::GitLabClient::Download::SignInPage) {
      return UploadOutcome{.unavailable = std::string(messages::kRedirectedToSignIn)};
    }
    if (Status placed = streamed.value().place(); !placed.ok()) return failed(placed.error());
    // Set only once the file is in place, so neither a file found on disk nor an unavailable
    // upload counts as added.
    added = true;
    return UploadOutcome{.file = file, .size = sink.size(), .sha256 = sink.sha256()};
  }

  // Never changed after construction, so workers read it without a lock.
  const AttachmentsSetup setup_;
  std::mutex finderMutex_;  // guards the finder and the failure to make it
  std::optional<UploadLinkFinder> finder_;
  std::optional<Error> lookupFailure_;
  std::mutex uploadsMutex_;  // guards uploads_; each future is shared as it is
  // Entries stay until the object goes, which is what makes an outcome last for the run.
  std::map<std::string, std::shared_future<Result<UploadOutcome>>> uploads_;
};

}  // namespace

Companion attachmentsCompanion(AttachmentsSetup setup) {
  // The callback holds the shared pointer, so the state lives as long as any copy of the callback,
  // and all copies use the same finder and uploads.
  auto attachments = std::make_shared<Attachments>(std::move(setup));
  return {.name = kName,
          .fetch = [attachments](const IssueWork& work) { return attachments->fetch(work); },
          .synced = messages::syncedAttachments};
}

}  // namespace mirror
