// -html -database: the view's search box finds the words of titles,
// descriptions and comments from html/search/, in headless Chromium from
// the disk, and a run rewrites only the index's files whose words changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "browser.hpp"
#include "mirror/view/search_shard.hpp"
#include "mirror/view/search_terms.hpp"
#include "mirror_fixture.hpp"
#include "support/json/writer.hpp"
#include "syscall_trace.hpp"

namespace {

using test_support::MirrorTest;
using test_support::readText;

const std::string kPolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
    "'self'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'\">";

std::string commentPage(int id, const std::string& body) {
  std::string text;
  support::appendJsonString(text, body);
  return R"([{"id":"t","notes":[{"id":)" + std::to_string(id) + R"(,"body":)" + text +
         R"(,"author":{"id":7,"username":"ada","name":"Ada"},)"
         R"("created_at":"2024-02-01T00:00:00Z","updated_at":"2024-02-01T00:00:00Z",)"
         R"("system":false}]}])";
}

class ViewSearch : public MirrorTest {
 protected:
  std::string domOf(const std::string& page) {
    return test_support::domOf(file("html/" + page), dir_ / "chromium");
  }
  // The results the search script listed, as the DOM has them.
  std::string foundIn(const std::string& dom) {
    const std::size_t begin = dom.find("<ol id=\"found\"");
    EXPECT_NE(begin, std::string::npos) << dom;
    if (begin == std::string::npos) return {};
    return dom.substr(begin, dom.find("</ol>", begin) - begin);
  }
};

// Where `text` first shows in `html`, failing when it does not.
std::size_t at(const std::string& html, const std::string& text) {
  const std::size_t found = html.find(text);
  EXPECT_NE(found, std::string::npos) << text << " in " << html;
  return found;
}

TEST_F(ViewSearch, TheBoxFindsWordsRankedWithTheirSnippetsAsText) {
  auto issues = test_support::sampleIssues(8);
  const std::string hostile = "crash <img src=x onerror=\"document.title='PWNED'\">";
  const struct {
    std::string title;
    std::string description;
    std::string updated;
  } texts[] = {
      {"Crash when saving", "nothing", "2024-05-01T00:00:00Z"},
      {"Other", "The app shows a crash on start", "2024-01-02T00:00:00Z"},
      {"Menu", "no", "2024-09-01T00:00:00Z"},
      {"Coffee", "Le café est fermé", "2024-01-01T00:00:00Z"},
      {"Chinese", "这个问题很严重，数据库崩溃了", "2024-01-01T00:00:00Z"},
      {"Hostile", hostile, "2024-04-01T00:00:00Z"},
      {"Older", "one more crash", "2024-03-01T00:00:00Z"},
      {"Unrelated", "nothing at all", "2024-01-01T00:00:00Z"},
  };
  for (std::size_t i = 0; i < issues.size(); ++i) {
    issues[i].title = texts[i].title;
    issues[i].description = texts[i].description;
    issues[i].updatedAt = texts[i].updated;
    issues[i].state = "opened";
  }
  server_.setIssues(issues);
  server_.setDiscussionPages(3, {commentPage(77, "I saw the crash too")});
  auto requests = test_support::sampleIssues(1);
  requests[0].title = "Fix the crash";
  server_.setMergeRequests(requests);
  const auto run = sync({"-comments", "-merge-requests", "-html", "-database"});
  ASSERT_EQ(run.status, 0) << run.err;

  // Two words matched above one, then a title above a description above a
  // comment, then the newest update: #6 before the older #7.
  const std::string dom = domOf("index.html#q=crash%20start");
  EXPECT_NE(dom.find(kPolicy), std::string::npos) << dom;
  const std::string found = foundIn(dom);
  const std::size_t second = at(found, "href=\"issues/2.html\">#2 Other</a>");
  const std::size_t first = at(found, "href=\"issues/1.html\">#1 Crash when saving</a>");
  const std::size_t sixth = at(found, "href=\"issues/6.html\">#6 Hostile</a>");
  const std::size_t seventh = at(found, "href=\"issues/7.html\">#7 Older</a>");
  const std::size_t third = at(found, "href=\"issues/3.html#note-77\">#3 Menu</a>");
  EXPECT_LT(second, first);
  EXPECT_LT(first, sixth);
  EXPECT_LT(sixth, seventh);
  EXPECT_LT(seventh, third);
  EXPECT_EQ(found.find("issues/8.html"), std::string::npos);
  EXPECT_EQ(found.find("merge_requests/"), std::string::npos);
  EXPECT_NE(found.find("<div class=\"snippet\">The app shows a crash on start</div>"),
            std::string::npos);
  EXPECT_NE(found.find("<div class=\"snippet\">I saw the crash too</div>"), std::string::npos);
  // A hostile snippet shows as text and runs nothing.
  EXPECT_NE(found.find("<div class=\"snippet\">crash &lt;img src=x "
                       "onerror=\"document.title='PWNED'\"&gt;</div>"),
            std::string::npos)
      << found;
  EXPECT_EQ(found.find("<img"), std::string::npos);
  EXPECT_EQ(dom.find("PWNED</title>"), std::string::npos);
  EXPECT_NE(readText(file("html/issues/3.html")).find("<div id=\"note-77\" class=\"note\">"),
            std::string::npos);

  // Accents folded both ways; a two-character word inside a sentence.
  for (const char* query : {"cafe", "CAF%C3%89"}) {
    const std::string cafe = foundIn(domOf(std::string("index.html#q=") + query));
    EXPECT_NE(cafe.find("<div class=\"snippet\">Le café est fermé</div>"), std::string::npos)
        << query << cafe;
  }
  // Each kind's index lists its own items.
  const std::string requestsFound = foundIn(domOf("merge_requests.html#q=crash"));
  EXPECT_NE(requestsFound.find("href=\"merge_requests/1.html\">!1 Fix the crash</a>"),
            std::string::npos)
      << requestsFound;
  EXPECT_EQ(requestsFound.find("merge_requests/2.html"), std::string::npos);
  const std::string chinese = foundIn(domOf("index.html#q=%E6%95%B0%E6%8D%AE"));
  EXPECT_NE(chinese.find("href=\"issues/5.html\""), std::string::npos) << chinese;
  EXPECT_EQ(chinese.find("issues/4.html"), std::string::npos);
}

TEST_F(ViewSearch, ARunRewritesOnlyTheShardsWhoseTermsChanged) {
  auto issues = test_support::sampleIssues(6);
  for (auto& issue : issues) issue.description = "Steps to reproduce the bug";
  issues[1].title = "Oldword";
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-html", "-database"}).status, 0);
  const std::string search = file("html/search");
  const auto before = test_support::inodesIn(search);
  ASSERT_GT(before.size(), 3u);
  EXPECT_NE(readText(file("html/search.js")).find("window.issueSearchShards = 16;"),
            std::string::npos);

  issues[1].title = "Newword";
  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-html", "-database"}).status, 0);
  const auto after = test_support::inodesIn(search);
  std::set<std::string> changed;
  for (const auto& [name, inode] : after) {
    if (!before.contains(name) || before.at(name) != inode) changed.insert(name);
  }
  for (const auto& [name, inode] : before) {
    if (!after.contains(name)) changed.insert(name);
  }
  std::set<std::string> expected{"items-000.json"};
  for (const std::string term : {"oldword", "newword"}) {
    expected.insert(mirror::shardName(mirror::shardOf(term, 16)) + ".js");
  }
  EXPECT_EQ(changed, expected);
  const std::string shard = mirror::shardName(mirror::shardOf("newword", 16)) + ".js";
  EXPECT_NE(readText(search + "/" + shard).find("{\"t\":\"newword\",\"p\":[{\"k\":0,\"i\":2,"),
            std::string::npos);
  const std::string old = search + "/" + mirror::shardName(mirror::shardOf("oldword", 16)) + ".js";
  EXPECT_TRUE(!std::filesystem::exists(old) || readText(old).find("oldword") == std::string::npos);

  // A shard spoilt by hand is made again, with every other, by the next
  // run, even one that changed nothing.
  std::filesystem::remove(file("html/search/items.json"));
  {
    std::ofstream spoilt(search + "/" + shard);
    spoilt << "garbage";
  }
  const auto offline = test_support::runTool(
      {"-offline", "-html", "-database", "--gitlab-url", "http://127.0.0.1:1", dest()});
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_NE(readText(search + "/" + shard).find("newword"), std::string::npos);
}

// The links the search script listed, in order.
std::vector<std::string> linksIn(const std::string& found) {
  std::vector<std::string> links;
  for (std::size_t at = found.find("href=\""); at != std::string::npos;
       at = found.find("href=\"", at + 1)) {
    links.push_back(found.substr(at + 6, found.find('"', at + 6) - at - 6));
  }
  return links;
}

// The shard of `term` in `search` written again in parts of at most
// `limit` bytes, as a shard of a large mirror is: the parts a word is in
// are then few among many.
void cutShard(const std::string& search, const std::string& term, std::size_t limit) {
  const std::string name = mirror::shardName(mirror::shardOf(term, 16));
  mirror::ShardPostings postings;
  std::vector<std::string> files{name};
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto file = mirror::decodeShardFile(readText(search + "/" + files[i] + ".js"));
    ASSERT_TRUE(file.ok()) << files[i];
    files.insert(files.end(), file.value().parts.begin(), file.value().parts.end());
    for (const mirror::SearchTermPostings& held : file.value().terms) {
      auto& list = postings[held.term];
      list.insert(list.end(), held.postings.begin(), held.postings.end());
    }
  }
  for (const std::string& file : files) std::filesystem::remove(search + "/" + file + ".js");
  for (const mirror::ShardFileText& file : mirror::encodeShard(name, postings, limit)) {
    std::ofstream(search + "/" + file.name) << file.content;
  }
}

// A word's results ranked as the whole of its postings rank them: its
// titles, then its descriptions, each the newest first, even with the
// shard in parts and only the first of them read, an item updated long
// after those numbered above it, and the item changed in an incremental
// run.
TEST_F(ViewSearch, AWordsResultsRankAsAllItsPostingsWouldWhenItsShardIsInParts) {
  constexpr int kItems = 90;
  auto issues = test_support::sampleIssues(kItems);
  std::map<int, std::string> updated;
  const auto item = [&](int iid) -> test_support::FakeIssue& {
    return issues.at(static_cast<std::size_t>(iid - 1));
  };
  const auto set = [&](int iid, const std::string& title, const std::string& at) {
    item(iid).title = title;
    item(iid).updatedAt = at;
    updated[iid] = at;
  };
  for (int iid = 1; iid <= kItems; ++iid) {
    char at[32];
    std::snprintf(at, sizeof at, "2024-01-01T%02d:%02d:00Z", iid / 60, iid % 60);
    set(iid, iid % 9 == 0 ? "Crash in part " + std::to_string(iid) : "Issue", at);
    item(iid).description = "Steps to reproduce the crash";
    item(iid).state = "opened";
  }
  // The links a query lists: the items with the word in their title, then
  // in their description, each the newest first; fifty at most.
  const auto expected = [&] {
    std::vector<std::pair<std::tuple<bool, std::string, int>, std::string>> ranked;
    for (const auto& issue : issues) {
      const bool title = issue.title.starts_with("Crash");
      const int iid = static_cast<int>(issue.iid);
      ranked.push_back({{title, updated[iid], iid}, "issues/" + std::to_string(iid) + ".html"});
    }
    std::sort(ranked.rbegin(), ranked.rend());
    std::vector<std::string> links;
    for (std::size_t i = 0; i < 50; ++i) links.push_back(ranked[i].second);
    return links;
  };
  const std::string search = file("html/search");
  const std::string name = mirror::shardName(mirror::shardOf("crash", 16));
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-html", "-database"}).status, 0);
  cutShard(search, "crash", 700);
  const std::size_t parts =
      mirror::decodeShardFile(readText(search + "/" + name + ".js")).value().parts.size();
  ASSERT_GT(parts, 5u);

  const std::string dom = domOf("index.html#q=crash");
  EXPECT_EQ(linksIn(foundIn(dom)), expected());
  // Its best read from the first of the parts it is in.
  std::size_t read = 0;
  for (std::size_t at = dom.find("src=\"search/" + name + "-"); at != std::string::npos;
       at = dom.find("src=\"search/" + name + "-", at + 1)) {
    ++read;
  }
  EXPECT_GT(read, 0u);
  EXPECT_LT(read, parts);

  // #4 to a title and the newest update, #5 newer than all the others:
  // each first of its weight, which the numbers above it do not tell.
  set(4, "Crash again", "2099-01-01T00:00:00Z");
  set(5, "Issue", "2098-01-01T00:00:00Z");
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-html", "-database"}).status, 0);
  cutShard(search, "crash", 700);
  const std::vector<std::string> links = linksIn(foundIn(domOf("index.html#q=crash")));
  EXPECT_EQ(links, expected());
  ASSERT_GT(links.size(), 11u);
  EXPECT_EQ(links[0], "issues/4.html");
  EXPECT_EQ(links[11], "issues/5.html");
  // Two words rank every item holding them, in the same order here.
  EXPECT_EQ(linksIn(foundIn(domOf("index.html#q=crash%20steps"))), expected());
}

// The index's files and the search script, as a run leaves them.
std::map<std::string, std::string> indexOf(const std::string& dest) {
  auto tree = test_support::readTree(dest + "/html/search");
  tree["search.js"] = readText(dest + "/html/search.js");
  return tree;
}

// `from` copied to `to`, each file with its time, which the index keeps.
void copyWithTimes(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const auto copy = to / std::filesystem::relative(entry.path(), from);
    std::filesystem::last_write_time(copy, entry.last_write_time());
  }
}

// Replaces `word` in the item file at `path` with `replacement`.
void editItem(const std::string& path, const std::string& word, const std::string& replacement) {
  std::string text = readText(path);
  text.replace(text.find(word), word.size(), replacement);
  std::ofstream(path) << text;
}

// Killed at each of its calls that write or remove a file of the index, an
// -offline run over an edited and a removed item leaves an index that the
// next run, over the item edited once more, brings to the one an
// uninterrupted run makes: no posting of the version the killed run was
// writing stays.
TEST_F(ViewSearch, AKillAtAnyWriteOfTheIndexLeavesOneTheNextRunRepairs) {
  auto issues = test_support::sampleIssues(12);
  for (auto& issue : issues) issue.description = "Word" + std::to_string(issue.iid) + " and more";
  issues[1].title = "Oldword";
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-html", "-database"}).status, 0);
  editItem(file("open/2.json"), "Oldword", "Newword");
  std::filesystem::remove(file("closed/3.json"));
  const std::string start = dir_ / "start";
  copyWithTimes(dest(), start);
  // The last edit, at one time whatever the run, so that the index's
  // record of the item's time is the same too.
  const auto editedAt =
      std::filesystem::last_write_time(file("open/2.json")) - std::chrono::hours(1);
  const auto editAgain = [&] {
    editItem(file("open/2.json"), "Newword", "Thirdword");
    std::filesystem::last_write_time(file("open/2.json"), editedAt);
  };

  const auto offline = [&](const std::vector<std::string>& wrapper) {
    return test_support::runTool(
        {"-offline", "-html", "-database", "--gitlab-url", "http://127.0.0.1:1", dest()},
        {.set = {{"ASAN_OPTIONS", "detect_leaks=0"}}, .wrapper = wrapper});
  };
  copyWithTimes(start, dest());
  editAgain();
  ASSERT_EQ(offline({}).status, 0);
  const auto uninterrupted = indexOf(dest());

  const std::set<std::string> calls = {"linkat", "renameat", "renameat2", "unlinkat"};
  const std::string trace = dir_ / "trace";
  copyWithTimes(start, dest());
  ASSERT_EQ(
      offline(test_support::underStrace({"-o", trace, "-e", test_support::traceOf(calls)})).status,
      0);
  std::vector<test_support::TracedCall> points;
  for (const auto& call : test_support::mainThreadCalls(readText(trace), calls)) {
    if (call.line.find("/search") != std::string::npos) points.push_back(call);
  }
  ASSERT_GT(points.size(), 5u);
  for (const auto& point : points) {
    SCOPED_TRACE(point.line);
    copyWithTimes(start, dest());
    ASSERT_EQ(offline(test_support::killAt(point)).status, 128 + 9);
    editAgain();
    ASSERT_EQ(offline({}).status, 0);
    EXPECT_EQ(indexOf(dest()), uninterrupted);
  }
}

}  // namespace
