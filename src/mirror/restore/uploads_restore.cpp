#include "mirror/restore/uploads_restore.hpp"

#include "gitlab/target_objects.hpp"
#include "mirror/restore/messages.hpp"
#include "mirror/store/reader.hpp"
#include "support/files.hpp"
#include "support/json/record.hpp"
#include "support/paths.hpp"
#include "support/sha256.hpp"

namespace mirror {
namespace {

using support::Result;

// A file name as a multipart header may hold it: no quote or line break.
std::string headerSafe(std::string name) {
  // Each of these would end or break the quoted name in the header, so `a"b.txt` is sent as
  // `a_b.txt`; other bytes stay as they are.
  for (char& c : name) {
    if (c == '"' || c == '\r' || c == '\n' || c == '\\') c = '_';
  }
  return name;
}

// `bytes` as the one part "file" of a multipart form, under a boundary
// made from the bytes' digest, which they do not hold.
std::pair<std::string, std::string> multipartOf(const std::string& filename,
                                                const std::string& bytes) {
  support::Sha256 hash;
  hash.update(bytes);
  const std::string boundary = "issue-mirror-" + hash.hexDigest();
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                     headerSafe(filename) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  // The form must end with the boundary and a final "--". The line break before the boundary
  // belongs to the delimiter, not to the file's bytes.
  body.append(bytes).append("\r\n--").append(boundary).append("--\r\n");
  return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

// The part of `record`'s link as written that all its links end with,
// "/uploads/<secret>/<name>", the name still escaped as written.
std::string uploadPath(const AttachmentRecord& record) {
  const std::size_t at = record.url.find("/uploads/" + record.secret + "/");
  return at == std::string::npos ? record.url : record.url.substr(at);
}

Result<std::string> upload(RestoreContext& context, const AttachmentRecord& record) {
  RestoreStep done;
  if (context.journal.done({.step = "upload", .file = *record.file}, &done)) return done.url;
  const std::string path = support::joinPath(context.dest, *record.file);
  auto bytes = support::readFile(path);
  if (!bytes.ok()) return bytes.error().wrap(messages::readingPath(path));
  auto [type, body] = multipartOf(record.filename, bytes.value());
  auto answer = context.write(
      {.step = "upload", .file = *record.file},
      {"POST", "/uploads", type, std::move(body), "uploading " + *record.file}, sendAgain);
  if (!answer.ok()) return answer.error();
  // A dry run has no created upload to decode, so the old address stands in for the new one and
  // the move changes nothing.
  std::string url = record.url;
  if (!context.dryRun) {
    auto created = decodeAnswer<gitlab::CreatedUpload>(answer.value());
    if (!created.ok()) return created.error();
    url = created.value().url;
  }
  if (auto kept = context.journal.record({.step = "upload", .file = *record.file, .url = url});
      !kept.ok()) {
    return kept.error();
  }
  return url;
}

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> restoreUploads(
    RestoreContext& context, const std::vector<AttachmentRecord>& attachments) {
  std::vector<std::pair<std::string, std::string>> moves;
  for (const AttachmentRecord& record : attachments) {
    if (record.status != kStoredStatus || !record.file) continue;
    auto url = upload(context, record);
    if (!url.ok()) return url.error();
    context.files.insert(*record.file);
    moves.emplace_back(uploadPath(record), url.value());
  }
  return moves;
}

}  // namespace mirror
