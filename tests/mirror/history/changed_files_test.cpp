// Which files the history keeps, and what changed among them since the last
// commit: the lines a commit's message names its items by.

#include "mirror/history/changed_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "mirror/store/deleted_items.hpp"
#include "temp_dir.hpp"

namespace {

using mirror::history::BlobReader;
using mirror::history::ChangedFile;
using mirror::history::FileTable;
using test_support::TempDir;
using test_support::writeText;

// The history's blobs, as the table names them.
BlobReader blobsOf(const std::map<std::string, std::string>& committed) {
  std::map<std::string, std::string> blobs;
  for (const auto& [path, content] : committed) blobs[mirror::history::blobId(content)] = content;
  return
      [blobs](const std::string& blob) -> support::Result<std::string> { return blobs.at(blob); };
}

// A record of deleted items naming `numbers`.
std::string recordOf(const std::vector<std::int64_t>& numbers) {
  mirror::DeletedItems items;
  for (const std::int64_t iid : numbers) {
    items.push_back({iid, "closed/" + std::to_string(iid) + ".json", support::Timestamp{}});
  }
  return mirror::encodeDeleted(items);
}

void write(const TempDir& dest, const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(dest / path).parent_path());
  writeText(dest / path, content);
}

TEST(KeptFiles, AreTheItemsCompanionsAndIndexesAndNothingMadeFromThemOrChangedByEveryRun) {
  TempDir dest;
  const std::vector<std::string> kept = {".issues-index.json",
                                         "closed/2.json",
                                         "comments/1.json",
                                         "deleted.json",
                                         "events/1.json",
                                         "index.json",
                                         "labels.json",
                                         "links/1.json",
                                         "attachments/1.json",
                                         "merge_requests/.index.json",
                                         "merge_requests/approvals/3.json",
                                         "merge_requests/deleted.json",
                                         "merge_requests/index.json",
                                         "merge_requests/merged/3.json",
                                         "milestones.json",
                                         "open/1.json",
                                         "open/by-hand.json"};
  const std::vector<std::string> left = {
      ".sync-state.json", "comments/.window.json", "merge_requests/comments/.window.json",
      "html/index.html", "html/issues/1.html", "uploads/abcd/notes.json", ".history/config.json",
      "open/notes.txt", "open/.1.json.tmp-12-3", "projects.json", "restore/1.json",
      // Companions the catalogue does not give the kind.
      "approvals/1.json", "merge_requests/links/3.json"};
  for (const std::string& path : kept) write(dest, path, "{}");
  for (const std::string& path : left) write(dest, path, "{}");
  std::filesystem::create_directories(dest / "closed/7.json");  // not a file

  const auto listed = mirror::history::listKeptFiles(dest.path());
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  std::vector<std::string> paths;
  for (const auto& file : listed.value()) paths.push_back(file.path);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
}

TEST(BlobId, IsGitsIdOfTheContent) {
  EXPECT_EQ(mirror::history::blobId("hello\n"), "ce013625030ba8dba906f756967f9e9ca394464a");
  EXPECT_EQ(mirror::history::blobId(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

// The last commit's files, as the table holds them, against the disk's.
TEST(ChangedFiles, AreFoundByContentAndNameTheirItemsOncePerItem) {
  TempDir dest;
  const std::map<std::string, std::string> committed = {
      {"open/1.json", "one"},  {"open/7.json", "seven"},  {"comments/4.json", "[]"},
      {"open/4.json", "four"}, {"closed/9.json", "nine"}, {"index.json", "[1]"},
      {"open/10.json", "ten"}, {"comments/10.json", "[]"}};
  FileTable table;
  for (const auto& [path, content] : committed) {
    table[path] = {mirror::history::blobId(content), {}};
    write(dest, path, content);
  }
  // 1 rewritten with the same text; 7 closed; 4's comments changed; 9 gone;
  // 10 changed with its comments; 11 new with its comments (named before
  // its own file); merge request 3 new; the index changed.
  write(dest, "open/1.json", "one");
  std::filesystem::remove(dest / "open/7.json");
  write(dest, "closed/7.json", "seven, closed");
  write(dest, "comments/4.json", "[1]");
  std::filesystem::remove(dest / "closed/9.json");
  write(dest, "open/10.json", "ten!");
  write(dest, "comments/10.json", "[2]");
  write(dest, "open/11.json", "eleven");
  write(dest, "comments/11.json", "[3]");
  write(dest, "merge_requests/open/3.json", "three");
  write(dest, "index.json", "[1, 3]");

  auto changed = mirror::history::compareWithHistory(dest.path(), table, blobsOf(committed));
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  std::vector<std::string> files;
  for (const ChangedFile& file : changed.value().files) {
    const char* kinds[] = {"added", "modified", "removed", "moved"};
    files.push_back(std::string(kinds[static_cast<int>(file.change)]) + " " + file.path +
                    (file.oldPath.empty() ? "" : " from " + file.oldPath));
  }
  EXPECT_EQ(files,
            (std::vector<std::string>{"moved closed/7.json from open/7.json",
                                      "removed closed/9.json", "modified comments/10.json",
                                      "added comments/11.json", "modified comments/4.json",
                                      "modified index.json", "added merge_requests/open/3.json",
                                      "modified open/10.json", "added open/11.json"}));
  EXPECT_EQ(
      changed.value().itemLines,
      (std::vector<std::string>{"issue 4: updated", "issue 7: moved to closed", "issue 9: removed",
                                "issue 10: updated", "issue 11: new", "merge request 3: new"}));
  // 1 was read and found the same: its stamp is known now, and it is not
  // read again while its file stays.
  EXPECT_TRUE(changed.value().stampsLearned);
  EXPECT_GE(table.at("open/1.json").stamp.size, 0);
  write(dest, "open/4.json", "changed, its stamp unknown");
  table.at("open/4.json").stamp = {};
  auto again = mirror::history::compareWithHistory(dest.path(), table, blobsOf(committed));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(std::count_if(again.value().files.begin(), again.value().files.end(),
                          [](const ChangedFile& file) { return file.path == "open/4.json"; }),
            1);
}

// A kind's record of deleted items against the last commit's: each number
// that entered it is an item no longer on the server, each that left it
// one listed again, whatever else changed in the item's files.
TEST(ChangedFiles, NameTheItemsThatEnteredOrLeftAKindsRecordOfDeletedItems) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> before;  // none: no record in the last commit
    std::vector<std::int64_t> after;   // none: no record on the disk
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"entered and left",
       {3, 5},
       {5, 8},
       {"issue 3: listed again", "issue 8: no longer on the server"}},
      {"the first entry", {}, {4}, {"issue 3: updated", "issue 4: no longer on the server"}},
      {"the last entry left",
       {4, 6},
       {},
       {"issue 3: updated", "issue 4: listed again", "issue 6: listed again"}},
  };
  for (const Case& c : cases) {
    TempDir dest;
    std::map<std::string, std::string> committed = {{"closed/3.json", "three"}};
    if (!c.before.empty()) committed["deleted.json"] = recordOf(c.before);
    FileTable table;
    for (const auto& [path, content] : committed) {
      table[path] = {mirror::history::blobId(content), {}};
      write(dest, path, content);
    }
    if (!c.after.empty()) write(dest, "deleted.json", recordOf(c.after));
    if (c.after.empty()) std::filesystem::remove(dest / "deleted.json");
    // Listed again with its own file changed: its line is the return.
    write(dest, "closed/3.json", "three, listed again");

    auto changed = mirror::history::compareWithHistory(dest.path(), table, blobsOf(committed));
    ASSERT_TRUE(changed.ok()) << c.name << ": " << changed.error().message();
    EXPECT_EQ(changed.value().itemLines, c.lines) << c.name;
  }

  // A merge request's record names merge requests.
  TempDir dest;
  write(dest, "merge_requests/deleted.json", recordOf({2}));
  FileTable table;
  auto changed = mirror::history::compareWithHistory(dest.path(), table, blobsOf({}));
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  EXPECT_EQ(changed.value().itemLines,
            (std::vector<std::string>{"merge request 2: no longer on the server"}));
}

}  // namespace
