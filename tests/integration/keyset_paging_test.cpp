// Projects past an instance's offset limit: the issues are listed again by
// keyset when a deep offset page is refused, and by keyset from the start
// once the state remembers it.

#include <gtest/gtest.h>

#include <set>

#include "mirror_fixture.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::MirrorTest;
using test_support::readText;
using test_support::RecordedRequest;
using test_support::treeWithoutSyncTime;
using test_support::writeText;

// Puts 1000 issues behind a fake server that refuses offset pages past this limit, and checks that
// the sync switches to keyset listing and ends with the same files. At 100 issues a page, three
// offset pages fit within 300 and the fourth is refused. The expected tree comes from a reference
// run on the same server, so it has to be made before limitOffsets is called. The trees are
// compared without the sync time and without the state member that records keyset paging, as these
// differ by design.
constexpr std::size_t kLimit = 300;

bool isKeyset(const RecordedRequest& request) {
  return request.query("pagination") == "keyset";
}

class KeysetPaging : public MirrorTest {
 protected:
  void SetUp() override { server_.setIssues(test_support::sampleIssues(1000)); }

  // The tree a server without the limit leaves, with the same options.
  std::map<std::string, std::string> unlimitedTree(const std::vector<std::string>& options = {}) {
    // The reference goes into a directory of its own, leaving dest() untouched so that the run
    // under test is still a first run. Its requests are cleared afterwards to keep them out of the
    // later counts.
    const std::string reference = dir_ / "reference";
    EXPECT_EQ(syncInto(reference, options).status, 0);
    server_.clearRequests();
    auto tree = treeWithoutSyncTime(reference);
    return tree;
  }

  std::vector<RecordedRequest> keysetRequests() const {
    std::vector<RecordedRequest> keyset;
    for (const RecordedRequest& request : server_.requests()) {
      if (isKeyset(request)) keyset.push_back(request);
    }
    return keyset;
  }
};

// The state of a keyset listing says so; its other members are as always.
std::map<std::string, std::string> withoutPagingMember(std::map<std::string, std::string> tree) {
  // The map is a copy, so the caller's tree keeps its state text. A missing state file would
  // appear here as an empty entry and make the comparison fail.
  std::string& state = tree[".sync-state.json"];
  // The leading comma and newline belong to the match, so that cutting the member leaves valid
  // JSON. A state without it is returned unchanged.
  const std::string member = ",\n  \"keyset_paging\": true";
  if (const std::size_t at = state.find(member); at != std::string::npos) {
    state.erase(at, member.size());
  }
  return tree;
}

TEST_F(KeysetPaging, ARefusedDeepPageIsListedAgainByKeysetAndRemembered) {
  const auto expected = unlimitedTree();
  server_.limitOffsets({.limit = kLimit});
  const auto run = sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("Synced 1000 issues (1000 new, 0 updated, 0 moved), 1000 total\n"))
      << run.out;
  EXPECT_EQ(withoutPagingMember(treeWithoutSyncTime(dest())), expected);
  EXPECT_NE(readText(file(".sync-state.json")).find("\"keyset_paging\": true"), std::string::npos);

  // Three offset pages, the refused fourth, then each keyset page once.
  const auto requests = server_.requests();
  // The 1000 issues make 10 keyset pages of 100: the listing starts over from the first issue
  // instead of going on after the 300 already received.
  ASSERT_EQ(requests.size(), 4u + 10u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[i].query("page"), std::to_string(i + 1));
  std::set<std::string> asked;
  for (std::size_t i = 4; i < requests.size(); ++i) {
    EXPECT_TRUE(isKeyset(requests[i])) << requests[i].target;
    // insert reports false for a target already in the set, which would mean a page was fetched
    // twice.
    EXPECT_TRUE(asked.insert(requests[i].target).second) << "asked twice: " << requests[i].target;
    EXPECT_EQ(requests[i].header("private-token"), test_support::kTestToken);
  }
  EXPECT_EQ(requests[4].target,
            "/api/v4/projects/group%2Fproject/issues?order_by=id&pagination=keyset&per_page=100&"
            "scope=all&sort=asc&state=all");

  // With the window set back past more changes than the limit, the next run
  // lists by keyset from its first request.
  std::string state = readText(file(".sync-state.json"));
  // 14 is the length of the searched text, from the quote before last_sync to the quote that opens
  // its value, so start is the value's first character.
  const std::size_t start = state.find("\"last_sync\": \"") + 14;
  state.replace(start, state.find('"', start) - start, "2000-01-01T00:00:00Z");
  writeText(file(".sync-state.json"), state);
  server_.clearRequests();
  const auto next = sync();
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.out.find("Synced 1000 issues (0 new, 1000 updated, 0 moved), 1000 total\n"),
            std::string::npos);
  // Equal counts mean that no offset page was tried first.
  EXPECT_EQ(keysetRequests().size(), server_.requests().size());
  EXPECT_EQ(server_.requests().front().query("updated_after"), "2000-01-01T00:00:00Z");
  EXPECT_EQ(withoutPagingMember(treeWithoutSyncTime(dest())), expected);
}

TEST_F(KeysetPaging, FiltersCarryOverToTheKeysetListing) {
  const std::vector<std::string> options = {"-open-only", "-after", "2024-01-01", "-before",
                                            "2024-12-31"};
  const auto expected = unlimitedTree(options);
  server_.limitOffsets({.limit = kLimit});
  ASSERT_EQ(sync(options).status, 0);
  EXPECT_EQ(withoutPagingMember(treeWithoutSyncTime(dest())), expected);
  const auto keyset = keysetRequests();
  // Without this, an empty list would let the loop below pass having checked nothing.
  ASSERT_FALSE(keyset.empty());
  for (const RecordedRequest& request : keyset) {
    EXPECT_EQ(request.query("state"), "opened");
    // A plain date covers its whole day: the lower bound becomes midnight, the upper one the last
    // second, 23:59:59.
    EXPECT_EQ(request.query("created_after"), "2024-01-01T00:00:00Z");
    EXPECT_EQ(request.query("created_before"), "2024-12-31T23:59:59Z");
  }
}

TEST_F(KeysetPaging, ANextPageElsewhereGetsNoTokenAndEndsTheRun) {
  FakeGitLab elsewhere;
  server_.limitOffsets({.limit = kLimit, .linkOrigin = elsewhere.baseURL()});
  const auto run = sync();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: fetching issues: the next page's address leaves " + server_.baseURL() + "\n");
  // The keyset page whose next page leaves counts; the offset pages before
  // it are taken back.
  EXPECT_EQ(run.out,
            "Full sync\n\rFetched 100 issues...\rFetched 200 issues...\rFetched 300 issues..."
            "\rFetched 100 issues...");
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_FALSE(test_support::exists(file(".sync-state.json")));
}

TEST_F(KeysetPaging, AnInstanceBeforeKeysetListingSaysWhy) {
  server_.limitOffsets({.limit = kLimit, .keyset = false});
  const auto run = sync();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: fetching issues: API error 405: {\"error\":\"Offset pagination has a maximum "
            "allowed offset of 300 for requests that return objects of type Issue. Remaining "
            "records can be retrieved using keyset pagination.\"}; this instance lists issues by "
            "keyset only from GitLab 18.3\n");
  // The keyset page answered by offset does not count.
  EXPECT_EQ(run.out,
            "Full sync\n\rFetched 100 issues...\rFetched 200 issues...\rFetched 300 issues...");
  EXPECT_FALSE(test_support::exists(file(".sync-state.json")));
  EXPECT_FALSE(test_support::exists(file("open")));
}

}  // namespace
