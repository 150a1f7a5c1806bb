#include "mirror/store/catalogue.hpp"

#include <algorithm>
#include <utility>

#include "mirror/store/layout.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Status;

// The companion's file of `iid` in `root` into `member` of `item`, by the
// companion's reader.
template <auto Member, auto Reader>
Status readInto(const std::string& root, std::int64_t iid, StoredItem& item) {
  auto content = Reader(root, iid);
  if (!content.ok()) return content.error();
  item.*Member = std::move(content).value();
  return {};
}

// The item file, at the path found for it: a merge request's record is
// read beside the members it shares with an issue, an issue's settings.
template <bool IsMergeRequest>
Status readItemFile(const std::string& /*root*/, std::int64_t /*iid*/, StoredItem& item) {
  auto record = readItemRecord(item.path, IsMergeRequest);
  if (!record.ok()) return record.error();
  item.record = std::move(record.value().shared);
  item.settings = std::move(record.value().settings);
  item.mergeRequest = std::move(record.value().mergeRequest);
  return {};
}

constexpr CatalogueEntry kIssueEntry{kItemEntryName, true, readItemFile<false>};
constexpr CatalogueEntry kMergeRequestEntry{kItemEntryName, true, readItemFile<true>};
constexpr CatalogueEntry kCommentsEntry{kCommentsName, false,
                                        readInto<&StoredItem::comments, readComments>};
constexpr CatalogueEntry kEventsEntry{kEventsName, false,
                                      readInto<&StoredItem::events, readEvents>};
constexpr CatalogueEntry kLinksEntry{kLinksName, false, readInto<&StoredItem::links, readLinks>};
constexpr CatalogueEntry kAttachmentsEntry{kAttachmentsName, false,
                                           readInto<&StoredItem::attachments, readAttachments>};
constexpr CatalogueEntry kApprovalsEntry{kApprovalsName, false,
                                         readInto<&StoredItem::approvals, readApprovals>};

}  // namespace

const Catalogue& Catalogue::of(const Kind& kind) {
  static const Catalogue issues(
      kIssueKind, {kIssueEntry, kCommentsEntry, kEventsEntry, kAttachmentsEntry, kLinksEntry});
  static const Catalogue mergeRequests(
      kMergeRequestKind,
      {kMergeRequestEntry, kCommentsEntry, kEventsEntry, kAttachmentsEntry, kApprovalsEntry});
  return &kind == &kMergeRequestKind ? mergeRequests : issues;
}

const CatalogueEntry* Catalogue::find(std::string_view name) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const CatalogueEntry& entry) { return entry.name == name; });
  return found == entries_.end() ? nullptr : &*found;
}

std::string Catalogue::fileOf(std::string_view name, std::int64_t iid,
                              std::size_t directory) const {
  const CatalogueEntry* entry = find(name);
  if (entry != nullptr && entry->inStateDirectory)
    return fileUnderDest(kind_, itemFile(kind_, directory, iid));
  return fileUnderDest(kind_, std::string(name).append("/").append(issueFileName(iid)));
}

support::Result<std::optional<StoredItem>> Catalogue::readItem(const std::string& dest,
                                                               std::int64_t iid) const {
  const std::optional<std::string> path = itemFilePath(dest, kind_, iid);
  if (!path) return std::optional<StoredItem>();
  auto item = readItemAt(dest, iid, *path);
  if (!item.ok()) return item.error();
  return std::optional<StoredItem>(std::move(item).value());
}

support::Result<StoredItem> Catalogue::readItemAt(const std::string& dest, std::int64_t iid,
                                                  const std::string& path) const {
  StoredItem item{.iid = iid, .path = path};
  const std::string root = kindRoot(dest, kind_);
  for (const CatalogueEntry& entry : entries_) {
    if (Status read = entry.read(root, iid, item); !read.ok()) return read.error();
  }
  return item;
}

namespace {

// The root the store's places are asked for, so that they come relative.
const std::string kHere = ".";

std::vector<KeptPlace> placesToKeep() {
  std::vector<KeptPlace> places;
  for (const Kind* kind : {&kIssueKind, &kMergeRequestKind}) {
    const std::vector<std::string> states = kindDirectories(kHere, *kind);
    for (std::size_t d = 0; d < states.size(); ++d) {
      places.push_back({states[d], KeptRole::ItemFiles, kind, kind->directories[d].name});
    }
    for (const CatalogueEntry& entry : Catalogue::of(*kind).entries()) {
      if (entry.inStateDirectory) continue;
      places.push_back(
          {companionDirectory(kindRoot(kHere, *kind), entry.name), KeptRole::CompanionFiles, kind});
    }
    places.push_back({itemIndexPath(kHere, *kind), KeptRole::Index, kind});
    places.push_back({summaryIndexPath(kindRoot(kHere, *kind)), KeptRole::Index, kind});
    places.push_back({deletedPath(kindRoot(kHere, *kind)), KeptRole::DeletedRecord, kind});
  }
  places.push_back({labelsPath(kHere), KeptRole::Index});
  places.push_back({milestonesPath(kHere), KeptRole::Index});
  return places;
}

}  // namespace

const std::vector<KeptPlace>& keptPlaces() {
  static const std::vector<KeptPlace> places = placesToKeep();
  return places;
}

bool isKeptDirectory(const KeptPlace& place) {
  return place.role == KeptRole::ItemFiles || place.role == KeptRole::CompanionFiles;
}

bool isKeptFileName(const KeptPlace& place, std::string_view name) {
  return name.ends_with(".json") && support::joinPath(place.path, name) != windowPath(place.path);
}

std::string fileUnderDest(const Kind& kind, std::string_view file) {
  if (kind.root.empty()) return std::string(file);
  return std::string(kind.root).append("/").append(file);
}

}  // namespace mirror
