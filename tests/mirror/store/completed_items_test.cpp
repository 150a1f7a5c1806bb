#include "mirror/store/completed_items.hpp"

#include <gtest/gtest.h>

#include <set>

#include "mirror/store/layout.hpp"
#include "temp_dir.hpp"

namespace mirror {
namespace {

using test_support::readText;
using test_support::writeText;

std::set<std::int64_t> numbersOf(const CompletedItems& completed) {
  std::set<std::int64_t> numbers;
  for (const auto& [iid, item] : completed) numbers.insert(iid);
  return numbers;
}

// What a writer opened on the record finds there; the writer is dropped.
CompletedItems reopened(const std::string& directory, Form form) {
  CompletedItems completed;
  EXPECT_TRUE(CompletedItemsWriter::open(directory, form, completed).ok());
  return completed;
}

TEST(CompletedItems, WhatIsFlushedIsReadBackByTheNextWriter) {
  test_support::TempDir dir;
  CompletedItems completed;
  auto writer = CompletedItemsWriter::open(dir.path(), Form::Trimmed, completed);
  ASSERT_TRUE(writer.ok()) << writer.error().message();
  EXPECT_TRUE(completed.empty());
  ASSERT_TRUE(writer.value().add({7, 100, 400}).ok());
  ASSERT_TRUE(writer.value().add({3, 90, 500}).ok());
  ASSERT_TRUE(writer.value().flush().ok());
  EXPECT_EQ(readText(completedItemsPath(dir.path())), "trimmed\n7 100 400\n3 90 500\n");

  const CompletedItems again = reopened(dir.path(), Form::Trimmed);
  ASSERT_EQ(numbersOf(again), (std::set<std::int64_t>{3, 7}));
  EXPECT_EQ(again.at(7).updatedAt, 100);
  EXPECT_EQ(again.at(7).fetchedAt, 400);
}

// A kill mid-append leaves a torn last line: it is not read, and what is
// appended after it does not join it into a line naming another item.
TEST(CompletedItems, ATornLastLineIsCutOffBeforeAppending) {
  test_support::TempDir dir;
  writeText(completedItemsPath(dir.path()), "trimmed\n1 10 200\n5");
  CompletedItems completed;
  auto writer = CompletedItemsWriter::open(dir.path(), Form::Trimmed, completed);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(numbersOf(completed), (std::set<std::int64_t>{1}));
  ASSERT_TRUE(writer.value().add({3, 10, 300}).ok());
  ASSERT_TRUE(writer.value().flush().ok());
  EXPECT_EQ(numbersOf(reopened(dir.path(), Form::Trimmed)), (std::set<std::int64_t>{1, 3}));
}

// Files in the other form are all fetched again, and a record whose first
// line is torn says nothing: either starts empty.
TEST(CompletedItems, ARecordOfAnotherFormOrWithoutItsFirstLineStartsAgain) {
  const struct {
    std::string text;
    Form form;
  } cases[] = {{"whole\n1 10 200\n", Form::Trimmed},
               {"trimmed\n1 10 200\n", Form::Whole},
               {"trimm", Form::Trimmed},
               {"", Form::Trimmed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test_support::TempDir dir;
    writeText(completedItemsPath(dir.path()), c.text);
    EXPECT_TRUE(reopened(dir.path(), c.form).empty());
    EXPECT_EQ(readText(completedItemsPath(dir.path())),
              c.form == Form::Whole ? "whole\n" : "trimmed\n");
  }
}

// The writer holds one batch at most, whatever the number of items: the
// batch's last item writes it.
TEST(CompletedItems, AFullBatchIsWrittenWithoutBeingAsked) {
  test_support::TempDir dir;
  CompletedItems completed;
  auto writer = CompletedItemsWriter::open(dir.path(), Form::Whole, completed);
  ASSERT_TRUE(writer.ok());
  for (std::int64_t iid = 1; iid < static_cast<std::int64_t>(CompletedItemsWriter::kBatch); ++iid) {
    ASSERT_TRUE(writer.value().add({iid, 1, 1000}).ok());
  }
  EXPECT_TRUE(reopened(dir.path(), Form::Whole).empty());
  ASSERT_TRUE(writer.value().add({1000, 1, 1000}).ok());
  EXPECT_EQ(reopened(dir.path(), Form::Whole).size(), CompletedItemsWriter::kBatch);
}

TEST(CompletedItems, AFileStaysCompleteWhileItsItemIsUnchangedSinceWellBeforeTheFetch) {
  constexpr std::int64_t kMargin = 120;
  const struct {
    const char* what;
    std::int64_t updatedNow;
    bool complete;
  } cases[] = {{"unchanged", 1000, true},
               {"updated since", 1500, false},
               {"updated back, as after a restore", 900, false}};
  const CompletedItem fetched{.iid = 1, .updatedAt = 1000, .fetchedAt = 1000 + kMargin};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isStillComplete(fetched, c.updatedNow, kMargin), c.complete);
  }
  // A comment made within the margin of the update may not move updated_at.
  EXPECT_FALSE(isStillComplete({1, 1000, 1000 + kMargin - 1}, 1000, kMargin));
}

TEST(CompletedItems, RemovingAMissingRecordIsNoFailure) {
  test_support::TempDir dir;
  EXPECT_TRUE(removeCompletedItems(dir.path()).ok());
  writeText(completedItemsPath(dir.path()), "trimmed\n");
  EXPECT_TRUE(removeCompletedItems(dir.path()).ok());
  EXPECT_FALSE(test_support::exists(completedItemsPath(dir.path())));
}

}  // namespace
}  // namespace mirror
