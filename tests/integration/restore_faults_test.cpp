// -restore under faults: answers lost after the server did the write, a
// journal whose last line a crash cut off, equal comments, a target that
// holds what another restore made, a mirror that grew after a restore.
// Each time, every write reaches the target exactly once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "mirror_fixture.hpp"
#include "support/json/writer.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::RecordedRequest;
using test_support::Reply;

std::string ownNote(int id, const std::string& body, const std::string& at) {
  std::string text;
  support::appendJsonString(text, body);
  return R"({"id":)" + std::to_string(id) + R"(,"body":)" + text +
         R"(,"author":{"id":9,"username":"ann","name":"Ann Smith"},"created_at":")" + at +
         R"(","updated_at":")" + at + R"(","system":false,"internal":false})";
}

std::string ownLink(int id, std::int64_t iid, const std::string& type) {
  return R"({"id":)" + std::to_string(100 + iid) + R"(,"iid":)" + std::to_string(iid) +
         R"(,"issue_link_id":)" + std::to_string(id) + R"(,"link_type":")" + type +
         R"(","title":"t","state":"opened","web_url":"https://gitlab.example.test/group/project/-/issues/)" +
         std::to_string(iid) + "\"}";
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++count;
  return count;
}

bool isWrite(const RecordedRequest& request) {
  return request.method != "GET";
}

class RestoreFaults : public test_support::MirrorTest {
 protected:
  RestoreFaults() { freshTarget(); }

  // An empty target, and a mirror that never restored into it.
  void freshTarget() {
    target_ = std::make_unique<FakeGitLab>(
        FakeGitLab::Options{.project = "other/restored", .projectId = 77});
    std::filesystem::remove(file(".restore-state"));
  }

  // Issues 1 and 2, 1 blocking 2; on issue 1 a thread with two equal
  // replies, two equal lone comments (one author, one minute) and a thread
  // of one reply.
  void mirrorSource() {
    server_.setIssues(test_support::sampleIssues(2));
    server_.setDiscussionPages(1, {"[{\"id\":\"a\",\"individual_note\":false,\"notes\":[" +
                                   ownNote(1, "Looks wrong", "2024-01-05T10:00:00Z") + "," +
                                   ownNote(2, "LGTM", "2024-01-05T11:00:10Z") + "," +
                                   ownNote(3, "LGTM", "2024-01-05T11:00:20Z") +
                                   "]},{\"id\":\"b\",\"individual_note\":true,\"notes\":[" +
                                   ownNote(4, "+1", "2024-01-06T10:00:05Z") +
                                   "]},{\"id\":\"c\",\"individual_note\":true,\"notes\":[" +
                                   ownNote(5, "+1", "2024-01-06T10:00:40Z") +
                                   "]},{\"id\":\"d\",\"individual_note\":false,\"notes\":[" +
                                   ownNote(6, "A thread", "2024-01-07T10:00:00Z") + "," +
                                   ownNote(7, "A reply", "2024-01-07T11:00:00Z") + "]}]"});
    server_.setIssueListPages(1, "links", {"[" + ownLink(120, 2, "blocks") + "]"});
    server_.setIssueListPages(2, "links", {"[" + ownLink(120, 1, "is_blocked_by") + "]"});
    const auto run = sync({"-comments", "-links"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // A restore into the target, run by `wrapper` where it is given.
  test_support::ToolRun restore(const std::vector<std::string>& extra = {},
                                const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> arguments = {"--gitlab-url", target_->baseURL(), "-restore", "-p",
                                          "other/restored"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(dest());
    test_support::ToolEnvironment environment{.set = {{"GITLAB_TOKEN", test_support::kTestToken}},
                                              .wrapper = wrapper};
    // LeakSanitizer cannot run under a tracer: a sanitizer build's traced
    // runs go without it.
    if (!wrapper.empty()) environment.set.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return test_support::runTool(arguments, environment);
  }

  // The comments of issue 1 as the target holds them, mirrored back.
  std::string targetComments() {
    const std::string again = dir_ / "again";
    std::filesystem::remove_all(again);
    const auto run = test_support::runTool(
        {"--gitlab-url", target_->baseURL(), "-p", "other/restored", "-comments", "-links", again},
        {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
    EXPECT_EQ(run.status, 0) << run.err;
    return test_support::readText(again + "/comments/1.json");
  }

  // Every comment of the source on the target once.
  void expectEachCommentOnce() {
    const std::string comments = targetComments();
    const std::map<std::string, std::size_t> expected = {{"Looks wrong", 1},
                                                         {"\\n\\nLGTM\"", 2},
                                                         {"\\n\\n+1\"", 2},
                                                         {"A thread", 1},
                                                         {"A reply", 1}};
    for (const auto& [text, count] : expected) {
      EXPECT_EQ(countOf(comments, text), count) << text << " in " << comments;
    }
  }

  std::size_t writes() const {
    std::size_t count = 0;
    for (const auto& request : target_->requests()) count += isWrite(request) ? 1U : 0U;
    return count;
  }

  std::unique_ptr<FakeGitLab> target_;
};

// Matches the `nth` write (from 1) whose body holds `text`, and no other.
test_support::RequestMatcher nthPosting(const std::string& text, int nth) {
  auto seen = std::make_shared<int>(0);
  return [text, nth, seen](const RecordedRequest& request) {
    return request.method == "POST" && request.body.find(text) != std::string::npos &&
           ++*seen == nth;
  };
}

// Every write is done by the server, then its answer is lost: the
// connection ends without a byte, or a 500 or a 502 comes. The restore
// looks, finds each, and sends none a second time.
TEST_F(RestoreFaults, EveryWriteWhoseAnswerIsLostIsFoundAndSentOnce) {
  mirrorSource();
  const std::vector<std::pair<const char*, Reply>> cases = {
      {"connection lost", {.applyFirst = true, .dropConnection = true}},
      {"500", {.status = 500, .body = "boom", .applyFirst = true}},
      {"502", {.status = 502, .body = "gone", .applyFirst = true}},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    freshTarget();
    auto first = std::make_shared<std::set<std::string>>();
    target_->script(
        [first](const RecordedRequest& request) {
          return request.method == "POST" && first->insert(request.body).second;
        },
        reply);
    const auto run = restore();
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, int> sent;
    for (const auto& request : target_->requests()) {
      if (request.method == "POST") ++sent[request.body];
    }
    EXPECT_EQ(sent.size(), 12u);  // 2 labels, 2 issues, 4 threads, 3 replies, 1 link
    for (const auto& [body, times] : sent) EXPECT_EQ(times, 1) << body;
    expectEachCommentOnce();
  }
}

// The second of two equal comments (a lone one, a reply) fails before the
// server makes it, or after: either way it ends up there once, not taken
// for the first.
TEST_F(RestoreFaults, EqualCommentsAreEachMadeOnce) {
  mirrorSource();
  for (const bool applied : {false, true}) {
    SCOPED_TRACE(applied ? "made" : "not made");
    freshTarget();
    for (const char* text : {"\\n\\n+1\"", "\\n\\nLGTM\""}) {
      target_->script(nthPosting(text, 2),
                      {.status = 400, .body = "cut", .times = 1, .applyFirst = applied});
    }
    EXPECT_EQ(restore().status, 1);
    EXPECT_EQ(restore().status, 1);
    const auto run = restore();
    ASSERT_EQ(run.status, 0) << run.err;
    expectEachCommentOnce();
  }
}

// A crash of the machine cuts the journal's last line: the begun line of
// a comment the server made. The next run looks before it writes, mends
// the file, and the one after finds everything done.
TEST_F(RestoreFaults, ATornLastLineIsLookedForAndMended) {
  mirrorSource();
  target_->script(nthPosting("A thread", 1),
                  {.status = 400, .body = "cut", .times = 1, .applyFirst = true});
  ASSERT_EQ(restore().status, 1);
  const std::string journal = file(".restore-state");
  std::string text = test_support::readText(journal);
  ASSERT_TRUE(text.ends_with("\"begun\": true}\n")) << text;
  const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
  text.resize(last + (text.size() - last) / 2);
  { std::ofstream(journal, std::ios::trunc) << text; }

  const auto run = restore();
  ASSERT_EQ(run.status, 0) << run.err;
  expectEachCommentOnce();
  const std::string mended = test_support::readText(journal);
  EXPECT_TRUE(mended.starts_with(text.substr(0, last))) << mended;
  EXPECT_TRUE(mended.ends_with("\n")) << mended;
  for (std::size_t start = 0, end; (end = mended.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_TRUE(mended[start] == '{' && mended[end - 1] == '}')
        << mended.substr(start, end - start);
  }
  const std::size_t before = writes();
  ASSERT_EQ(restore().status, 0);
  EXPECT_EQ(writes(), before);
}

// Traced, every write sent comes after a flush of the journal, which then
// holds its begun line: a crash of the machine cannot lose the line of a
// write that went out.
TEST_F(RestoreFaults, EachWriteIsAnnouncedOnTheDiskBeforeItIsSent) {
  mirrorSource();
  const std::string trace = dir_ / "trace";
  ASSERT_EQ(
      restore({}, {"strace", "-f", "-qq", "-s", "8", "-o", trace, "-e", "trace=fdatasync,sendto"})
          .status,
      0);
  const std::string traced = test_support::readText(trace);
  std::size_t writesSent = 0;
  bool flushed = false;
  for (std::size_t start = 0, end; (end = traced.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string_view line = std::string_view(traced).substr(start, end - start);
    if (line.find("fdatasync(") != std::string_view::npos) flushed = true;
    if (line.find("sendto(") == std::string_view::npos ||
        (line.find("\"POST ") == std::string_view::npos &&
         line.find("\"PUT ") == std::string_view::npos)) {
      continue;
    }
    EXPECT_TRUE(flushed) << line;
    flushed = false;
    ++writesSent;
  }
  EXPECT_GT(writesSent, 10u) << traced;
}

// The same mirror restored again into the same target by a restore that
// lost its journal: what the target holds, it did not make.
TEST_F(RestoreFaults, ATargetHoldingIssuesAnotherRestoreMadeIsRefused) {
  mirrorSource();
  ASSERT_EQ(restore().status, 0);
  std::filesystem::remove(file(".restore-state"));
  const std::size_t before = writes();
  const auto run = restore();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: other/restored already holds 2 issues; restore into a project without "
            "issues\n");
  EXPECT_EQ(writes(), before);
}

// The mirror gains issue 3, linked to issue 1, and a comment on issue 2
// after a whole restore; the next restore makes them, then sets the update
// times of 1 and 2 again: for each issue the last write that touches it
// sets its update time.
TEST_F(RestoreFaults, TheUpdateTimeIsTheLastWriteOfEachIssue) {
  mirrorSource();
  ASSERT_EQ(restore().status, 0);
  std::vector<test_support::FakeIssue> issues = test_support::sampleIssues(3);
  server_.setIssues(issues);
  server_.setIssueListPages(
      1, "links", {"[" + ownLink(120, 2, "blocks") + "," + ownLink(121, 3, "relates_to") + "]"});
  server_.setIssueListPages(3, "links", {"[" + ownLink(121, 1, "relates_to") + "]"});
  server_.setDiscussionPages(2, {"[{\"id\":\"e\",\"individual_note\":true,\"notes\":[" +
                                 ownNote(8, "Later", "2024-04-01T10:00:00Z") + "]}]"});
  // Mirrored anew, the restore's journal kept.
  const std::string journal = dir_ / "journal";
  std::filesystem::rename(file(".restore-state"), journal);
  std::filesystem::remove_all(dest());
  ASSERT_EQ(sync({"-comments", "-links"}).status, 0);
  std::filesystem::rename(journal, file(".restore-state"));
  target_->clearRequests();
  const auto run = restore();
  ASSERT_EQ(run.status, 0) << run.err;

  // Issue by issue, what its last write was.
  std::map<std::string, std::string> lastWrite;
  for (const auto& request : target_->requests()) {
    if (!isWrite(request)) continue;
    const std::string path = test_support::pathOf(request.target);
    const std::size_t at = path.find("/issues/");
    if (at == std::string::npos) continue;
    const std::string iid = path.substr(at + 8, path.find('/', at + 8) - at - 8);
    const bool updated = request.body.find("updated_at") != std::string::npos;
    lastWrite[iid] = updated ? "updated" : path;
    std::smatch other;
    if (std::regex_search(request.body, other,
                          std::regex(R"re("target_issue_iid": ?"([0-9]+)")re"))) {
      lastWrite[other[1]] = path;
    }
  }
  EXPECT_EQ(lastWrite, (std::map<std::string, std::string>{
                           {"1", "updated"}, {"2", "updated"}, {"3", "updated"}}));
}

}  // namespace
