// The catalogue of an item's files, read from a mirror that a real run made
// with every companion on, and the record of what a run changed.

#include "mirror/store/catalogue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "mirror/run/sync_run.hpp"
#include "mirror/store/run_changes.hpp"
#include "mirror_fixture.hpp"

namespace mirror {
namespace {

using test_support::FakeIssue;
using test_support::fixture;
using test_support::kUploadSecret;

// An item whose description links to the upload the fake holds.
FakeIssue fakeItem(std::int64_t iid, const std::string& state, const std::string& updatedAt) {
  FakeIssue fake = test_support::fakeItem(iid, state, updatedAt);
  fake.description = "see /uploads/" + kUploadSecret + "/shot.png";
  return fake;
}

// What the catalogue's entry called `name` read of an item.
using Read = std::function<bool(const StoredItem&)>;
const std::map<std::string_view, Read> kReadOf{
    {"item", [](const StoredItem& item) { return item.record.title == "item 1"; }},
    {"comments", [](const StoredItem& item) { return item.comments && !item.comments->empty(); }},
    {"events", [](const StoredItem& item) { return item.events.has_value(); }},
    {"links", [](const StoredItem& item) { return item.links && !item.links->empty(); }},
    {"attachments",
     [](const StoredItem& item) { return item.attachments && !item.attachments->empty(); }},
    {"approvals", [](const StoredItem& item) { return item.approvals.has_value(); }},
};

struct KindCase {
  const Kind& kind;
  std::vector<std::string_view> entries;  // in order
  std::string root;                       // of its files under the destination
};

class FullyFeatured : public test_support::MirrorTest {
 protected:
  void SetUp() override {
    server_.setIssues({fakeItem(1, "opened", "2024-01-02T00:00:00Z")});
    server_.setMergeRequests({fakeItem(1, "merged", "2024-01-02T00:00:00Z")});
    server_.setIssueListPages(1, "discussions", {fixture("issue-discussions-page.json")});
    server_.setIssueListPages(1, "links", {fixture("issue-links.json")});
    server_.setIssueListPages(1, "resource_label_events",
                              {fixture("issue-label-events-page.json")});
    server_.setMergeRequestListPages(1, "discussions",
                                     {fixture("merge-request-discussions-page.json")});
    server_.setMergeRequestListPages(1, "approvals", {fixture("merge-request-approvals.json")});
    server_.setUpload(kUploadSecret, "shot.png", "png");
    const auto run =
        sync({"-comments", "-events", "-links", "-attachments", "-merge-requests", "-all-fields"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // Every file of item 1 of the kind rooted at `root`: those under it named
  // 1.json, outside the view and the other kind's files.
  std::set<std::string> filesOfItemOne(const std::string& root) const {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dest())) {
      const std::string path = std::filesystem::relative(entry.path(), dest()).string();
      if (entry.path().filename() != "1.json" || path.starts_with("html/")) continue;
      if (path.starts_with("merge_requests/") != !root.empty()) continue;
      files.insert(path);
    }
    return files;
  }
};

TEST_F(FullyFeatured, TheCatalogueNamesEveryFileOfAnItemAndReadsEach) {
  const std::vector<KindCase> cases{
      {kIssueKind, {"item", "comments", "events", "attachments", "links"}, ""},
      {kMergeRequestKind,
       {"item", "comments", "events", "attachments", "approvals"},
       "merge_requests/"}};
  for (const KindCase& kind : cases) {
    SCOPED_TRACE(kind.kind.plural);
    const Catalogue& catalogue = Catalogue::of(kind.kind);
    std::vector<std::string_view> names;
    std::set<std::string> named;
    const std::size_t directory = &kind.kind == &kIssueKind ? 0 : 1;  // open/, merged/
    for (const CatalogueEntry& entry : catalogue.entries()) {
      names.push_back(entry.name);
      named.insert(catalogue.fileOf(entry.name, 1, directory));
    }
    EXPECT_EQ(names, kind.entries);
    EXPECT_EQ(named, filesOfItemOne(kind.root));

    auto item = catalogue.readItem(dest(), 1);
    ASSERT_TRUE(item.ok()) << item.error().message();
    ASSERT_TRUE(item.value().has_value());
    EXPECT_EQ(item.value()->path,
              file(kind.root + (directory == 0 ? "open" : "merged") + "/1.json"));
    EXPECT_EQ(item.value()->mergeRequest.has_value(), &kind.kind == &kMergeRequestKind);
    for (const std::string_view name : kind.entries) {
      EXPECT_TRUE(kReadOf.at(name)(*item.value())) << name;
    }
    auto none = catalogue.readItem(dest(), 2);
    ASSERT_TRUE(none.ok()) << none.error().message();
    EXPECT_FALSE(none.value().has_value());
  }
}

// A companion's file that does not read fails the item's read, naming it.
TEST_F(FullyFeatured, AnItemWithAFileThatDoesNotReadFailsNamingIt) {
  test_support::writeText(file("events/1.json"), "{");
  auto item = Catalogue::of(kIssueKind).readItem(dest(), 1);
  ASSERT_FALSE(item.ok());
  EXPECT_NE(item.error().message().find("reading " + file("events/1.json")), std::string::npos)
      << item.error().message();
}

class Changes : public test_support::MirrorTest {
 protected:
  Config config() const {
    return {.gitLabURL = server_.baseURL(),
            .project = "group/project",
            .token = test_support::kTestToken,
            .dest = dest(),
            .comments = true};
  }
  // The changes as "<change> <file>", "<from> -> <file>" for a move.
  static std::vector<std::string> listed(const RunChanges& changes) {
    std::vector<std::string> files;
    for (const ChangedFile& file : changes.files()) {
      constexpr std::string_view kWords[] = {"new ", "updated ", "moved ", "removed "};
      std::string line(kWords[static_cast<int>(file.change)]);
      if (!file.from.empty()) line.append(file.from).append(" -> ");
      files.push_back(line.append(file.file));
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

// A first run makes three issues, the next updates one and closes another;
// each run's record names exactly its files, and the third issue's are
// left alone.
TEST_F(Changes, ARunRecordsExactlyTheFilesItCreatedUpdatedAndMoved) {
  server_.setIssues({fakeItem(1, "opened", "2024-01-02T00:00:00Z"),
                     fakeItem(2, "opened", "2024-01-02T00:00:00Z"),
                     fakeItem(3, "closed", "2024-01-02T00:00:00Z")});
  RunChanges first;
  ASSERT_TRUE(run(config(), first).ok());
  EXPECT_EQ(listed(first), (std::vector<std::string>{"new closed/3.json", "new comments/1.json",
                                                     "new comments/2.json", "new comments/3.json",
                                                     "new open/1.json", "new open/2.json"}));
  EXPECT_EQ(first.itemLines(),
            (std::vector<std::string>{"issue 1: new", "issue 2: new", "issue 3: new"}));

  server_.setIssues({fakeItem(1, "opened", "2099-01-02T00:00:00Z"),
                     fakeItem(2, "closed", "2099-01-02T00:00:00Z"),
                     fakeItem(3, "closed", "2024-01-02T00:00:00Z")});
  RunChanges second;
  ASSERT_TRUE(run(config(), second).ok());
  EXPECT_EQ(listed(second), (std::vector<std::string>{
                                "moved open/2.json -> closed/2.json", "updated comments/1.json",
                                "updated comments/2.json", "updated open/1.json"}));
  EXPECT_EQ(second.itemLines(),
            (std::vector<std::string>{"issue 1: updated", "issue 2: moved to closed"}));
  EXPECT_TRUE(second.touched("open/2.json"));
  EXPECT_FALSE(second.touched("closed/3.json"));
  EXPECT_FALSE(second.touched("comments/3.json"));
}

// A companion's file whose item is gone is removed, and so recorded; a
// merge request's files are named under merge_requests/.
TEST_F(Changes, ASweptFileIsRecordedRemovedAndAMergeRequestsUnderItsRoot) {
  server_.setIssues({fakeItem(1, "opened", "2024-01-02T00:00:00Z")});
  server_.setMergeRequests({fakeItem(3, "opened", "2024-01-02T00:00:00Z")});
  ASSERT_TRUE(run(config()).ok());
  std::filesystem::remove(file("open/1.json"));
  Config withMergeRequests = config();
  withMergeRequests.mergeRequests = true;
  RunChanges changes;
  ASSERT_TRUE(run(withMergeRequests, changes).ok());
  EXPECT_EQ(listed(changes),
            (std::vector<std::string>{
                "new merge_requests/approvals/3.json", "new merge_requests/comments/3.json",
                "new merge_requests/open/3.json", "removed comments/1.json"}));
  EXPECT_EQ(changes.itemLines(),
            (std::vector<std::string>{"issue 1: removed", "merge request 3: new"}));
}

}  // namespace
}  // namespace mirror
