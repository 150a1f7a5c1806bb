#pragma once
// The catalogue of the files an item of a kind may have: its file in the
// directory of its state and each companion's file beside it, each entry
// with where its file lives and its one reader. A stage that needs an
// item's files takes them from here, so that a new companion is one entry
// and its own file, not a list in every stage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/discussion.hpp"
#include "gitlab/issue.hpp"
#include "gitlab/merge_request.hpp"
#include "mirror/store/approvals_record.hpp"
#include "mirror/store/attachment_record.hpp"
#include "mirror/store/event_records.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/link_record.hpp"
#include "mirror/store/reader.hpp"
#include "support/error.hpp"

namespace mirror {

// An item whole, as the mirror holds it: its record and each of its
// companions' contents, none where it has no such file.
struct StoredItem {
  std::int64_t iid = 0;
  std::string path;  // its item file, in the directory it was found in
  gitlab::Issue record;
  IssueSettings settings;                            // an issue's
  std::optional<gitlab::MergeRequest> mergeRequest;  // a merge request's own
  std::optional<std::vector<gitlab::Discussion>> comments;
  std::optional<IssueEvents> events;
  std::optional<std::vector<LinkRecord>> links;
  std::optional<std::vector<AttachmentRecord>> attachments;
  std::optional<ApprovalsRecord> approvals;
};

struct CatalogueEntry {
  // The item file's "item", else the companion's directory (layout.hpp).
  std::string_view name;
  // The item file lives in the directory of the item's state; a
  // companion's in its own directory under the kind's root.
  bool inStateDirectory = false;
  // Reads the entry's file of item `iid` of the kind whose files are in
  // `root` into `item`, leaving its member none where there is no file;
  // the item file's, from `item.path`.
  support::Status (*read)(const std::string& root, std::int64_t iid, StoredItem& item);
};

inline constexpr std::string_view kItemEntryName = "item";

class Catalogue {
 public:
  // The catalogue of `kind`'s items.
  static const Catalogue& of(const Kind& kind);

  const Kind& kind() const { return kind_; }
  // The item file first, then the companions' in the order the restore and
  // the view have always read them, which decides whose fault is told
  // where more than one file does not read.
  std::span<const CatalogueEntry> entries() const { return entries_; }
  // The entry called `name`; none where the kind's items have no such file.
  const CatalogueEntry* find(std::string_view name) const;

  // Where the file of the entry called `name` of item `iid` lives, under
  // the destination (in the kind's directory `directory` for the item
  // file): "open/5.json", "comments/5.json",
  // "merge_requests/approvals/3.json".
  std::string fileOf(std::string_view name, std::int64_t iid, std::size_t directory = 0) const;

  // Item `iid` of `dest` whole: its file, found in the kind's directories
  // in their order, and each companion's file that exists. None where it
  // has no item file; a file that does not read fails with "reading %s:
  // %w".
  support::Result<std::optional<StoredItem>> readItem(const std::string& dest,
                                                      std::int64_t iid) const;
  // As above, the item file at `path`.
  support::Result<StoredItem> readItemAt(const std::string& dest, std::int64_t iid,
                                         const std::string& path) const;

  Catalogue(const Kind& kind, std::vector<CatalogueEntry> entries)
      : kind_(kind), entries_(std::move(entries)) {}

 private:
  const Kind& kind_;
  std::vector<CatalogueEntry> entries_;
};

// A place of the mirror whose files a backup of it keeps: each kind's
// item files and companions' files, its indexes and its record of deleted
// items, and the project's labels and milestones. Not kept: what is made
// from the rest (the view), the uploads (each kept once and never
// rewritten; their records are kept), the windows and the sync state
// (they change on every run), and a run's locks and scratch.
enum class KeptRole {
  ItemFiles,       // a state's directory of a kind's item files
  CompanionFiles,  // a companion's directory
  Index,           // a single file made by a run: an index, the labels
  DeletedRecord,   // a kind's record of the items the server no longer lists
};

struct KeptPlace {
  std::string path;  // relative to the destination: "open", "index.json"
  KeptRole role = KeptRole::Index;
  const Kind* kind = nullptr;  // whose files, none for the labels and milestones
  std::string_view state;      // the name of an ItemFiles directory's state
};

// Every kept place, issues' first, then merge requests', then the
// project's; each companion as the catalogue of its kind names it.
const std::vector<KeptPlace>& keptPlaces();
// Whether `place` is a directory of kept files, not a single file.
bool isKeptDirectory(const KeptPlace& place);
// Whether the entry `name` of the kept directory `place` is a kept file:
// a ".json" file, but a window.
bool isKeptFileName(const KeptPlace& place, std::string_view name);

// `file` of a kind (as the summary index names it, "open/5.json"), under
// the destination: "merge_requests/open/5.json".
std::string fileUnderDest(const Kind& kind, std::string_view file);

}  // namespace mirror
