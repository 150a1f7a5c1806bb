// A -search query read into an FTS5 expression that always parses, and its
// filters; the CJK bigrams that both the index and the query use.

#include "mirror/database/search_query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "mirror/database/cjk_bigrams.hpp"

namespace {

using mirror::database::cjkBigrams;
using mirror::database::parseQuery;
using mirror::database::QueryError;
using mirror::database::SearchQuery;

struct BigramCase {
  std::string text;
  std::string bigrams;
};

TEST(CjkBigrams, EachRunOfCjkLettersBecomesItsOverlappingPairs) {
  const std::vector<BigramCase> cases = {
      {"東京都に住む", "東京 京都 都に に住 住む"},
      {"plain words, café", ""},
      {"Qt東京 and 한국어!", "東京 한국 국어"},
      {"a 東 b", "東"},
      {"カタカナ", "カタ タカ カナ"},
      {"東\xff京", "東 京"},
      {"東", "東"},
  };
  for (const BigramCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cjkBigrams(c.text), c.bigrams);
  }
}

struct MatchCase {
  std::string query;
  std::string match;
};

TEST(SearchQuery, WordsBecomeQuotedStringsThatFts5CannotMisread) {
  const std::vector<MatchCase> cases = {
      {"crash", R"("crash")"},
      {"crash*", R"("crash"*)"},
      {"null  pointer", R"("null" AND "pointer")"},
      {R"("null pointer")", R"("null pointer")"},
      {R"("null pointer"*)", R"("null pointer"*)"},
      {"a OR b NOT c", R"("a" OR "b" NOT "c")"},
      {"(a OR b) c", R"(( "a" OR "b" ) AND "c")"},
      {"title:x NEAR(y) ^z -w", R"("title:x" AND "NEAR" AND ( "y" ) AND "^z" AND "-w")"},
      {"東京", R"(("東京" OR search_extra : "東京"))"},
      {"東京都", R"(("東京都" OR search_extra : "東京 京都"))"},
      {"東", R"(("東" OR search_extra : "東"*))"},
      {"or and", R"("or" AND "and")"},
      {"", ""},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.query);
    const auto parsed = parseQuery(c.query);
    ASSERT_TRUE(std::holds_alternative<SearchQuery>(parsed)) << std::get<QueryError>(parsed).reason;
    EXPECT_EQ(std::get<SearchQuery>(parsed).match, c.match);
  }
}

TEST(SearchQuery, FiltersAreTakenOutOfTheWords) {
  const auto parsed = parseQuery(
      "author:dave crash label:bug state:closed label:ui kind:mr is:deleted after:2024-01-01 "
      "before:2024-12-31");
  ASSERT_TRUE(std::holds_alternative<SearchQuery>(parsed));
  const SearchQuery& query = std::get<SearchQuery>(parsed);
  EXPECT_EQ(query.match, R"("crash")");
  EXPECT_EQ(query.filters.author, "dave");
  EXPECT_EQ(query.filters.labels, (std::vector<std::string>{"bug", "ui"}));
  EXPECT_EQ(query.filters.state, "closed");
  EXPECT_EQ(query.filters.kind, "mr");
  EXPECT_TRUE(query.filters.deleted);
  EXPECT_EQ(query.filters.after, "2024-01-01");
  EXPECT_EQ(query.filters.before, "2024-12-31");
}

struct ErrorCase {
  std::string query;
  std::string part;
};

TEST(SearchQuery, WhatDoesNotReadIsNamedByItsPart) {
  const std::vector<ErrorCase> cases = {
      {"NOT crash", "NOT"},
      {"crash AND", "AND"},
      {"a OR OR b", "OR"},
      {"(a OR b", "("},
      {"a b)", ")"},
      {"()", "("},
      {"a (b NOT) c", "NOT"},
      {"say \"hi there", "\"hi there"},
      {"*", "*"},
      {"cr*sh", "cr*sh"},
      {"label:", "label:"},
      {"kind:pr", "kind:pr"},
      {"is:open", "is:open"},
      {"before:2024-1-1", "before:2024-1-1"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.query);
    const auto parsed = parseQuery(c.query);
    ASSERT_TRUE(std::holds_alternative<QueryError>(parsed));
    EXPECT_EQ(std::get<QueryError>(parsed).part, c.part);
  }
}

}  // namespace
