#include "mirror/view/search_manifest.hpp"

#include <algorithm>
#include <map>

#include "support/directory.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"
#include "support/paths.hpp"

namespace mirror {

struct SearchManifestHead {
  std::int64_t version = 0;
  std::int64_t shards = 0;
  std::int64_t groups = 0;
};

constexpr auto jsonFields(support::json::Type<SearchManifestHead>) {
  using support::json::field;
  return std::tuple{field("version", &SearchManifestHead::version),
                    field("shards", &SearchManifestHead::shards),
                    field("groups", &SearchManifestHead::groups)};
}

struct SearchManifestGroup {
  std::vector<SearchItemEntry> items;
};

constexpr auto jsonFields(support::json::Type<SearchManifestGroup>) {
  using support::json::field;
  return std::tuple{field("items", &SearchManifestGroup::items)};
}

namespace {

using support::Status;

// 3: each term's postings in rank order, the head naming where each part
// begins.
constexpr std::int64_t kManifestVersion = 3;
// About as many items a group, so that a group is some tens of kilobytes.
constexpr std::size_t kItemsPerGroup = 128;
constexpr std::int64_t kMostGroups = 4096;

std::string groupFile(std::int64_t group) {
  std::string hex = "000";
  static constexpr const char* kDigits = "0123456789abcdef";
  for (std::size_t i = 0; i < 3; ++i) hex[2 - i] = kDigits[(group >> (4 * i)) & 15];
  return "items-" + hex + ".json";
}

bool isGroupFile(const std::string& name) {
  return name.size() == groupFile(0).size() && name.starts_with("items-") &&
         name.ends_with(".json");
}

// Consecutive numbers in consecutive groups, a kind's half a turn from the
// other's, so that a mirror of issues alone fills every group.
std::int64_t groupOf(const SearchItemKey& key, std::int64_t groups) {
  return (key.second + key.first * (groups / 2)) & (groups - 1);
}

template <typename Record>
bool readRecord(const std::string& path, Record& record) {
  auto text = support::readFile(path);
  if (!text.ok()) return false;
  typename support::json::TargetFor_t<Record> target;
  target.bind(record);
  return support::json::readJson(text.value(), target).ok();
}

// One item a line, each on one line: a first index of a large mirror
// names tens of shards an item.
std::string encodeGroup(const std::vector<const SearchItemEntry*>& items) {
  std::string text = "{\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SearchItemEntry& item = *items[i];
    text.append(i == 0 ? "\n" : ",\n").append("{\"k\":").append(std::to_string(item.kind));
    text.append(",\"i\":").append(std::to_string(item.iid)).append(",\"stamp\":");
    support::appendJsonString(text, item.stamp);
    text.append(",\"shards\":[");
    for (std::size_t s = 0; s < item.shards.size(); ++s) {
      if (s > 0) text.push_back(',');
      text.append(std::to_string(item.shards[s]));
    }
    text.append("]}");
  }
  return text.append("\n]}\n");
}

}  // namespace

SearchManifest loadSearchManifest(const std::string& directory) {
  SearchManifestHead head;
  if (!readRecord(support::joinPath(directory, kSearchManifestFile), head)) return {};
  if (head.version != kManifestVersion || head.groups <= 0 || head.groups > kMostGroups ||
      (head.groups & (head.groups - 1)) != 0) {
    return {};
  }
  SearchManifest manifest{.shards = head.shards, .groups = head.groups, .items = {}};
  for (std::int64_t group = 0; group < head.groups; ++group) {
    SearchManifestGroup items;
    if (!readRecord(support::joinPath(directory, groupFile(group)), items)) return {};
    std::move(items.items.begin(), items.items.end(), std::back_inserter(manifest.items));
  }
  return manifest;
}

std::int64_t searchGroupsFor(std::size_t items) {
  std::int64_t groups = 1;
  while (groups < kMostGroups && items / static_cast<std::size_t>(groups) > kItemsPerGroup) {
    groups *= 2;
  }
  return groups;
}

std::int64_t searchGroupOf(const SearchItemKey& key, std::int64_t groups) {
  return groupOf(key, groups);
}

Status saveSearchGroups(const std::string& directory, const SearchManifestSize& size,
                        const std::set<std::int64_t>& writing, const SearchGroupItems& itemsOf,
                        bool anew) {
  for (const std::int64_t group : writing) {
    auto items = itemsOf(group);
    if (!items.ok()) return items.error();
    std::vector<const SearchItemEntry*> sorted;
    for (const SearchItemEntry& item : items.value()) sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(), [](const SearchItemEntry* a, const SearchItemEntry* b) {
      return std::tie(a->kind, a->iid) < std::tie(b->kind, b->iid);
    });
    if (Status written = support::writeFileAtomically(
            support::joinPath(directory, groupFile(group)), encodeGroup(sorted));
        !written.ok()) {
      return written;
    }
  }
  if (!anew) return {};
  return support::writeFileAtomically(support::joinPath(directory, kSearchManifestFile),
                                      "{\"version\":" + std::to_string(kManifestVersion) +
                                          ",\"shards\":" + std::to_string(size.shards) +
                                          ",\"groups\":" + std::to_string(size.groups) + "}\n");
}

Status saveSearchManifest(const std::string& directory, const SearchManifest& manifest,
                          const std::set<SearchItemKey>& changed, bool anew) {
  std::set<std::int64_t> writing;
  if (anew) {
    for (std::int64_t group = 0; group < manifest.groups; ++group) writing.insert(group);
  } else {
    for (const SearchItemKey& key : changed) writing.insert(groupOf(key, manifest.groups));
  }
  std::map<std::int64_t, std::vector<SearchItemEntry>> groups;
  for (const SearchItemEntry& item : manifest.items) {
    const std::int64_t group = groupOf({item.kind, item.iid}, manifest.groups);
    if (writing.contains(group)) groups[group].push_back(item);
  }
  return saveSearchGroups(
      directory, {.shards = manifest.shards, .groups = manifest.groups}, writing,
      [&](std::int64_t group) -> support::Result<std::vector<SearchItemEntry>> {
        return std::move(groups[group]);
      },
      anew);
}

Status removeSearchManifest(const std::string& directory) {
  const std::string head = support::joinPath(directory, kSearchManifestFile);
  if (support::pathExists(head)) {
    if (Status removed = support::removePath(head); !removed.ok()) return removed;
  }
  auto entries = support::listDirectory(directory);
  if (!entries.ok()) return {};
  for (const support::DirectoryEntry& entry : entries.value()) {
    if (!isGroupFile(entry.name)) continue;
    if (Status removed = support::removePath(support::joinPath(directory, entry.name));
        !removed.ok()) {
      return removed;
    }
  }
  return {};
}

}  // namespace mirror
