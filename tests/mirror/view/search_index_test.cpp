// The view's full-text index: its terms, folded and cut as SQLite's
// unicode61 tokenizer (remove_diacritics 2) would, its shards and the
// format of a shard's files.

#include <gtest/gtest.h>

#include <set>

#include "mirror/view/search_postings.hpp"
#include "mirror/view/search_shard.hpp"
#include "mirror/view/search_spill.hpp"
#include "mirror/view/search_terms.hpp"
#include "support/utf8.hpp"
#include "temp_dir.hpp"

namespace mirror {
namespace {

std::vector<std::string> termsOf(std::string_view text) {
  std::vector<std::string> terms;
  for (const SearchTerm& term : searchTerms(text)) terms.push_back(term.text);
  return terms;
}

TEST(SearchTerms, FoldCaseAndAccentsAndCutCjkIntoPairs) {
  struct TermCase {
    std::string text;
    std::vector<std::string> terms;
  };
  const TermCase cases[] = {
      {"Crash on SAVE, again!", {"crash", "on", "save", "again"}},
      {"Café CAFÉ naïve Ærø Łódź", {"cafe", "cafe", "naive", "æro", "łodz"}},
      // A combining accent goes; a character that only loses its case keeps
      // its letter.
      {"cafe\xCC\x81 ĐÊM ΆΡΗΣ ЁЖ", {"cafe", "đem", "αρησ", "еж"}},
      {"x-y_z 3.14 a×b", {"x", "y", "z", "3", "14", "a", "b"}},
      {"数据库崩溃", {"数据", "据库", "库崩", "崩溃"}},
      {"在 GitLab中", {"在", "gitlab", "中"}},
      {"한국어", {"한국", "국어"}},
      {"bad\xFFwords", {"bad", "words"}},
      {std::string(65, 'a'), {}},
      {std::string(64, 'a'), {std::string(64, 'a')}},
  };
  for (const TermCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(termsOf(c.text), c.terms);
  }
}

TEST(SearchTerms, EachTermKnowsWhereItStartsAndSnippetsCutAtCharacters) {
  const std::string text = "Le café\nest fermé";
  const std::vector<SearchTerm> terms = searchTerms(text);
  ASSERT_EQ(terms.size(), 4u);
  EXPECT_EQ(text.substr(terms[1].start, 5), "café");
  EXPECT_EQ(snippetAround(text, terms[1].start), "Le café est fermé");

  const std::string longer = std::string(50, 'x') + " é" + std::string(200, 'y');
  const std::string snippet = snippetAround(longer, 51);
  EXPECT_TRUE(snippet.starts_with("\xE2\x80\xA6")) << snippet;
  EXPECT_TRUE(snippet.ends_with("\xE2\x80\xA6")) << snippet;
  EXPECT_LE(snippet.size(), kSnippetLength + 6);
  // Never half a character, wherever the cut falls.
  const std::string accents = std::string(60, 'z') + "é" + std::string(100, 'a') + "éééééééééé";
  for (std::size_t at = 0; at < accents.size(); ++at) {
    const std::string cut = snippetAround(accents, at);
    for (std::size_t i = 0; i < cut.size();) {
      const std::size_t length = support::utf8SequenceLength(cut, i);
      ASSERT_NE(length, 0u) << at << ": " << cut;
      i += length;
    }
  }
}

TEST(SearchShards, TermsSpreadOverEveryShardByTheirHash) {
  // The script computes the same FNV-1a hash: these values pin it.
  EXPECT_EQ(shardOf("", 4096), 2166136261U & 4095U);
  EXPECT_EQ(shardOf("a", 1U << 31), 0xE40C292CU & ((1U << 31) - 1));
  EXPECT_EQ(shardName(10), "00a");
  std::set<std::uint32_t> used;
  for (int i = 0; i < 1000; ++i) used.insert(shardOf("word" + std::to_string(i), 16));
  EXPECT_EQ(used.size(), 16u);
}

SearchPosting posting(std::int64_t iid, std::string snippet) {
  return {.kind = 0, .iid = iid, .where = "12", .snippet = std::move(snippet)};
}

TEST(SearchShards, AShardReadsBackAsWrittenAndIsCutIntoPartsUnderTheLimit) {
  ShardPostings postings;
  postings["crash"] = {posting(1, "a crash </script><b>"), posting(2, "\u2028\"quoted\"")};
  postings["zebra"] = {posting(3, "")};
  const std::vector<ShardFileText> one = encodeShard("00a", postings);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "00a.js");
  EXPECT_TRUE(one[0].content.starts_with("issueSearch.take({\"shard\":\"00a\",\"parts\":[]"));
  // Nothing in a snippet ends the script or becomes markup.
  EXPECT_EQ(one[0].content.find("</script>"), std::string::npos);
  auto read = decodeShardFile(one[0].content);
  ASSERT_TRUE(read.ok()) << read.error().message();
  ASSERT_EQ(read.value().terms.size(), 2u);
  EXPECT_EQ(read.value().terms[0].postings, postings["crash"]);

  // Many postings: a head naming its parts, each part within the limit,
  // together every posting once, in order.
  ShardPostings many;
  for (int i = 0; i < 400; ++i) many["common"].push_back(posting(i, std::string(100, 'x')));
  // Terms that each open in a full part.
  for (int i = 0; i < 200; ++i)
    many["rare" + std::to_string(i)] = {posting(i, std::string(90, 'r'))};
  const std::size_t limit = 8192;
  const std::vector<ShardFileText> files = encodeShard("00a", many, limit);
  ASSERT_GT(files.size(), 3u);
  auto head = decodeShardFile(files[0].content);
  ASSERT_TRUE(head.ok());
  EXPECT_TRUE(head.value().terms.empty());
  ASSERT_EQ(head.value().parts.size(), files.size() - 1);
  std::vector<SearchPosting> common;
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_LE(files[i].content.size(), limit) << files[i].name;
    EXPECT_EQ(files[i].name, head.value().parts[i - 1] + ".js");
    EXPECT_TRUE(isPartOf(files[i].name, "00a"));
    auto part = decodeShardFile(files[i].content);
    ASSERT_TRUE(part.ok()) << files[i].name;
    // The head tells where each part begins, so that a script reads only
    // the parts a word is in.
    ASSERT_FALSE(part.value().terms.empty());
    const SearchTermPostings& first = part.value().terms.front();
    ASSERT_FALSE(first.postings.empty());
    EXPECT_EQ(head.value().starts.at(i - 1),
              (SearchPartStart{first.term, first.postings[0].kind, 1, first.postings[0].iid}))
        << files[i].name;
    for (const SearchTermPostings& term : part.value().terms) {
      if (term.term == "common")
        common.insert(common.end(), term.postings.begin(), term.postings.end());
    }
  }
  EXPECT_EQ(common, many["common"]);
  EXPECT_FALSE(isPartOf("00a.js", "00a"));
  EXPECT_FALSE(isPartOf("00b-0123456789abcdef.js", "00a"));
  EXPECT_TRUE(encodeShard("00a", {}).empty());
  EXPECT_FALSE(decodeShardFile("window.x = 1;\n").ok());
}

TEST(SearchShards, ATermsPostingsRankByKindWeightThenTheHighestNumber) {
  const auto of = [](std::int64_t kind, std::int64_t iid, std::string where) {
    return SearchPosting{.kind = kind, .iid = iid, .where = std::move(where), .snippet = ""};
  };
  const struct {
    SearchPosting before;
    SearchPosting after;
  } cases[] = {
      {of(0, 1, "12"), of(1, 9, "t")},   // a kind's before the next kind's
      {of(0, 1, "t"), of(0, 9, "d")},    // a title above a description
      {of(0, 1, "d"), of(0, 9, "12")},   // a description above a comment
      {of(0, 9, "12"), of(0, 1, "34")},  // comments alike: the highest number first
      {of(0, 9, "t"), of(0, 8, "t")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.where + " " + std::to_string(c.before.iid));
    EXPECT_TRUE(ranksBefore(c.before, c.after));
    EXPECT_FALSE(ranksBefore(c.after, c.before));
    EXPECT_FALSE(ranksBefore(c.before, c.before));
  }
}

TEST(SearchSpill, GivesEachShardThePostingsAnIndexInMemoryWouldHave) {
  // Items added out of order, with terms shared and their own, through a
  // buffer small enough to be written out many times.
  using ItemPostings = std::map<std::string, SearchPosting, std::less<>>;
  std::vector<ItemPostings> items;
  for (int n = 0; n < 300; ++n) {
    const std::int64_t iid = (n * 7919) % 300 + 1;
    ItemPostings item;
    for (int t = 0; t < 40; ++t) {
      const std::string term =
          t % 2 == 0 ? "common" + std::to_string(t) : "own" + std::to_string(n * 40 + t);
      item[term] = {.kind = n % 2, .iid = iid, .where = std::to_string(t), .snippet = "s" + term};
    }
    items.push_back(std::move(item));
  }
  // One with no terms, and a last one too small to fill the buffer.
  items.emplace_back();
  items.push_back({{"last", {.kind = 0, .iid = 301, .where = "t", .snippet = ""}}});
  test_support::TempDir dir;
  SearchSpill spill(dir.path(), 1024);
  for (const ItemPostings& item : items) ASSERT_TRUE(spill.add(item).ok());
  ASSERT_TRUE(spill.finish().ok());
  for (const std::uint32_t shards : {16U, 256U, kMostSearchShards}) {
    SCOPED_TRACE(shards);
    std::map<std::uint32_t, ShardPostings> expected;
    for (const ItemPostings& item : items) {
      for (const auto& [term, posting] : item)
        expected[shardOf(term, shards)][term].push_back(posting);
    }
    for (auto& [shard, postings] : expected) {
      // In rank order: by kind, then, every posting here of one weight but
      // the last item's, the highest number first.
      for (auto& [term, list] : postings) {
        std::sort(list.begin(), list.end(), [](const SearchPosting& a, const SearchPosting& b) {
          return std::tie(a.kind, b.iid) < std::tie(b.kind, a.iid);
        });
      }
    }
    std::set<std::uint32_t> holding;
    for (std::uint32_t shard = 0; shard < shards; ++shard) {
      auto postings = spill.shard(shard, shards);
      ASSERT_TRUE(postings.ok());
      EXPECT_EQ(postings.value(), expected[shard]) << shard;
      if (!expected[shard].empty()) holding.insert(shard);
    }
    EXPECT_EQ(spill.shardsHolding(shards), holding);
    for (std::size_t n = 0; n < items.size(); ++n) {
      std::set<std::uint16_t> terms;
      for (const auto& [term, posting] : items[n])
        terms.insert(static_cast<std::uint16_t>(shardOf(term, shards)));
      auto found = spill.itemShards(n, shards);
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(found.value(), std::vector<std::uint16_t>(terms.begin(), terms.end())) << n;
    }
  }
}

// A common word's runs larger than the window each is read by, with
// records cut at every place by the window's end: merged whole and in rank
// order.
TEST(SearchSpill, MergesRunsLargerThanTheirReadingWindow) {
  test_support::TempDir dir;
  SearchSpill spill(dir.path(), std::size_t{300} << 10);
  std::vector<SearchPosting> expected;
  for (std::int64_t iid = 1; iid <= 2000; ++iid) {
    const SearchPosting posting{
        .kind = 0,
        .iid = iid,
        .where = iid % 3 == 0 ? "t" : "d",
        .snippet = std::string(100 + static_cast<std::size_t>(iid % 97), 's')};
    expected.push_back(posting);
    ASSERT_TRUE(spill.add({{"common", posting}}).ok());
  }
  ASSERT_TRUE(spill.finish().ok());
  std::sort(expected.begin(), expected.end(), ranksBefore);
  auto postings = spill.shard(shardOf("common", 16), 16);
  ASSERT_TRUE(postings.ok()) << postings.error().message();
  EXPECT_EQ(postings.value()["common"], expected);
}

}  // namespace
}  // namespace mirror
