/*
 * Gives the workers each upload's file, size and SHA-256, working them out once per secret and
 * file name. obtain() lets the first caller do the work while others wait for its outcome.
 * storedOrDownloaded() hashes a file already on the disk, or streams the download through an
 * UploadSink into a StreamedFile that is placed only when complete. The outcomes are shared
 * between threads under mutex_, which is held for the lookup alone.
 */
#include "mirror/companions/uploads/upload_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "mirror/companions/messages.hpp"
#include "mirror/store/layout.hpp"
#include "support/directory.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/sha256.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;
using support::Status;

constexpr std::size_t kHashBlockBytes = std::size_t{1} << 20;

// An upload's bytes on their way to its file, hashed and counted as they go.
class UploadSink final : public gitlab::ByteSink {
 public:
  explicit UploadSink(support::StreamedFile& file) : file_(file) {}
  Status write(std::string_view bytes) override {
    hash_.update(bytes);
    size_ += static_cast<std::int64_t>(bytes.size());
    return file_.append(bytes);
  }
  // A download that starts over must drop its count and hash, or they would cover the discarded
  // bytes too. The digest is taken only for its effect on hash_; its value is not used.
  Status restart() override {
    hash_.hexDigest();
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
  // Should the name become a link after the test above, O_NOFOLLOW makes the open fail.
  support::FileDescriptor fd(
      openat(directory.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return Error::fromErrno(errno, "open", directory.pathOf(name));
  support::Sha256 hash;
  UploadOutcome outcome;
  std::string block(kHashBlockBytes, '\0');
  for (;;) {
    const ssize_t got = read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error::fromErrno(errno, "read", directory.pathOf(name));
    if (got == 0) break;
    hash.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
    outcome.size += got;
  }
  outcome.sha256 = hash.hexDigest();
  return std::optional<UploadOutcome>(std::move(outcome));
}

// These answers become an outcome with a reason; other failures, such as a 500, are returned as
// errors.
bool isUnavailableStatus(long status) {
  return status == 403 || status == 404 || status == 410;
}

}  // namespace

std::string uploadName(const std::string& secret, const std::string& filename) {
  return secret + "/" + safeUploadName(filename);
}

Result<UploadOutcome> UploadStore::obtain(const IssueWork& work, const std::string& secret,
                                          const std::string& filename, bool& added) {
  std::promise<Result<UploadOutcome>> promise;
  std::shared_future<Result<UploadOutcome>> shared;
  bool mine = false;
  {
    std::lock_guard lock(mutex_);
    // The key holds the file name as written in the link. A new entry starts with an empty future,
    // so it is filled before the lock is released and no other worker can see it empty.
    auto [entry, inserted] = outcomes_.try_emplace(secret + "/" + filename);
    if (inserted) entry->second = promise.get_future().share();
    shared = entry->second;
    mine = inserted;
  }
  // Waits outside the lock, so that a long download does not block lookups of other uploads. The
  // entry stays: later callers get the same outcome, even an error, without a new attempt.
  if (!mine) return shared.get();
  Result<UploadOutcome> outcome = storedOrDownloaded(work, secret, filename, added);
  promise.set_value(outcome);
  return outcome;
}

Result<UploadOutcome> UploadStore::storedOrDownloaded(const IssueWork& work,
                                                      const std::string& secret,
                                                      const std::string& filename,
                                                      bool& added) const {
  const auto failed = [&](const Error& error) {
    return error.wrap(
        messages::fetchingAttachment(uploadName(secret, filename), work.kind, work.iid));
  };
  // uploads/ may be a link a user made to keep the files on another disk;
  // what lies below it is the tool's own and is never followed.
  const std::string uploadsPath = support::joinPath(dest_, kUploadsDirectory);
  if (Status made = support::createDirectories(uploadsPath); !made.ok())
    return failed(made.error());
  auto uploads = support::Directory::open(uploadsPath);
  if (!uploads.ok()) return failed(uploads.error());
  auto directory = uploads.value().openSubdirectory(secret);
  if (!directory.ok()) return failed(directory.error());
  removeLeftovers(directory.value().path());
  const std::string name = safeUploadName(filename);
  const std::string file = uploadFile(secret, name);
  auto stored = hashStored(directory.value(), name);
  if (!stored.ok()) return failed(stored.error());
  // A stored file is taken as it is, without a request, and `added` is left alone.
  if (stored.value()) {
    stored.value()->file = file;
    return std::move(*stored.value());
  }
  auto streamed = support::StreamedFile::create(directory.value(), name);
  if (!streamed.ok()) return failed(streamed.error());
  UploadSink sink(streamed.value());
  auto download =
      work.client.downloadUpload(work.connection, secret, filename, sink, work.observer);
  if (!download.ok() && isUnavailableStatus(download.error().status())) {
    return UploadOutcome{.unavailable = download.error().message()};
  }
  if (!download.ok()) return failed(download.error());
  if (download.value() == gitlab::GitLabClient::Download::SignInPage) {
    return UploadOutcome{.unavailable = std::string(messages::kRedirectedToSignIn)};
  }
  if (Status placed = streamed.value().place(); !placed.ok()) return failed(placed.error());
  // Set only once the file is in place and never cleared here, so the caller must pass it as
  // false. Callers that waited do not have it set, which counts a new file once.
  added = true;
  return UploadOutcome{.file = file, .size = sink.size(), .sha256 = sink.sha256()};
}

}  // namespace mirror
