#pragma once
// The one way this tool writes a file: whole, into a file in the same
// directory that has no name yet or a temporary one, then put in place under
// the target's name by one link or rename. A reader, a crash or a kill at any
// instant sees the old content or the new, never a part.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/directory.hpp"
#include "support/error.hpp"
#include "support/file_descriptor.hpp"

namespace support {

// Cached leaves the new content to the kernel's writeback: safe against a
// crash or kill of this process. Durable waits until content and rename are
// on the disk: safe against a power loss too, at the price of a disk flush.
enum class Durability { Cached, Durable };

// Replaces the file at `path` with `content`. A new file gets mode 0644
// (umask applies); an existing regular file keeps its mode; a symbolic link at
// `path` is replaced, not followed. On failure the new file is removed and
// the old content stays.
Status writeFileAtomically(const std::string& path, std::string_view content,
                           Durability durability = Durability::Cached);

// A file for the entry `name` of `directory` whose content arrives piece by
// piece and is never held whole: written into a file that has no name yet
// (else a temporary one), then put in place by place(). Until placed,
// nothing shows; dropped unplaced, nothing remains (but a temporary name a
// kill left, which removeLeftoverTemporaryFiles removes).
class StreamedFile {
 public:
  static Result<StreamedFile> create(const Directory& directory, std::string name);

  Status append(std::string_view bytes);
  // Forgets what was appended, to write the content again.
  Status restart();
  // Puts the file in place, once, with writeFileAtomically's outcome.
  Status place();

 private:
  StreamedFile(const Directory& directory, std::string name, FileDescriptor fd,
               std::string temporary)
      : directory_(&directory),
        name_(std::move(name)),
        fd_(std::move(fd)),
        temporary_(std::move(temporary)) {}
  const Directory* directory_;
  std::string name_;
  FileDescriptor fd_;
  std::string temporary_;  // its name, where it could not be made without one
  std::uint64_t size_ = 0;
};

// Gives a file's content piece by piece: each call puts the next piece in
// `out` (given empty) and answers whether more follow.
using ContentPieces = std::function<Result<bool>(std::string& out)>;

// As above, for content too large to hold at once; a failing piece fails
// the write and leaves the old content.
Status writeFileAtomically(const std::string& path, const ContentPieces& pieces,
                           Durability durability = Durability::Cached);

// Copies the regular file `fromName` of `from` to entry `toName` of `to`,
// which may be on another file system, as writeFileAtomically writes: under
// a temporary name, then renamed over what is there, so that `toName` holds
// its old content or the whole copy at every instant. The copy has the
// source's mode; a link at `fromName` is not followed (it fails). The source
// stays.
Status copyFileAtomically(const Directory& from, const std::string& fromName, const Directory& to,
                          const std::string& toName, Durability durability);

// Waits until everything written to the file system that holds `path` is on
// the disk: one flush instead of one per file written before.
Status flushFileSystem(const std::string& path);

// Writes all of `bytes` at `offset` of the file open as `fd`, without moving
// its position; 0, or the errno of the failure.
int writeAllAt(int fd, std::string_view bytes, std::uint64_t offset);
// Reads `length` bytes at `offset` of the file open as `fd` into `out`,
// whose capacity is reused; 0, or the errno of the failure (EIO for a file
// that ends before).
int readAllAt(int fd, std::uint64_t offset, std::size_t length, std::string& out);

// A temporary name beside `path` that no other writer uses:
// ".<name>.tmp-<pid>-<n>", the process ID telling processes apart, the
// counter this process's writes.
std::string temporaryPath(const std::string& path);
// The temporary name of `name` numbered `serial`, ".<name>.tmp-<pid>-<serial>":
// no other writer's while the serial comes from nextTemporarySerial.
std::string temporaryName(std::string_view name, std::uint64_t serial);
std::uint64_t nextTemporarySerial();

// Whether `name` is one of the temporary names used above: ".<target>.tmp-"
// followed by digits and "-". Such a name never ends in ".json".
bool isTemporaryName(std::string_view name);

// Removes temporary files that a killed writer left in `directory`, as far
// as it can: a directory that cannot be listed simply holds none to remove.
void removeLeftoverTemporaryFiles(const std::string& directory);

}  // namespace support
