#include "mirror/store/item_spool.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "gitlab/issue_json.hpp"
#include "support/files.hpp"
#include "temp_dir.hpp"

namespace mirror {
namespace {

namespace fs = std::filesystem;

gitlab::Issue issueNumbered(std::int64_t iid, std::string title) {
  gitlab::Issue issue;
  issue.iid = iid;
  issue.title = std::move(title);
  issue.state = "opened";
  return issue;
}

std::size_t entriesIn(const std::string& directory) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

struct Spooling {
  test_support::TempDir dir;
  support::Directory directory = support::Directory::open(dir.path()).value();
  support::StagedFiles files{directory};
  support::ScratchSpace summaries{dir.path()};
};

// A discarded page leaves nothing, and the files of the pages accepted
// around it are whole once placed, though accepting never waited for them.
TEST(ItemSpool, KeepsAcceptedPagesOnlyAndTheirFilesWhole) {
  Spooling spooling;
  const std::string out = spooling.dir.path() + "/out";
  fs::create_directory(out);
  const support::Directory placed = support::Directory::open(out).value();
  std::vector<gitlab::Issue> accepted;
  {
    ItemSpool spool(kIssueKind, spooling.files, spooling.summaries);
    for (int iid = 1; iid <= 40; ++iid) spool.take(issueNumbered(iid, std::string(500, 'x')));
    spool.discardPage();
    for (int iid = 7; iid >= 5; --iid) accepted.push_back(issueNumbered(iid, "kept"));
    for (gitlab::Issue issue : accepted) spool.take(std::move(issue));
    ASSERT_TRUE(spool.acceptPage().ok());
    for (int iid = 100; iid < 300; ++iid) {
      accepted.push_back(issueNumbered(iid, std::string(std::size_t(iid), 'y')));
      spool.take(gitlab::Issue(accepted.back()));
    }
    ASSERT_TRUE(spool.acceptPage().ok());
    spool.take(issueNumbered(99, "discarded"));
    spool.discardPage();
    ASSERT_TRUE(spool.complete().ok());

    ASSERT_EQ(spool.entries().size(), accepted.size());
    for (const ItemSpool::Entry& entry : spool.entries()) {
      ASSERT_TRUE(
          spool.place(entry, placed, std::to_string(entry.iid), support::StagedFiles::Place::Free)
              .ok());
    }
    EXPECT_EQ(spool.writtenSummaries()[0].size(), accepted.size());
  }
  for (const gitlab::Issue& issue : accepted) {
    EXPECT_EQ(support::readFile(out + "/" + std::to_string(issue.iid)).value(),
              gitlab::encodeIssue(issue))
        << issue.iid;
  }
  // The destination holds the placed directory and the scratch space's
  // unnamed files only: no staged file is left.
  EXPECT_EQ(entriesIn(spooling.dir.path()), 1u);
}

// A spool dropped before its files are placed, as when the fetch or the
// store fails, leaves none of them behind, nor those of a listing it
// restarted.
TEST(ItemSpool, RemovesTheFilesItDidNotPlace) {
  Spooling spooling;
  {
    ItemSpool spool(kIssueKind, spooling.files, spooling.summaries);
    for (int iid = 1; iid <= 50; ++iid) spool.take(issueNumbered(iid, "a"));
    ASSERT_TRUE(spool.acceptPage().ok());
    spool.restart();
    for (int iid = 1; iid <= 50; ++iid) spool.take(issueNumbered(iid, "b"));
    ASSERT_TRUE(spool.acceptPage().ok());
    ASSERT_TRUE(spool.complete().ok());
    EXPECT_EQ(spool.entries().size(), 50u);
    EXPECT_EQ(spool.writtenSummaries()[0].size(), 50u);
  }
  EXPECT_EQ(entriesIn(spooling.dir.path()), 0u);
}

}  // namespace
}  // namespace mirror
