#pragma once
// What the view's full-text index keeps of the items it holds: items.json,
// the index's head (its format's version, its number of shards and of item
// groups), and the groups, "items-<group>.json", each the items whose
// number falls in it with the times of the files they were made from and
// the shards their terms are in. Cut into groups so that an update that
// changed a few items writes a few small files, not a record of every
// item.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/json/record.hpp"

namespace mirror {

// An item as the index knows it: an empty stamp while its postings are
// being changed.
struct SearchItemEntry {
  std::int64_t kind = 0;
  std::int64_t iid = 0;
  std::string stamp;
  std::vector<std::int64_t> shards;

  friend bool operator==(const SearchItemEntry&, const SearchItemEntry&) = default;
};

constexpr auto jsonFields(support::json::Type<SearchItemEntry>) {
  using support::json::field;
  return std::tuple{field("k", &SearchItemEntry::kind), field("i", &SearchItemEntry::iid),
                    field("stamp", &SearchItemEntry::stamp),
                    field("shards", &SearchItemEntry::shards)};
}

// A shard count of 0 is an index to make anew.
struct SearchManifest {
  std::int64_t shards = 0;
  std::int64_t groups = 0;
  std::vector<SearchItemEntry> items;
};

using SearchItemKey = std::pair<std::int64_t, std::int64_t>;  // kind's number, iid

// The manifest in `directory`; an index to make anew where its head or a
// group is missing or does not read.
SearchManifest loadSearchManifest(const std::string& directory);

// The number of groups for an index made anew of `items` items.
std::int64_t searchGroupsFor(std::size_t items);

// The group that holds item `key` among `groups`.
std::int64_t searchGroupOf(const SearchItemKey& key, std::int64_t groups);

struct SearchManifestSize {
  std::int64_t shards = 0;
  std::int64_t groups = 0;
};
// The items of a group, made as it is written, so that a first index of a
// large mirror never holds the record of every item at once.
using SearchGroupItems =
    std::function<support::Result<std::vector<SearchItemEntry>>(std::int64_t group)>;

// Writes each group of `writing` with the items `itemsOf` gives, then,
// where `anew`, the head, so that a kill before the head leaves an index
// to make anew. Fails with `itemsOf`'s error or a write's.
support::Status saveSearchGroups(const std::string& directory, const SearchManifestSize& size,
                                 const std::set<std::int64_t>& writing,
                                 const SearchGroupItems& itemsOf, bool anew);

// Writes the groups of `manifest` that hold an item of `changed`, or every
// group and then the head where `anew`.
support::Status saveSearchManifest(const std::string& directory, const SearchManifest& manifest,
                                   const std::set<SearchItemKey>& changed, bool anew);

// Removes the head, then every group, for an index made anew.
support::Status removeSearchManifest(const std::string& directory);

inline constexpr const char* kSearchManifestFile = "items.json";

}  // namespace mirror
