#pragma once
// Where the view writes one kind's pages (html/issues/, ...). A kind with a
// page already has each page replaced alone, whole (StreamedFile). A kind
// whose pages' directory is still empty, as after a first sync, has its
// pages written into a folder made fresh for the run, each by one create,
// write and close, and the folder takes the empty directory's place as a
// whole once every page is in: a kill before that leaves the pages'
// directory empty and a temporary folder beside it, which the next view
// removes (removeLeftoverPageFolders) before it renders every page again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/directory.hpp"
#include "support/error.hpp"

namespace mirror {

class PageFolder {
 public:
  // The folder for the pages' directory `name` of the view's directory
  // `view`, open as `pages`; a fresh one where `empty` says it holds
  // nothing.
  static support::Result<PageFolder> open(const support::Directory& view, const std::string& name,
                                          support::Directory pages, bool empty);

  // Writes page `name`; safe to call from several threads at once.
  support::Status write(const std::string& name, std::string_view content) const;
  // Writes page `name` as `write` does, and says when it was written.
  support::Result<std::int64_t> writeStamped(const std::string& name,
                                             std::string_view content) const;
  // When page `name` was last written; none where it is not there.
  std::optional<std::int64_t> modifiedAt(const std::string& name) const;
  // Removes page `name`, where it is there.
  support::Status remove(const std::string& name) const;
  // Puts the fresh folder, once every page is written, in the pages'
  // directory's place; nothing to do for the other.
  support::Status place();

 private:
  PageFolder(const support::Directory& view, std::string name, support::Directory pages,
             std::optional<support::Directory> fresh, std::string freshName)
      : view_(&view),
        name_(std::move(name)),
        pages_(std::move(pages)),
        fresh_(std::move(fresh)),
        freshName_(std::move(freshName)) {}
  const support::Directory* view_;
  std::string name_;
  support::Directory pages_;
  std::optional<support::Directory> fresh_;  // none where pages replace their old ones
  std::string freshName_;
};

// Removes the fresh folders a killed view left in the view's directory
// `view`, as far as it can.
void removeLeftoverPageFolders(const std::string& view);

}  // namespace mirror
