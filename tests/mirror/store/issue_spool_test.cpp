#include "mirror/store/issue_spool.hpp"

#include <gtest/gtest.h>

#include "gitlab/issue_json.hpp"
#include "temp_dir.hpp"

namespace mirror {
namespace {

gitlab::Issue issueNumbered(std::int64_t iid, std::string title) {
  gitlab::Issue issue;
  issue.iid = iid;
  issue.title = std::move(title);
  issue.state = "opened";
  return issue;
}

void expectDrainedTexts(IssueSpool& spool, const std::vector<gitlab::Issue>& expected) {
  std::vector<std::string> texts;
  ASSERT_TRUE(spool
                  .drain([&](const IssueSpool::Entry&, std::string_view text) {
                    texts.emplace_back(text);
                    return support::Status();
                  })
                  .ok());
  ASSERT_EQ(texts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(texts[i], gitlab::encodeIssue(expected[i])) << "text " << i;
  }
}

// A discarded page leaves nothing, and the texts of the pages accepted
// afterwards are whole, though they reuse the room the discarded one took.
TEST(IssueSpool, KeepsAcceptedPagesOnlyAndTheirTextsWhole) {
  test_support::TempDir dir;
  support::ScratchSpace issueTexts(dir.path());
  support::ScratchSpace summaryTexts(dir.path());
  IssueSpool spool(issueTexts, summaryTexts);
  for (int iid = 1; iid <= 40; ++iid) spool.take(issueNumbered(iid, std::string(500, 'x')));
  spool.discardPage();
  std::vector<gitlab::Issue> accepted;
  for (int iid = 7; iid >= 5; --iid) accepted.push_back(issueNumbered(iid, "kept"));
  for (gitlab::Issue issue : accepted) spool.take(std::move(issue));
  ASSERT_TRUE(spool.acceptPage().ok());
  spool.take(issueNumbered(99, "discarded"));
  spool.discardPage();

  expectDrainedTexts(spool, accepted);
  EXPECT_EQ(spool.writtenSummaries().open.size(), 3u);
}

// Draining gives each block's room back as it goes: texts spanning several
// blocks, after a discarded page whose room they reuse, still read whole.
TEST(IssueSpool, DrainsTextsWholeAcrossManyBlocks) {
  test_support::TempDir dir;
  support::ScratchSpace issueTexts(dir.path());
  support::ScratchSpace summaryTexts(dir.path());
  IssueSpool spool(issueTexts, summaryTexts);
  std::vector<gitlab::Issue> accepted;
  for (int page = 0; page < 4; ++page) {
    for (int i = 0; i < 10; ++i) {
      const int iid = page * 10 + i + 1;
      gitlab::Issue issue =
          issueNumbered(iid, std::string(300'000 + std::size_t(iid), char('a' + i)));
      if (page != 1) accepted.push_back(issue);
      spool.take(std::move(issue));
    }
    if (page == 1) {
      spool.discardPage();
    } else {
      ASSERT_TRUE(spool.acceptPage().ok());
    }
  }
  expectDrainedTexts(spool, accepted);
}

}  // namespace
}  // namespace mirror
