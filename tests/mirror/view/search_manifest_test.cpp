// The search index's record of its items: cut into groups, read back
// whole, and written only where an update changed an item.

#include "mirror/view/search_manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "temp_dir.hpp"

namespace mirror {
namespace {

std::vector<SearchItemEntry> sorted(std::vector<SearchItemEntry> items) {
  std::sort(items.begin(), items.end(), [](const SearchItemEntry& a, const SearchItemEntry& b) {
    return std::tie(a.kind, a.iid) < std::tie(b.kind, b.iid);
  });
  return items;
}

TEST(SearchManifest, AnUpdateWritesOnlyTheGroupsOfTheItemsItChanged) {
  const test_support::TempDir dir;
  SearchManifest manifest{.shards = 64, .groups = searchGroupsFor(1010), .items = {}};
  ASSERT_GT(manifest.groups, 4);
  for (std::int64_t iid = 1; iid <= 1000; ++iid) {
    manifest.items.push_back({0, iid, "0:" + std::to_string(iid) + ":", {iid % 64, 63}});
  }
  for (std::int64_t iid = 1; iid <= 10; ++iid) manifest.items.push_back({1, iid, "", {}});
  ASSERT_TRUE(saveSearchManifest(dir.path(), manifest, {}, true).ok());
  SearchManifest read = loadSearchManifest(dir.path());
  EXPECT_EQ(read.shards, 64);
  EXPECT_EQ(read.groups, manifest.groups);
  EXPECT_EQ(sorted(read.items), manifest.items);

  // Issue 500 changed and issue 7 gone: their groups, and nothing else.
  const auto before = test_support::inodesIn(dir.path());
  std::erase_if(manifest.items,
                [](const SearchItemEntry& item) { return item.kind == 0 && item.iid == 7; });
  manifest.items[498].stamp = "1:2:3";
  ASSERT_TRUE(saveSearchManifest(dir.path(), manifest, {{0, 500}, {0, 7}}, false).ok());
  const auto after = test_support::inodesIn(dir.path());
  ASSERT_EQ(after.size(), before.size());
  std::size_t changed = 0;
  for (const auto& [name, inode] : after) changed += before.at(name) != inode ? 1U : 0U;
  EXPECT_EQ(changed, 2u);
  EXPECT_EQ(after.at("items.json"), before.at("items.json"));
  EXPECT_EQ(sorted(loadSearchManifest(dir.path()).items), manifest.items);

  // A group gone is an index to make anew; removing it leaves nothing.
  std::filesystem::remove(dir / "items-001.json");
  EXPECT_EQ(loadSearchManifest(dir.path()).shards, 0);
  ASSERT_TRUE(removeSearchManifest(dir.path()).ok());
  EXPECT_TRUE(test_support::readTree(dir.path()).empty());
}

}  // namespace
}  // namespace mirror
