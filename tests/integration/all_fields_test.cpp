// -all-fields: issue and comments files keep every member the server sends,
// as received; the sync state records the form, and a run in the other form
// fetches and writes every file again.

#include <gtest/gtest.h>

#include <sstream>

#include "gitlab/issue_json.hpp"
#include "mirror_fixture.hpp"
#include "support/timestamp.hpp"

namespace {

using test_support::FakeIssue;
using test_support::fixture;
using test_support::MirrorTest;
using test_support::onDiscussions;
using test_support::onIssueList;
using test_support::readText;
using test_support::treeWithoutSyncTime;

// The elements of a page indented as the server indents it (two spaces, one
// member per line), each as a file keeps it: without the page's indentation.
std::vector<std::string> elementsOf(const std::string& page) {
  std::vector<std::string> elements;
  std::istringstream lines(page);
  std::string line, element;
  while (std::getline(lines, line)) {
    if (line == "[" || line == "]") continue;
    element += (element.empty() ? "" : "\n") + line.substr(2);
    if (line == "  }" || line == "  },") {
      if (element.ends_with(',')) element.pop_back();
      elements.push_back(std::move(element));
      element.clear();
    }
  }
  return elements;
}

// The issue the server sends as `json`.
FakeIssue issueSentAs(const std::string& json) {
  const gitlab::Issue issue = gitlab::decodeIssue(json).value();
  return {.id = issue.id,
          .iid = issue.iid,
          .title = issue.title,
          .state = issue.state,
          .createdAt = support::formatTimestamp(issue.createdAt),
          .updatedAt = support::formatTimestamp(issue.updatedAt),
          .json = json};
}

class AllFields : public MirrorTest {
 protected:
  std::size_t requestsMatching(const test_support::RequestMatcher& matcher) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += matcher(request) ? 1U : 0U;
    return count;
  }
};

TEST_F(AllFields, KeepsEveryMemberOfIssuesAndNotesAsReceived) {
  // Three issues of the documented shape and one of a paid tier, with an id
  // past 2^53; then numbers that are not integers, kept as written.
  const std::vector<std::string> documented = elementsOf(fixture("issues-page-complete.json"));
  ASSERT_EQ(documented.size(), 4u);
  std::vector<FakeIssue> issues;
  for (const std::string& json : documented) issues.push_back(issueSentAs(json));
  issues.push_back(issueSentAs(
      R"({"iid":30,"weight":1.50,"time":2e3,"id":99,"state":"opened","title":"t",)"
      R"("created_at":"2016-01-04T15:31:46+01:00","updated_at":"2016-01-04T15:31:46+01:00",)"
      R"("description":null,"labels":[],"author":{},"links":{"a":[[],{}]}})"));
  server_.setIssues(issues);
  server_.setDiscussionPages(14, {fixture("issue-discussions-page.json")});
  server_.setDiscussionPages(
      30, {R"([{"id":"d1","notes":[{"id":5,"type":"DiffNote","body":"x",)"
           R"("position":{"base_sha":"a1","new_line":12,"old_line":null,"line_range":)"
           R"({"start":{"type":"new"}}},"created_at":"2016-01-05T00:00:00Z"}]}])"});

  const auto run = sync({"-all-fields", "-comments"});
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(readText(file("closed/1.json")), documented[0]);
  EXPECT_EQ(readText(file("open/6.json")), documented[1]);
  EXPECT_EQ(readText(file("open/14.json")), documented[2]);
  EXPECT_EQ(readText(file("open/21.json")), documented[3]);
  EXPECT_EQ(readText(file("open/30.json")),
            "{\n  \"iid\": 30,\n  \"weight\": 1.50,\n  \"time\": 2e3,\n  \"id\": 99,\n"
            "  \"state\": \"opened\",\n  \"title\": \"t\",\n"
            "  \"created_at\": \"2016-01-04T15:31:46+01:00\",\n"
            "  \"updated_at\": \"2016-01-04T15:31:46+01:00\",\n  \"description\": null,\n"
            "  \"labels\": [],\n  \"author\": {},\n  \"links\": {\n    \"a\": [\n      [],\n"
            "      {}\n    ]\n  }\n}");
  // The page as sent but for "&", which the files escape as every string.
  std::string discussions = fixture("issue-discussions-page.json");
  while (discussions.ends_with('\n')) discussions.pop_back();
  discussions.replace(discussions.find("&d="), 1, "\\u0026");
  EXPECT_EQ(readText(file("comments/14.json")), discussions);
  EXPECT_EQ(readText(file("comments/30.json")),
            "[\n  {\n    \"id\": \"d1\",\n    \"notes\": [\n      {\n        \"id\": 5,\n"
            "        \"type\": \"DiffNote\",\n        \"body\": \"x\",\n"
            "        \"position\": {\n          \"base_sha\": \"a1\",\n"
            "          \"new_line\": 12,\n          \"old_line\": null,\n"
            "          \"line_range\": {\n            \"start\": {\n"
            "              \"type\": \"new\"\n            }\n          }\n        },\n"
            "        \"created_at\": \"2016-01-05T00:00:00Z\"\n      }\n    ]\n  }\n]");
  EXPECT_NE(
      readText(file(".sync-state.json")).find("\"issue_count\": 5,\n  \"all_fields\": true\n}"),
      std::string::npos);

  // The indexes are those of the same issues kept trimmed.
  const std::string trimmed = dir_ / "trimmed";
  ASSERT_EQ(syncInto(trimmed, {"-comments"}).status, 0);
  EXPECT_EQ(readText(file("index.json")), readText(trimmed + "/index.json"));
  EXPECT_EQ(readText(file(".issues-index.json")), readText(trimmed + "/.issues-index.json"));
}

TEST_F(AllFields, AMemberTheIssueFilesRefuseFailsTheRunInTheSameWords) {
  const std::string fine = R"("title":"t","state":"opened","updated_at":"2024-01-01T00:00:00Z")";
  for (const std::string& json :
       {R"({"id":1,"iid":1,"created_at":"yesterday",)" + fine + "}",
        R"({"id":1,"iid":"1","created_at":"2024-01-01T00:00:00Z",)" + fine + "}",
        R"({"id":1,"iid":1,"created_at":"2024-01-01T00:00:00Z","author":[],)" + fine + "}"}) {
    SCOPED_TRACE(json);
    server_.setIssues({{.id = 1, .iid = 1, .json = json}});
    const auto trimmed = syncInto(dir_ / "trimmed");
    const auto whole = syncInto(dir_ / "whole", {"-all-fields"});
    EXPECT_EQ(trimmed.status, 1);
    EXPECT_EQ(whole.status, trimmed.status);
    EXPECT_EQ(whole.err, trimmed.err);
  }
}

TEST_F(AllFields, SwitchingFormFetchesAndRewritesEveryFileEitherWay) {
  server_.setIssues(test_support::sampleIssues(5));
  server_.setDiscussionPages(2, {fixture("issue-discussions-page.json")});
  server_.setIssueListPages(3, "resource_state_events", {fixture("issue-state-events-page.json")});
  const std::vector<std::string> companions = {"-comments", "-events"};
  std::vector<std::string> wholeOptions = companions;
  wholeOptions.push_back("-all-fields");
  const std::string trimmed = dir_ / "trimmed";
  const std::string whole = dir_ / "whole";
  ASSERT_EQ(syncInto(trimmed, companions).status, 0);
  ASSERT_EQ(syncInto(whole, wholeOptions).status, 0);
  ASSERT_NE(treeWithoutSyncTime(trimmed), treeWithoutSyncTime(whole));
  const auto expectSync = [&](const std::vector<std::string>& options, const std::string& first) {
    const auto run = sync(options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(first)) << run.out;
  };

  // On in one run: every issue, comments and events file fetched again.
  expectSync(companions, "Full sync\n");
  server_.clearRequests();
  expectSync(wholeOptions, "Full sync\n");
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(whole));
  for (std::int64_t iid = 1; iid <= 5; ++iid) {
    EXPECT_EQ(requestsMatching(onDiscussions(iid)), 1u) << iid;
    EXPECT_EQ(requestsMatching(onIssueList(iid, "resource_state_events")), 1u) << iid;
  }
  expectSync(wholeOptions, "Incremental sync from ");

  // Off again: the mirror a trimmed run makes, the state without the member.
  expectSync(companions, "Full sync\n");
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(trimmed));

  // The issues first, the comments in a later run with their option: each
  // companion keeps its files' form in its own window.
  expectSync({"-all-fields"}, "Full sync\n");
  expectSync(wholeOptions, "Incremental sync from ");
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(whole));
}

}  // namespace
