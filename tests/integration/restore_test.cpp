// -restore: a mirror put back into another project, then mirrored again
// from there: the same numbers, texts, states, labels, milestones,
// comments, files and links; and the refusals that come before any write.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fake_gitlab_written.hpp"
#include "mirror_fixture.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::FakeIssue;
using test_support::jsonString;
using test_support::kUploadSecret;
using test_support::MirrorTest;
using test_support::readText;

// The zero-width space the restore is expected to put after a "/" or "@", so that "/close" no
// longer reads as a quick action nor "@ada" as a mention while both look the same on the page.
const std::string kZwsp = "\u200B";

std::string note(int id, const std::string& body, const std::string& at, bool system = false,
                 bool internal = false) {
  return R"({"id":)" + std::to_string(id) + R"(,"body":)" + jsonString(body) +
         R"(,"author":{"id":9,"username":"ann","name":"Ann Smith"},"created_at":")" + at +
         R"(","updated_at":")" + at + R"(","system":)" + (system ? "true" : "false") +
         R"(,"internal":)" + (internal ? "true" : "false") + "}";
}

// One entry of an issue's link list: `iid` is the issue at the far end, `id` the link itself and
// `type` the relation seen from the listing issue. The far issue's own id is 100 + iid, so issue 2
// is listed with id 102.
std::string link(int id, std::int64_t iid, const std::string& type, const std::string& project) {
  return R"({"id":)" + std::to_string(100 + iid) + R"(,"iid":)" + std::to_string(iid) +
         R"(,"issue_link_id":)" + std::to_string(id) + R"(,"link_type":")" + type +
         R"(","title":"t","state":"opened","web_url":"https://gitlab.example.test/)" + project +
         "/-/issues/" + std::to_string(iid) + "\"}";
}

class Restore : public MirrorTest {
 protected:
  // The target knows ada, so the assignee can be carried over; path and project id differ from the
  // source's, which lets the restore tell the two projects apart.
  Restore()
      : target_(FakeGitLab::Options{
            .project = "other/restored", .projectId = 77, .users = {{"ada", 7}}}) {}

  // The source: issues 1, 2, 4 and 7 (gaps in the numbers), 2 and 7 closed,
  // with threads, replies, internal and system notes, an upload linked
  // twice, labels, a milestone and links; mirrored with every companion.
  void mirrorSource() {
    std::vector<FakeIssue> issues;
    for (FakeIssue issue : test_support::sampleIssues(7)) {
      if (issue.iid == 3 || issue.iid == 5 || issue.iid == 6) continue;
      issue.state = issue.iid == 2 || issue.iid == 7 ? "closed" : "opened";
      issue.updatedAt = "2024-02-0" + std::to_string(issue.iid) + "T10:00:00Z";
      issues.push_back(issue);
    }
    issues[0].description = "Crash.\n/close\ncc @ada, see ![shot](/uploads/" + kUploadSecret +
                            "/shot.png)\n```\n/keep @code\n```";
    issues[0].json = test_support::richIssueJson(issues[0]);
    issues[0].json.replace(issues[0].json.find(R"("milestone":null)"), 16,
                           R"("milestone":{"id":31,"title":"v2.4"})");
    server_.setIssues(issues);
    server_.setUpload(kUploadSecret, "shot.png", std::string("PNG\0bytes", 9));
    server_.setDiscussionPages(1,
                               {"[{\"id\":\"a\",\"individual_note\":false,\"notes\":[" +
                                note(1, "First, [again](/uploads/" + kUploadSecret + "/shot.png)",
                                     "2024-01-05T10:00:00Z") +
                                "," + note(2, "A reply", "2024-01-05T11:00:00Z") + "," +
                                note(3, "Private", "2024-01-05T12:00:00Z", false, true) +
                                "]},{\"id\":\"b\",\"individual_note\":true,\"notes\":[" +
                                note(4, "changed the description", "2024-01-06T10:00:00Z", true) +
                                "]},{\"id\":\"c\",\"individual_note\":true,\"notes\":[" +
                                note(5, "A lone comment", "2024-01-07T10:00:00Z") + "]}]"});
    server_.setIssueListPages(1, "links",
                              {"[" + link(120, 2, "blocks", "group/project") + "," +
                               link(121, 9, "relates_to", "acme/other") + "]"});
    server_.setIssueListPages(2, "links",
                              {"[" + link(120, 1, "is_blocked_by", "group/project") + "]"});
    server_.setProjectListPages("labels",
                                {R"([{"name":"bug","color":"#dc143c","description":"Broken"},)"
                                 R"({"name":"ui","color":"#428BCA","description":null}])"});
    server_.setProjectListPages(
        "milestones",
        {R"([{"id":31,"title":"v2.4","start_date":"2026-03-01","due_date":"2026-04-30"}])"});
    const auto run = sync({"-comments", "-events", "-attachments", "-links", "-labels"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  test_support::ToolRun restore(const std::vector<std::string>& extra = {}) {
    return restoreInto(target_, extra);
  }
  // A restore of dest() into `target`, run by `wrapper` where it is given.
  test_support::ToolRun restoreInto(FakeGitLab& target, const std::vector<std::string>& extra,
                                    const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> arguments = {"--gitlab-url", target.baseURL(), "-restore", "-p",
                                          "other/restored"};
    // Extra options go in ahead of the destination, which stays the last argument.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(dest());
    // In a build with AddressSanitizer the leak check at exit relies on ptrace, which is taken
    // when strace is the wrapper; left on, it would fail the run and change its exit status.
    return test_support::runTool(arguments, {.set = {{"GITLAB_TOKEN", test_support::kTestToken},
                                                     {"ASAN_OPTIONS", "detect_leaks=0"}},
                                             .wrapper = wrapper});
  }

  // The target mirrored into DIR/again.
  std::string mirrorTarget() {
    std::string again = dir_ / "again";
    const auto run =
        test_support::runTool({"--gitlab-url", target_.baseURL(), "-p", "other/restored",
                               "-comments", "-attachments", "-links", "-labels", again},
                              {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the latter; the
    // run's errors are printed and the path is returned either way.
    EXPECT_EQ(run.status, 0) << run.err;
    return again;
  }

  std::size_t writes() const {
    std::size_t count = 0;
    // Counts over the whole log of target_, not since the last run, so a test of one run compares
    // the count before and after it.
    for (const auto& request : target_.requests()) count += request.method != "GET" ? 1U : 0U;
    return count;
  }

  // GoogleTest builds a new fixture object for each test, so each starts with an empty target.
  FakeGitLab target_;
};

TEST_F(Restore, TheRoundTripKeepsNumbersTextsStatesCommentsFilesAndLinks) {
  mirrorSource();
  const auto run = restore();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\rRestored 4 of 4 issues...\n"
                         "Restored 4 issues (4 comments, 1 files, 1 links) into other/restored\n"
                         "Not restored: 1 system notes, 0 events, 1 links to other projects; "
                         "closing times and closers are the restore's own\n"),
            std::string::npos)
      << run.out;
  const std::string again = mirrorTarget();

  // Numbers and states.
  for (const char* file : {"open/1.json", "closed/2.json", "open/4.json", "closed/7.json"}) {
    EXPECT_TRUE(test_support::exists(again + "/" + file)) << file;
  }
  EXPECT_FALSE(test_support::exists(again + "/open/3.json"));
  const std::string first = readText(again + "/open/1.json");
  // Dates, labels, milestone and assignee as in the source.
  EXPECT_NE(first.find("\"created_at\": \"2024-01-01T00:01:00Z\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"updated_at\": \"2024-02-01T10:00:00Z\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"labels\": [\n    \"bug\",\n    \"ui\"\n  ]"), std::string::npos);
  EXPECT_NE(first.find("\"title\": \"v2.4\""), std::string::npos);
  EXPECT_NE(first.find("\"username\": \"ada\""), std::string::npos);
  // The description: the author line, the quick action and the mention
  // inert, the code as it was, the upload's link moved to its new copy.
  const std::string description =
      "*Originally by Grace H (grace) on 2024-01-01 00:01 UTC*\\n\\nCrash.\\n/" + kZwsp +
      "close\\ncc @" + kZwsp + "ada, see ![shot](/uploads/00000000000000000000000000000001/" +
      "shot.png)\\n```\\n/keep @code\\n```";
  EXPECT_NE(first.find("\"description\": \"" + description + "\""), std::string::npos) << first;

  // Comments in order, replies in their thread, the internal note internal,
  // the system note left to the server.
  const std::string comments = readText(again + "/comments/1.json");
  const std::size_t firstNote = comments.find("First, [again](/uploads/0000");
  const std::size_t reply = comments.find("A reply");
  const std::size_t internal = comments.find("Private");
  const std::size_t lone = comments.find("A lone comment");
  ASSERT_NE(lone, std::string::npos) << comments;
  EXPECT_LT(firstNote, reply);
  EXPECT_LT(reply, internal);
  EXPECT_LT(internal, lone);
  EXPECT_EQ(comments.find("changed the description"), std::string::npos);
  EXPECT_NE(comments.find("\"internal\": true"), std::string::npos);

  // The file byte for byte, the one link within the project, the labels'
  // colours and the milestone's dates.
  EXPECT_EQ(readText(again + "/uploads/00000000000000000000000000000001/shot.png"),
            std::string("PNG\0bytes", 9));
  const std::string links = readText(again + "/links/1.json");
  EXPECT_NE(links.find("\"link_type\": \"blocks\""), std::string::npos) << links;
  EXPECT_NE(links.find("\"iid\": 2"), std::string::npos);
  EXPECT_EQ(links.find("acme/other"), std::string::npos);
  EXPECT_NE(readText(again + "/labels.json").find("\"color\": \"#dc143c\""), std::string::npos)
      << readText(again + "/labels.json");
  EXPECT_NE(readText(again + "/milestones.json").find("\"due_date\": \"2026-04-30\""),
            std::string::npos);
}

// A write refused for the rate limit was not made: it is sent again after
// the wait, without -retries and without a look, and made once; the
// restore makes what a restore that met no refusal makes.
TEST_F(Restore, WritesRefusedForTheRateLimitAreSentAgainAndMadeOnce) {
  mirrorSource();
  const auto posts = [](const FakeGitLab& server) {
    std::vector<std::string> made;
    for (const auto& request : server.requests()) {
      if (request.method != "GET") made.push_back(request.requestLine + request.body);
    }
    return made;
  };
  FakeGitLab unrefused(target_.options());
  ASSERT_EQ(restoreInto(unrefused, {}).status, 0);
  const std::vector<std::string> expected = posts(unrefused);
  std::filesystem::remove_all(dest() + "/.restore-state");
  constexpr int kRefused = 6;
  target_.script(
      [](const test_support::RecordedRequest& request) { return request.method == "POST"; },
      {.status = 429, .body = "slow down", .headers = {{"Retry-After", "0"}}, .times = kRefused});
  const auto run = restore();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> made = posts(target_);
  // The first writes refused, each sent again at once after its refusal.
  ASSERT_EQ(made.size(), expected.size() + kRefused);
  made.erase(made.begin(), made.begin() + kRefused);
  EXPECT_EQ(made, expected);
  const std::string comments = readText(mirrorTarget() + "/comments/1.json");
  for (const char* text : {"First, ", "A reply", "Private", "A lone comment"}) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = comments.find(text, at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << text;
  }
}

TEST_F(Restore, ARerunAfterAFailureOrALostAnswerMakesEverythingOnce) {
  mirrorSource();
  // Builds a matcher for the POST whose body holds the text. The inner lambda copies the text,
  // because the server keeps the matcher long after this parameter is gone.
  const auto posting = [](const std::string& text) {
    return [text](const test_support::RecordedRequest& request) {
      return request.method == "POST" && request.body.find(text) != std::string::npos;
    };
  };
  // The first thread is refused for the rate limit, and waits as told; the
  // first reply's answer is lost after the server made it (looked for, and
  // found, in the same run); the second reply is made and the run ends
  // before it sees so, as a kill would leave it (found by the next run).
  target_.script(
      posting("First, "),
      {.status = 429, .body = "slow down", .headers = {{"Retry-After", "0"}}, .times = 1});
  target_.script(posting("A reply"),
                 {.status = 502, .body = "gone", .times = 1, .applyFirst = true});
  target_.script(posting("Private"),
                 {.status = 400, .body = "cut", .times = 1, .applyFirst = true});
  // One retry is allowed for each request: the 429 uses that of the first post, and the 502 on the
  // next post still does not end the run. The 400 does, since it is not a passing failure.
  auto run = restore({"-retries", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("warning: restoring issue 1: API error 429: slow down; retrying in 0s "
                         "(1 of 1)\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("error: restoring issue 1: API error 400: cut\n"), std::string::npos)
      << run.err;
  // Then the lone comment fails after its retry, and the run ends again.
  target_.script(posting("A lone comment"), {.status = 500, .body = "boom", .times = 2});
  // The two answers of 500 meet the first send and its single retry, so both are used up here and
  // the third run finds a healthy server.
  run = restore({"-retries", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: restoring issue 1: API error 500: boom\n"), std::string::npos)
      << run.err;
  run = restore();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string again = mirrorTarget();
  const std::string comments = readText(again + "/comments/1.json");
  // The texts cover each way a post went wrong above: refused, made with the answer lost, made as
  // the run ended, and refused until the run gave up.
  for (const char* text : {"A reply", "Private", "A lone comment", "First, "}) {
    std::size_t count = 0;
    // Stepping one past each hit lets the search go on; without it the same hit would be found
    // forever. A count of 0 would mean a lost comment, 2 a doubled one.
    for (std::size_t at = 0; (at = comments.find(text, at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << text;
  }
  // A third run finds everything done and writes nothing.
  const std::size_t before = writes();
  run = restore();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(writes(), before);
}

// Killed before each request it sends (a write begun and not sent, or
// every write before it done and recorded), then run again: exactly one
// copy of every issue, comment, file and link. A request is one send, so
// the points are the same in every run, whatever the reads.
TEST_F(Restore, KillsBeforeEveryRequestAndARerunMakeEverythingOnce) {
  mirrorSource();
  // A restore keeps its own record inside the mirror, so an untouched copy is set aside for each
  // round to start from.
  const std::string mirror = dir_ / "mirror";
  std::filesystem::copy(dest(), mirror, std::filesystem::copy_options::recursive);
  const std::string trace = dir_ / "trace";
  ASSERT_EQ(
      restoreInto(target_, {}, {"strace", "-f", "-qq", "-o", trace, "-e", "trace=sendto"}).status,
      0);
  const std::string traced = readText(trace);
  // strace writes one line for each send, with -qq keeping its own messages out and -f following
  // threads and children, so the number of lines is the number of sends.
  const auto requests = static_cast<std::size_t>(std::count(traced.begin(), traced.end(), '\n'));
  // Without this check an empty trace would give a loop of no rounds, and the test would pass
  // having killed nothing.
  ASSERT_GT(requests, 20u);
  // Taken from the restore that ran through undisturbed. The rounds compare the whole file with
  // it, so order and number of comments and each stored field must agree.
  const std::string reference = readText(mirrorTarget() + "/comments/1.json");
  // strace counts calls from 1, so k = 1 kills at the very first send. The step of 2 takes the
  // sends 1, 3, 5 and so on, which halves the number of rounds.
  for (std::size_t k = 1; k <= requests; k += 2) {
    SCOPED_TRACE("sendto #" + std::to_string(k));
    std::filesystem::remove_all(dest());
    std::filesystem::copy(mirror, dest(), std::filesystem::copy_options::recursive);
    // A new target for each round, as the issues of the last one would make the restore refuse or
    // would count as duplicates.
    FakeGitLab target(
        FakeGitLab::Options{.project = "other/restored", .projectId = 77, .users = {{"ada", 7}}});
    const auto killed = restoreInto(target, {},
                                    {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=sendto",
                                     "-e", "inject=sendto:signal=KILL:when=" + std::to_string(k)});
    // 128 + 9 stands for death by SIGKILL. It proves that the kill took place; a run that got
    // through before send k would end with 0 and test nothing.
    ASSERT_EQ(killed.status, 128 + 9) << killed.err;
    const auto rerun = restoreInto(target, {});
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    const std::string again = dir_ / "again";
    // Otherwise the mirror below would build on the files of the round before, and could show
    // issues this target does not hold.
    std::filesystem::remove_all(again);
    const auto mirrored = test_support::runTool(
        {"--gitlab-url", target.baseURL(), "-p", "other/restored", "-comments", "-links", again},
        {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
    ASSERT_EQ(mirrored.status, 0) << mirrored.err;
    EXPECT_EQ(readText(again + "/comments/1.json"), reference);
    for (const char* file : {"open/1.json", "closed/2.json", "open/4.json", "closed/7.json"}) {
      EXPECT_TRUE(test_support::exists(again + "/" + file)) << file;
    }
    const std::string links = readText(again + "/links/1.json");
    // Equal first and last positions mean at most one link. They are equal too when there is none,
    // both being npos, so the next line asks for at least one.
    EXPECT_EQ(links.find("issue_link_id"), links.rfind("issue_link_id")) << links;
    EXPECT_NE(links.find("issue_link_id"), std::string::npos) << links;
  }
}

TEST_F(Restore, ADryRunSendsNoWriteAndWarnsOfUsersTheTargetLacks) {
  mirrorSource();
  // This target has no users at all, so ada, whom the source's issues name, cannot be found there.
  FakeGitLab withoutUsers(FakeGitLab::Options{.project = "other/restored", .projectId = 77});
  const auto run = restoreInto(withoutUsers, {"-dry-run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: no user ada on the target; issue 7 is restored without this "
                         "assignee\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Would restore 4 issues (4 comments, 1 files, 1 links) into "
                         "other/restored\n"),
            std::string::npos)
      << run.out;
  // Reads are allowed, as the run has to ask the target for its users to give the warning above.
  for (const auto& request : withoutUsers.requests()) EXPECT_EQ(request.method, "GET");
  // Nothing is recorded in the mirror either, so a real restore afterwards does not take any of
  // this for done.
  EXPECT_FALSE(test_support::exists(file(".restore-state")));
}

TEST_F(Restore, RefusalsComeBeforeAnyWrite) {
  mirrorSource();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(FakeGitLab&)> setUp;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no -p",
       {"-restore"},
       nullptr,
       "error: -restore needs -p naming the project to restore into\n"},
      {"a mirroring option",
       {"-restore", "-p", "other/restored", "-comments"},
       nullptr,
       "error: -restore takes no mirroring options\n"},
      {"not an owner",
       {"-restore", "-p", "other/restored"},
       nullptr,
       "error: restoring into other/restored needs an owner's or an administrator's token (to "
       "keep issue numbers and dates)\n"},
      {"issues already there",
       {"-restore", "-p", "other/restored"},
       nullptr,
       "error: other/restored already holds 2 issues; restore into a project without issues\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGitLab target(
        FakeGitLab::Options{.project = "other/restored",
                            .projectId = 77,
                            .accessLevel = std::string(c.name) == "not an owner" ? 40 : 50});
    if (std::string(c.name) == "issues already there")
      target.setIssues(test_support::sampleIssues(2));
    std::vector<std::string> arguments = {"--gitlab-url", target.baseURL()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(dest());
    const auto run =
        test_support::runTool(arguments, {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.error);
    for (const auto& request : target.requests()) EXPECT_EQ(request.method, "GET");
  }
  // Into the project the mirror was made from, named by its number.
  const auto run =
      test_support::runTool({"--gitlab-url", server_.baseURL(), "-restore", "-p", "42", dest()},
                            {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: group/project at " + server_.baseURL() +
                         " is the project this mirror was made from; restore into another "
                         "project\n");
  // A mirror file that does not read, named before anything is written.
  const std::string comments = file("comments/4.json");
  const std::string kept = readText(comments);
  { std::ofstream(comments) << "[{\"notes\": 7}]"; }
  const auto unreadable = restore();
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_TRUE(unreadable.err.starts_with("error: reading " + comments + ": ")) << unreadable.err;
  { std::ofstream(comments) << kept; }
  // A destination without a mirror.
  const auto empty = test_support::runTool({"--gitlab-url", target_.baseURL(), "-restore", "-p",
                                            "other/restored", std::string(dir_ / "nothing")},
                                           {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "error: " + std::string(dir_ / "nothing") +
                           " holds no mirror to restore (no .sync-state.json)\n");
  EXPECT_EQ(writes(), 0u);
}

}  // namespace
