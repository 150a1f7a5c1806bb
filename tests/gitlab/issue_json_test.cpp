#include "gitlab/issue_json.hpp"

#include <gtest/gtest.h>

#include "error_assertions.hpp"

namespace gitlab {
namespace {

// An issue as the server sends it: many members that are not kept, nulls.
constexpr const char* kServerIssue = R"({
  "id": 1001, "iid": 17, "project_id": 42,
  "title": "Crash on <save> & \"quit\"",
  "description": null,
  "state": "closed",
  "created_at": "2024-01-02T03:04:05.120+00:00",
  "updated_at": "2024-02-03T04:05:06.000Z",
  "closed_at": "2024-02-03T04:05:06+02:00",
  "closed_by": {"id": 9, "username": "root"},
  "labels": ["bug", "crash"],
  "milestone": {"id": 5, "iid": 1, "title": "v1.0", "state": "active", "due_date": null},
  "assignees": [{"id": 7, "username": "ada", "name": "Ada", "avatar_url": "x"}],
  "author": {"id": 3, "username": "grace", "name": "Grace", "state": "active"},
  "assignee": {"id": 7},
  "user_notes_count": 4, "upvotes": 1, "confidential": false,
  "time_stats": {"time_estimate": 0},
  "web_url": "https://gitlab.example.com/g/p/-/issues/17"
})";

constexpr const char* kStoredIssue = R"({
  "id": 1001,
  "iid": 17,
  "title": "Crash on \u003csave\u003e \u0026 \"quit\"",
  "description": "",
  "state": "closed",
  "created_at": "2024-01-02T03:04:05.12Z",
  "updated_at": "2024-02-03T04:05:06Z",
  "closed_at": "2024-02-03T04:05:06+02:00",
  "labels": [
    "bug",
    "crash"
  ],
  "author": {
    "id": 3,
    "username": "grace",
    "name": "Grace"
  },
  "assignees": [
    {
      "id": 7,
      "username": "ada",
      "name": "Ada"
    }
  ],
  "milestone": {
    "id": 5,
    "title": "v1.0"
  },
  "web_url": "https://gitlab.example.com/g/p/-/issues/17"
})";

TEST(IssueJson, ServerObjectBecomesTheExactStoredText) {
  const auto issue = decodeIssue(kServerIssue);
  ASSERT_TRUE(issue.ok()) << issue.error().message();
  EXPECT_EQ(encodeIssue(issue.value()), kStoredIssue);
  // The stored text reads back to itself.
  EXPECT_EQ(encodeIssue(decodeIssue(kStoredIssue).value()), kStoredIssue);
}

TEST(IssueJson, MissingMembersAreWrittenAsZeroValuesAndNulls) {
  EXPECT_EQ(encodeIssue(decodeIssue(R"({"iid":3,"labels":[],"assignees":null})").value()),
            R"({
  "id": 0,
  "iid": 3,
  "title": "",
  "description": "",
  "state": "",
  "created_at": "0001-01-01T00:00:00Z",
  "updated_at": "0001-01-01T00:00:00Z",
  "closed_at": null,
  "labels": [],
  "author": {
    "id": 0,
    "username": "",
    "name": ""
  },
  "assignees": null,
  "milestone": null,
  "web_url": ""
})");
}

TEST(IssueJson, RejectsWrongTypesInNestedRecords) {
  EXPECT_TRUE(test_support::failsWith(decodeIssue(R"({"author":{"id":"3"}})"),
                                      R"("author.id": expected an integer)"));
  EXPECT_TRUE(test_support::failsWith(decodeIssue(R"({"assignees":[{"id":1},{"name":2}]})"),
                                      R"("assignees[1].name": expected a string)"));
  EXPECT_TRUE(test_support::failsWith(decodeIssue(R"({"milestone":[]})"),
                                      R"("milestone": expected an object)"));
  EXPECT_TRUE(test_support::failsWith(decodeIssue(R"({"closed_at":"soon"})"),
                                      R"("closed_at": expected an RFC 3339 timestamp)"));
}

}  // namespace
}  // namespace gitlab
