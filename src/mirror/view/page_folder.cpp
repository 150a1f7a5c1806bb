#include "mirror/view/page_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/file_descriptor.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Status;

// A new page in the fresh folder: nothing else writes there, and a page
// that a kill cuts short goes with the folder. Where `writtenAt` is given,
// sets it to the page's time, read from the open file while it is at hand
// rather than later by its name.
Status writeNewPage(const support::Directory& folder, const std::string& name,
                    std::string_view content, std::int64_t* writtenAt = nullptr) {
  const support::FileDescriptor fd(
      openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Error::fromErrno(errno, "open", folder.pathOf(name));
  while (!content.empty()) {
    const ssize_t written = ::write(fd.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Error::fromErrno(errno, "write", folder.pathOf(name));
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (writtenAt == nullptr) return {};
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return Error::fromErrno(errno, "stat", folder.pathOf(name));
  constexpr std::int64_t kNanos = 1000000000;
  *writtenAt = static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanos + status.st_mtim.tv_nsec;
  return {};
}

Status replacePage(const support::Directory& pages, const std::string& name,
                   std::string_view content) {
  auto file = support::StreamedFile::create(pages, name);
  if (!file.ok()) return file.error();
  if (Status written = file.value().append(content); !written.ok()) return written;
  return file.value().place();
}

}  // namespace

support::Result<PageFolder> PageFolder::open(const support::Directory& view,
                                             const std::string& name, support::Directory pages,
                                             bool empty) {
  if (!empty) return PageFolder(view, name, std::move(pages), std::nullopt, {});
  std::string freshName = support::temporaryName(name, support::nextTemporarySerial());
  auto fresh = view.openSubdirectory(freshName);
  if (!fresh.ok()) return fresh.error();
  return PageFolder(view, name, std::move(pages), std::move(fresh).value(), std::move(freshName));
}

Status PageFolder::write(const std::string& name, std::string_view content) const {
  return fresh_ ? writeNewPage(*fresh_, name, content) : replacePage(pages_, name, content);
}

support::Result<std::int64_t> PageFolder::writeStamped(const std::string& name,
                                                       std::string_view content) const {
  std::int64_t writtenAt = 0;
  if (fresh_) {
    if (Status written = writeNewPage(*fresh_, name, content, &writtenAt); !written.ok()) {
      return written.error();
    }
    return writtenAt;
  }
  if (Status written = replacePage(pages_, name, content); !written.ok()) return written.error();
  const std::optional<std::int64_t> time = pages_.modifiedAt(name);
  if (!time) return Error::fromErrno(errno, "stat", pages_.pathOf(name));
  return *time;
}

std::optional<std::int64_t> PageFolder::modifiedAt(const std::string& name) const {
  return (fresh_ ? *fresh_ : pages_).modifiedAt(name);
}

Status PageFolder::remove(const std::string& name) const {
  const support::Directory& folder = fresh_ ? *fresh_ : pages_;
  if (unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return Error::fromErrno(errno, "unlink", folder.pathOf(name));
  }
  return {};
}

Status PageFolder::place() {
  if (!fresh_) return {};
  // An empty directory is replaced in one step: a reader sees it empty or
  // with every page.
  if (renameat(view_->fd(), freshName_.c_str(), view_->fd(), name_.c_str()) != 0) {
    return Error::fromErrno(errno, "rename",
                            view_->pathOf(freshName_) + " to " + view_->pathOf(name_));
  }
  pages_ = std::move(*fresh_);
  fresh_.reset();
  return {};
}

void removeLeftoverPageFolders(const std::string& view) {
  auto entries = support::listDirectory(view);
  if (!entries.ok()) return;
  for (const support::DirectoryEntry& entry : entries.value()) {
    if (!entry.isDirectory || !support::isTemporaryName(entry.name)) continue;
    const std::string folder = support::joinPath(view, entry.name);
    auto pages = support::listDirectory(folder);
    if (!pages.ok()) continue;
    for (const support::DirectoryEntry& page : pages.value()) {
      (void)support::removePath(support::joinPath(folder, page.name));
    }
    (void)support::removeEmptyDirectory(folder);
  }
}

}  // namespace mirror
