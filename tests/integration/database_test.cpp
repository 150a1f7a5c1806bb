// -database and -search: DEST/mirror.sqlite read back with the real SQLite
// shell and searched through the tool, against the fake server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mirror_fixture.hpp"
#include "syscall_trace.hpp"

// Named, so that the unity build's other tests' helpers stay apart.
namespace database_test {
namespace {

using test_support::FakeIssue;
using test_support::MirrorTest;
using test_support::ToolRun;

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What the stock sqlite3 shell prints for `sql` on the database `path`.
std::string sqlite(const std::string& path, const std::string& sql) {
  const std::string command =
      "sqlite3 -batch " + shellQuoted(path) + " " + shellQuoted(sql) + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// The rows of every plain table and the meta that do not depend on when the
// files were written: what a database holds of the mirror.
std::string rowsOf(const std::string& path) {
  return sqlite(path,
                "SELECT * FROM issues ORDER BY iid; SELECT * FROM merge_requests ORDER BY iid; "
                "SELECT * FROM notes ORDER BY note_id; SELECT * FROM events ORDER BY 1, 2, 3, 4; "
                "SELECT * FROM links ORDER BY 1, 2; SELECT * FROM labels ORDER BY name; "
                "SELECT * FROM meta WHERE key NOT IN ('files_as_of', 'last_run') ORDER BY key; "
                "SELECT rowid FROM issues_fts WHERE issues_fts MATCH 'edited' ORDER BY rowid; "
                "SELECT rowid FROM notes_fts WHERE notes_fts MATCH 'comment' ORDER BY rowid; "
                "INSERT INTO issues_fts(issues_fts, rank) VALUES ('integrity-check', 1); "
                "INSERT INTO notes_fts(notes_fts, rank) VALUES ('integrity-check', 1); "
                "PRAGMA integrity_check;");
}

// A copy of the mirror `from` at `to` with its files' times: as a database
// notices, a directory's time is part of what it holds.
void copyMirror(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  ASSERT_EQ(std::system(("cp -a " + shellQuoted(from) + " " + shellQuoted(to)).c_str()), 0);
}

FakeIssue issue(std::int64_t iid, std::string title, std::string description) {
  FakeIssue made;
  made.id = 1000 + iid;
  made.iid = iid;
  made.title = std::move(title);
  made.description = std::move(description);
  return made;
}

// `made`'s server object with another author and labels.
void authoredBy(FakeIssue& made, const std::string& username, const std::string& labels) {
  std::string json = test_support::richIssueJson(made);
  json.replace(json.find("\"grace\""), 7, "\"" + username + "\"");
  json.replace(json.find("[\"bug\",\"ui\"]"), 12, labels);
  made.json = json;
}

std::string note(std::int64_t id, const std::string& body, const std::string& author,
                 const std::string& at) {
  return R"({"id":)" + std::to_string(id) + R"(,"body":")" + body +
         R"(","author":{"id":5,"username":")" + author + R"(","name":"D"},"created_at":")" + at +
         R"(","updated_at":")" + at + R"(","system":false})";
}

class Database : public MirrorTest {
 protected:
  std::string database() const { return file("mirror.sqlite"); }
  void syncDatabase(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = {"-comments", "-database"};
    options.insert(options.end(), extra.begin(), extra.end());
    const ToolRun run = sync(options);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  ToolRun search(const std::string& query, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> arguments = {"-search", query};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(dest());
    return test_support::runTool(arguments);
  }

  // Six issues, each found by its own words: accents, CJK, a phrase, a
  // comment, another author and label, a closed one created later.
  std::vector<FakeIssue> corpus() {
    std::vector<FakeIssue> issues = {
        issue(1, "Crash on the café menu", "Steps: open it"),
        issue(2, "Rendering glitch", "the app crashes when the cafe opens"),
        issue(3, "東京都に住む人のための案内", "地図"),
        issue(4, "Unrelated", "nothing here"),
        issue(5, "Null pointer in the parser", "seen twice"),
        issue(6, "Old layout", "pointer null, parser fine"),
    };
    issues[4].state = "closed";
    issues[4].createdAt = "2024-06-01T10:00:00Z";
    issues[4].updatedAt = "2024-06-02T00:00:00Z";
    authoredBy(issues[4], "linus", R"(["backend"])");
    issues[5].updatedAt = "2024-02-01T00:00:00Z";
    server_.setDiscussionPages(
        4, {"[{\"id\":\"d4\",\"notes\":[" +
            note(41, "a segfault deep in the parser", "dave", "2024-03-05T09:00:00Z") + "]}]"});
    return issues;
  }
};

// What each query lists, best first, as the lines' numbers; and the status.
struct QueryCase {
  std::string query;
  std::vector<std::string> numbers;
};

std::vector<std::string> numbersIn(const std::string& out) {
  std::vector<std::string> numbers;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    if (out[at] == '#' || out[at] == '!') numbers.push_back(out.substr(at, out.find(' ', at) - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return numbers;
}

TEST_F(Database, QueriesFindWordsFoldedPhrasesPrefixesCjkAndFilters) {
  server_.setIssues(corpus());
  syncDatabase();
  const std::vector<QueryCase> cases = {
      {"café", {"#1", "#2"}},
      {"CAFE", {"#1", "#2"}},
      {"東京", {"#3"}},
      {"京都", {"#3"}},
      {"住む", {"#3"}},
      {"都", {"#3"}},
      {"地図", {"#3"}},
      {"\"null pointer\"", {"#5"}},
      {"\"pointer null\"", {"#6"}},
      {"crash*", {"#1", "#2"}},
      {"crash", {"#1"}},
      {"parser", {"#5", "#6", "#4"}},
      {"parser NOT null", {"#4"}},
      {"segfault OR glitch", {"#2", "#4"}},
      {"(segfault OR glitch) 地図", {}},
      {"menu 東京 OR (app cafe)", {"#2"}},
      {"author:linus", {"#5"}},
      {"label:backend state:closed", {"#5"}},
      {"label:bug label:ui state:closed", {}},
      {"parser author:grace", {"#6", "#4"}},
      {"after:2024-06-01", {"#5"}},
      {"before:2024-05-31 pointer", {"#6"}},
      {"kind:mr", {}},
      {"state:opened", {"#6", "#4", "#3", "#2", "#1"}},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.query);
    const ToolRun run = search(c.query);
    EXPECT_EQ(run.status, c.numbers.empty() ? 1 : 0) << run.err;
    EXPECT_EQ(numbersIn(run.out), c.numbers) << run.out;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(numbersIn(search("state:opened", {"-n", "2"}).out),
            (std::vector<std::string>{"#6", "#4"}));
}

// Matches that rank the same are listed newest first, also where the
// list stops among them; a filter does not change that order.
TEST_F(Database, EqualMatchesAreListedNewestFirstUpToTheLimit) {
  std::vector<FakeIssue> issues;
  for (const std::int64_t iid : {1, 2, 3, 4}) {
    issues.push_back(issue(iid, "Printer jam", "the tray sticks"));
  }
  issues[0].updatedAt = "2024-01-02T00:00:00Z";
  issues[1].updatedAt = "2024-01-04T00:00:00Z";
  issues[2].updatedAt = "2024-01-01T00:00:00Z";
  issues[3].updatedAt = "2024-01-03T00:00:00Z";
  server_.setIssues(issues);
  syncDatabase();
  for (const std::string query : {"printer", "tray", "printer state:opened"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(numbersIn(search(query, {"-n", "2"}).out), (std::vector<std::string>{"#2", "#4"}));
    EXPECT_EQ(numbersIn(search(query).out), (std::vector<std::string>{"#2", "#4", "#1", "#3"}));
  }
}

// The lines as a pipe gets them: the match in brackets, a comment's author
// and day after its snippet.
TEST_F(Database, ALineNamesTheItemAndItsSnippetMarksTheMatch) {
  server_.setIssues(corpus());
  syncDatabase();
  ToolRun run = search("segfault");
  EXPECT_EQ(run.out,
            "#4  opened  2024-01-01  Unrelated\n"
            "    a [segfault] deep in the parser — dave, 2024-03-05\n");
  run = search("menu");
  EXPECT_EQ(run.out,
            "#1  opened  2024-01-01  Crash on the café menu\n"
            "    Crash on the café [menu]\n");
  EXPECT_EQ(search("author:linus").out, "#5  closed  2024-06-02  Null pointer in the parser\n");
}

// A merge request is listed as GitLab names it, and kind: keeps the kinds
// apart; its approvals and a note of its review are rows of their own.
TEST_F(Database, MergeRequestsAreSearchedBesideIssues) {
  server_.setIssues(corpus());
  FakeIssue mergeRequest = issue(7, "Fix the parser crash", "guards the null pointer");
  mergeRequest.state = "merged";
  mergeRequest.updatedAt = "2024-04-01T00:00:00Z";
  server_.setMergeRequests({mergeRequest});
  server_.setMergeRequestListPages(
      7, "discussions",
      {"[{\"id\":\"m7\",\"notes\":[" +
       note(71, "reviewed the guard", "ken", "2024-03-30T00:00:00Z") + "]}]"});
  syncDatabase({"-merge-requests"});
  EXPECT_EQ(search("guards").out,
            "!7  merged  2024-04-01  Fix the parser crash\n"
            "    [guards] the null pointer\n");
  EXPECT_EQ(numbersIn(search("parser").out), (std::vector<std::string>{"#5", "!7", "#6", "#4"}));
  EXPECT_EQ(numbersIn(search("parser kind:mr").out), std::vector<std::string>{"!7"});
  EXPECT_EQ(numbersIn(search("state:merged").out), std::vector<std::string>{"!7"});
  EXPECT_EQ(search("guard kind:mr").out,
            "!7  merged  2024-04-01  Fix the parser crash\n"
            "    reviewed the [guard] — ken, 2024-03-30\n");
  EXPECT_EQ(sqlite(database(), "SELECT kind, iid FROM notes WHERE note_id = 71;"),
            "merge_request|7\n");
}

TEST_F(Database, AQueryThatDoesNotReadIsAnErrorQuotingItsPart) {
  server_.setIssues(corpus());
  syncDatabase();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NOT crash",
       "error: cannot read the query at \"NOT\": an operator with nothing on one side\n"},
      {"crash OR",
       "error: cannot read the query at \"OR\": an operator with nothing on one side\n"},
      {"\"null pointer",
       "error: cannot read the query at \"\\\"null pointer\": a phrase's closing quote is "
       "missing\n"},
      {"(crash", "error: cannot read the query at \"(\": a parenthesis without its pair\n"},
      {"state:gone",
       "error: cannot read the query at \"state:gone\": state: wants opened, closed or merged\n"},
      {"after:2024-6-1",
       "error: cannot read the query at \"after:2024-6-1\": after: wants a day as YYYY-MM-DD\n"},
  };
  for (const auto& [query, error] : cases) {
    SCOPED_TRACE(query);
    const ToolRun run = search(query);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, error);
    EXPECT_EQ(run.out, "");
  }
  // Characters FTS5 would read as syntax are words.
  const ToolRun syntax = search("crash: NEAR(x) ^menu -y");
  EXPECT_EQ(syntax.status, 1) << syntax.err;
}

TEST_F(Database, AMirrorWithoutADatabaseSaysHowToMakeOne) {
  server_.setIssues(corpus());
  ASSERT_EQ(sync().status, 0);
  ToolRun run = search("crash");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "error: " + dest() +
                         " has no mirror.sqlite; run with -database (add -offline to build it "
                         "from the files)\n");
  run = test_support::runTool({"-offline", "-database", dest()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Rebuilding mirror.sqlite from the files…\n"), std::string::npos);
  EXPECT_EQ(numbersIn(search("crash").out), std::vector<std::string>{"#1"});
  EXPECT_EQ(sqlite(database(),
                   "PRAGMA user_version; SELECT value FROM meta WHERE key = "
                   "'schema_version'; PRAGMA journal_mode;"),
            "1\n1\nwal\n");
}

// A hostile title and description: their escape sequences and controls
// are shown as text, never sent to the terminal.
TEST_F(Database, ControlCharactersOfATextNeverReachTheOutput) {
  std::vector<FakeIssue> issues = {issue(1,
                                         "evil\x1b]0;owned\x07title \xe2\x80\xae"
                                         "desrever",
                                         "beware\x1b[2J\x1b[31m red\r\nline\x9b \xc2\x9b"
                                         "31m done")};
  server_.setIssues(issues);
  syncDatabase();
  const ToolRun run = search("beware OR evil");
  EXPECT_EQ(run.status, 0);
  for (const char c : run.out) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || c == '\n') << static_cast<int>(byte);
  }
  EXPECT_EQ(run.out.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(run.out.find("]0;owned"), std::string::npos) << run.out;
}

// A sweep's deletion is a mark the filter finds; an issue changed by a
// run without -database is found by its new text once the search has made
// the database again.
TEST_F(Database, DeletedItemsAndRunsWithoutTheDatabaseAreFollowed) {
  auto issues = corpus();
  server_.setIssues(issues);
  syncDatabase();
  server_.setIssues({issues.begin(), issues.begin() + 5});
  syncDatabase({"-sweep"});
  EXPECT_EQ(numbersIn(search("is:deleted").out), std::vector<std::string>{"#6"});
  EXPECT_EQ(numbersIn(search("layout").out), std::vector<std::string>{"#6"});

  issues[3].title = "Renamed outside";
  issues[3].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-comments"}).status, 0);
  const ToolRun run = search("renamed");
  EXPECT_EQ(run.out,
            "Rebuilding mirror.sqlite from the files…\n"
            "#4  opened  2099-01-01  Renamed outside\n"
            "    [Renamed] outside\n");
}

// A run without -database that wrote an issue file and failed before its
// sync state moved on: the files are not what the database holds.
TEST_F(Database, AFailedRunWithoutTheDatabaseStillLeavesItOutOfStep) {
  auto issues = corpus();
  server_.setIssues(issues);
  syncDatabase();
  issues[0].title = "Retitled before the failure";
  issues[0].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  server_.script(test_support::onDiscussions(1), {.status = 403});
  ASSERT_NE(sync({"-comments"}).status, 0);
  const ToolRun run = search("failure");
  EXPECT_EQ(run.out,
            "Rebuilding mirror.sqlite from the files…\n"
            "#1  opened  2099-01-01  Retitled before the failure\n"
            "    Retitled before the [failure]\n");
}

TEST_F(Database, ADatabaseOfAnOlderSchemaIsRebuilt) {
  server_.setIssues(corpus());
  syncDatabase();
  const std::string rows = rowsOf(database());
  ASSERT_EQ(sqlite(database(), "DROP TABLE events; PRAGMA user_version = 0;"), "");
  const ToolRun run = sync({"-comments", "-database"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Rebuilding mirror.sqlite from the files…\n"), std::string::npos);
  EXPECT_EQ(rowsOf(database()), rows);
}

// Kills at each write of the database, in a run that brings it up to date
// and in one that rebuilds it: after each, a client reads the old rows or
// the new, and the next run leaves the rows a rebuild from the files makes.
// The run that brings it up to date prints no progress line.
TEST_F(Database, AKillAtAnyWriteOfTheDatabaseLeavesWhatTheNextRunMakesWhole) {
  auto issues = test_support::sampleIssues(20);
  server_.setIssues(issues);
  for (std::int64_t iid = 1; iid <= 20; iid += 3) {
    server_.setDiscussionPages(
        iid, {"[{\"id\":\"d\",\"notes\":[" +
              note(100 + iid, "a comment", "dave", "2024-03-05T09:00:00Z") + "]}]"});
  }
  const std::string withDatabase = dir_ / "with";
  const std::string without = dir_ / "without";
  ASSERT_EQ(syncInto(withDatabase, {"-comments", "-database"}).status, 0);
  ASSERT_EQ(syncInto(without, {"-comments"}).status, 0);
  for (FakeIssue& changed : issues) {
    if (changed.iid % 4 == 0) changed.title += " edited";
    if (changed.iid % 4 == 0) changed.updatedAt = "2099-01-01T00:00:00Z";
  }
  server_.setIssues(issues);

  const std::set<std::string> traced = {"openat", "pwrite64", "fdatasync", "fsync",
                                        "rename", "unlink",   "ftruncate"};
  for (const std::string& start : {withDatabase, without}) {
    const std::string old =
        fs::exists(start + "/mirror.sqlite") ? rowsOf(start + "/mirror.sqlite") : "";
    const std::string reference = dir_ / "reference";
    copyMirror(start, reference);
    const std::string trace = dir_ / "trace";
    const ToolRun traced_run = test_support::runTool(
        {"--gitlab-url", server_.baseURL(), "-p", "group/project", "-comments", "-database",
         reference},
        {.set = {{"GITLAB_TOKEN", test_support::kTestToken}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .wrapper = test_support::underStrace({"-o", trace, "-e", test_support::traceOf(traced)})});
    ASSERT_EQ(traced_run.status, 0) << traced_run.err;
    EXPECT_EQ(traced_run.out.find("Rebuilding") != std::string::npos, start == without)
        << traced_run.out;
    const std::string rows = rowsOf(reference + "/mirror.sqlite");
    ASSERT_NE(rows.find("edited"), std::string::npos);
    std::vector<test_support::TracedCall> writes;
    for (const auto& call : test_support::mainThreadCalls(test_support::readText(trace), traced)) {
      if (call.line.find("mirror.sqlite") != std::string::npos) writes.push_back(call);
    }
    ASSERT_GE(writes.size(), 4u);
    // The first and last calls, and a dozen spread between them.
    std::vector<test_support::TracedCall> points;
    const std::size_t step = std::max<std::size_t>(1, writes.size() / 12);
    for (std::size_t i = 0; i < writes.size(); i += step) points.push_back(writes[i]);
    if (points.back().line != writes.back().line) points.push_back(writes.back());
    for (const auto& point : points) {
      SCOPED_TRACE(start + " at " + point.name + " #" + std::to_string(point.occurrence) + ": " +
                   point.line);
      copyMirror(start, dest());
      const ToolRun killed = test_support::runTool(
          {"--gitlab-url", server_.baseURL(), "-p", "group/project", "-comments", "-database",
           dest()},
          {.set = {{"GITLAB_TOKEN", test_support::kTestToken}, {"ASAN_OPTIONS", "detect_leaks=0"}},
           .wrapper = test_support::killAt(point)});
      EXPECT_NE(killed.status, 0);
      // What a client reads at once: the old database, the new one, or none
      // where there was none.
      if (fs::exists(database())) {
        const std::string now = rowsOf(database());
        EXPECT_TRUE(now == rows || (!old.empty() && now == old)) << now;
      } else {
        EXPECT_EQ(old, "");
      }
      syncDatabase();
      EXPECT_EQ(rowsOf(database()), rows);
    }
  }
}

}  // namespace
}  // namespace database_test
