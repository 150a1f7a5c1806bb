#include "mirror/restore/journal.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace mirror {
namespace {

const RestoreTarget kTarget{"http://127.0.0.1:1", "other/restored", 77};
const std::string kHeader =
    R"({"gitlab_url": "http://127.0.0.1:1","project": "other/restored","project_id": 77})"
    "\n";

RestoreJournal opened(const test_support::TempDir& dir, const std::string& content) {
  test_support::writeText(dir / ".restore-state", kHeader + content);
  auto journal = RestoreJournal::open(dir.path(), kTarget, false);
  EXPECT_TRUE(journal.ok()) << journal.error().message();
  return std::move(journal).value();
}

// How the lines read: what is done, and what a write looks for first.
TEST(RestoreJournal, ReadsDoneBegunReopenedAndTornLines) {
  const RestoreStep issue{.step = "issue", .iid = 1};
  const RestoreStep updated{.step = "updated", .iid = 1};
  const RestoreStep secondReply{.step = "reply", .iid = 1, .number = 0, .note = 2};
  const RestoreStep thirdReply{.step = "reply", .iid = 1, .number = 0, .note = 3};
  struct Case {
    const char* name;
    std::string lines;
    std::vector<RestoreStep> done;
    std::vector<RestoreStep> notDone;
    std::vector<RestoreStep> lookFirst;
    std::vector<RestoreStep> sentFresh;
  };
  const std::vector<Case> cases = {
      {"a step done",
       "{\"step\": \"issue\",\"iid\": 1,\"begun\": true}\n{\"step\": \"issue\",\"iid\": 1}\n",
       {issue},
       {updated},
       {},
       {issue, updated}},
      {"a step begun after it was done is to do again",
       "{\"step\": \"updated\",\"iid\": 1}\n{\"step\": \"updated\",\"iid\": 1,\"begun\": true}\n",
       {},
       {updated},
       {updated},
       {issue}},
      {"a reply begun after the one before it was done",
       "{\"step\": \"reply\",\"iid\": 1,\"note\": 2}\n"
       "{\"step\": \"reply\",\"iid\": 1,\"note\": 3,\"begun\": true}\n",
       {secondReply},
       {thirdReply},
       {thirdReply},
       {secondReply}},
      {"a torn last line: the next write, whichever it is, looks first",
       "{\"step\": \"issue\",\"iid\": 1}\n{\"step\": \"upd",
       {issue},
       {updated},
       {updated, thirdReply},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::TempDir dir;
    const RestoreJournal journal = opened(dir, c.lines);
    for (const RestoreStep& step : c.done) EXPECT_TRUE(journal.done(step)) << step.step;
    for (const RestoreStep& step : c.notDone) EXPECT_FALSE(journal.done(step)) << step.step;
    for (const RestoreStep& step : c.lookFirst) EXPECT_TRUE(journal.lookFirst(step)) << step.step;
    for (const RestoreStep& step : c.sentFresh) EXPECT_FALSE(journal.lookFirst(step)) << step.step;
  }
}

// The first write after a torn line cuts it off and ends the looking;
// reopening a step done makes it to do, in this run and the next.
TEST(RestoreJournal, MendsATornLineAndKeepsAReopenedStep) {
  const test_support::TempDir dir;
  RestoreJournal journal = opened(dir, "{\"step\": \"updated\",\"iid\": 1}\n{\"step\": \"thr");
  const RestoreStep thread{.step = "thread", .iid = 1};
  const RestoreStep updated{.step = "updated", .iid = 1};
  ASSERT_TRUE(journal.reopen(updated).ok());
  EXPECT_TRUE(journal.lookFirst(thread));
  ASSERT_TRUE(journal.begin(thread).ok());
  EXPECT_FALSE(journal.lookFirst({.step = "thread", .iid = 2}));
  EXPECT_FALSE(journal.done(updated));
  EXPECT_EQ(test_support::readText(dir / ".restore-state"),
            kHeader +
                "{\"step\": \"updated\",\"iid\": 1}\n"
                "{\"step\": \"updated\",\"iid\": 1,\"begun\": true}\n"
                "{\"step\": \"thread\",\"iid\": 1,\"begun\": true}\n");
  auto again = RestoreJournal::open(dir.path(), kTarget, true);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_FALSE(again.value().done(updated));
  EXPECT_TRUE(again.value().begun(updated));
  // A step not done is not reopened: nothing is written.
  const std::string before = test_support::readText(dir / ".restore-state");
  ASSERT_TRUE(journal.reopen({.step = "updated", .iid = 2}).ok());
  EXPECT_EQ(test_support::readText(dir / ".restore-state"), before);
}

// Issue 5 and merge request 5 are two items: a step of one is never taken
// for the other's. A line without a kind, as older journals hold, is an
// issue's, and an issue's line is written as it always was.
TEST(RestoreJournal, KeysCarryTheKindAndALineWithoutOneIsAnIssues) {
  test_support::TempDir dir;
  RestoreJournal journal = opened(dir, "{\"step\": \"issue\",\"iid\": 5}\n");
  const RestoreStep issue{.step = "issue", .iid = 5};
  const RestoreStep mergeRequest{.step = "issue", .kind = "merge request", .iid = 5};
  EXPECT_TRUE(journal.done(issue));
  EXPECT_TRUE(journal.done({.step = "issue", .kind = "issue", .iid = 5}));
  EXPECT_FALSE(journal.done(mergeRequest));

  ASSERT_TRUE(journal.record(mergeRequest).ok());
  ASSERT_TRUE(journal.record({.step = "issue", .iid = 7}).ok());
  EXPECT_EQ(journal.issues(), (std::set<std::int64_t>{5, 7}));
  EXPECT_EQ(test_support::readText(dir / ".restore-state"),
            kHeader + "{\"step\": \"issue\",\"iid\": 5}\n" +
                "{\"step\": \"issue\",\"kind\": \"merge request\",\"iid\": 5}\n" +
                "{\"step\": \"issue\",\"iid\": 7}\n");

  auto again = RestoreJournal::open(dir.path(), kTarget, false);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_TRUE(again.value().done(mergeRequest));
  EXPECT_FALSE(again.value().done({.step = "issue", .kind = "merge request", .iid = 7}));
  EXPECT_EQ(again.value().issues(), (std::set<std::int64_t>{5, 7}));
}

}  // namespace
}  // namespace mirror
