// -group: every project of a group and its subgroups mirrored into
// DEST/<path>, each as a run for that one project would mirror it, one
// project's failure reported without stopping the others, and projects.json.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_group.hpp"
#include "mirror_fixture.hpp"
#include "support/directory_lock.hpp"

namespace {

using test_support::FakeGroup;
using test_support::readText;
using test_support::runTool;
using test_support::ToolRun;

class GroupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    group_.setListingPageSize(1);  // every listing spans pages
    group_.addProject({.id = 11, .path = "acme/web/site"}).setIssues(sampleIssues(3));
    group_.addProject({.id = 12, .path = "acme/tools/cli", .archived = true})
        .setIssues(sampleIssues(2));
    group_.addProject({.id = 13, .path = "acme/tools/wiki", .issuesEnabled = false});
    group_.addProject({.id = 14, .path = "other/app"}).setIssues(sampleIssues(1));
  }
  void TearDown() override {
    for (const auto& [path, content] : test_support::readTree(dir_.path())) {
      EXPECT_EQ(content.find(test_support::kTestToken), std::string::npos) << path;
    }
  }

  static std::vector<test_support::FakeIssue> sampleIssues(int count) {
    return test_support::sampleIssues(count);
  }
  ToolRun run(const std::vector<std::string>& options, const std::string& destination) {
    std::vector<std::string> arguments = {"--gitlab-url", group_.baseURL()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(destination);
    return runTool(arguments, {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}});
  }
  ToolRun runGroup(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = {"-group", "acme"};
    options.insert(options.end(), extra.begin(), extra.end());
    return run(options, dest());
  }
  std::string dest() const { return dir_ / "dest"; }
  std::string file(const std::string& relative) const { return dest() + "/" + relative; }

  // The quoted last_sync of the mirror in DEST/<dir>.
  std::string lastSyncOf(const std::string& dir) const {
    const std::string state = readText(file(dir + "/.sync-state.json"));
    const std::size_t start = state.find('"', state.find("\"last_sync\": ") + 12);
    return state.substr(start, state.find('"', start + 1) - start + 1);
  }
  // How many issues-list requests went to `project` (escaped as sent).
  std::size_t issueRequestsOf(const std::string& escapedProject) const {
    const auto requests = group_.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](auto& r) {
      return test_support::pathOf(r.target) == "/api/v4/projects/" + escapedProject + "/issues";
    }));
  }
  std::size_t listingRequests() const {
    const auto requests = group_.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](auto& r) {
      return test_support::pathOf(r.target) == "/api/v4/groups/acme/projects";
    }));
  }

  FakeGroup group_;
  test_support::TempDir dir_;
};

std::string entry(std::int64_t id, const std::string& path, bool archived,
                  const std::string& status, const std::string& error, const std::string& lastSync,
                  const std::string& issueCount) {
  return "  {\n    \"id\": " + std::to_string(id) + ",\n    \"path\": \"" + path +
         "\",\n    \"web_url\": \"https://gitlab.example.test/" + path +
         "\",\n    \"archived\": " + (archived ? "true" : "false") + ",\n    \"dir\": \"" + path +
         "\",\n    \"status\": \"" + status + "\",\n    \"error\": " + error +
         ",\n    \"last_sync\": " + lastSync + ",\n    \"issue_count\": " + issueCount + "\n  }";
}

TEST_F(GroupRun, MirrorsEachProjectAsItsOwnRunThenIncrementally) {
  const std::vector<std::string> companions = {"-comments", "-events"};
  const ToolRun first = runGroup(companions);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("== acme/web/site (1 of 2)\nFull sync\n"), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("== acme/tools/cli (2 of 2)\nFull sync\n"), std::string::npos);
  EXPECT_TRUE(first.out.ends_with("Synced 2 projects (0 failed)\n")) << first.out;
  EXPECT_EQ(first.err, "");

  // The listing asks for exactly the projects to mirror, page by page.
  const auto listing = group_.requests().front();
  EXPECT_EQ(test_support::pathOf(listing.target), "/api/v4/groups/acme/projects");
  for (const auto& [name, value] : {std::pair{"include_subgroups", "true"},
                                    {"with_shared", "false"},
                                    {"with_issues_enabled", "true"},
                                    {"order_by", "id"},
                                    {"sort", "asc"},
                                    {"per_page", "100"},
                                    {"page", "1"}}) {
    EXPECT_EQ(listing.query(name), value) << name;
  }
  EXPECT_EQ(listingRequests(), 2U);  // two projects, a page each

  // Each folder is what a run for that project alone makes.
  for (const std::string path : {"acme/web/site", "acme/tools/cli"}) {
    const std::string alone = dir_ / ("alone-" + path.substr(path.rfind('/') + 1));
    std::vector<std::string> options = {"-p", path};
    options.insert(options.end(), companions.begin(), companions.end());
    ASSERT_EQ(run(options, alone).status, 0);
    EXPECT_EQ(test_support::treeWithoutSyncTime(file(path)),
              test_support::treeWithoutSyncTime(alone))
        << path;
  }
  EXPECT_FALSE(std::filesystem::exists(file("acme/tools/wiki")));
  EXPECT_FALSE(std::filesystem::exists(file("other")));
  EXPECT_EQ(
      readText(file("projects.json")),
      "[\n" +
          entry(12, "acme/tools/cli", true, "synced", "null", lastSyncOf("acme/tools/cli"), "2") +
          ",\n" +
          entry(11, "acme/web/site", false, "synced", "null", lastSyncOf("acme/web/site"), "3") +
          "\n]");

  // Nothing changed: the listing and one issues request per project.
  group_.clearRequests();
  const ToolRun second = runGroup(companions);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("== acme/web/site (1 of 2)\nIncremental sync from "), std::string::npos)
      << second.out;
  EXPECT_EQ(group_.requests().size(), listingRequests() + 2);
  EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fsite"), 1U);
  EXPECT_EQ(issueRequestsOf("acme%2Ftools%2Fcli"), 1U);

  // Offline, each project of the last run is rebuilt from its files alone.
  group_.clearRequests();
  const ToolRun offline = run({"-group", "acme", "-offline"}, dest());
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_EQ(offline.out,
            "== acme/tools/cli (1 of 2)\nRebuilt index.json from 2 issue files\n"
            "== acme/web/site (2 of 2)\nRebuilt index.json from 3 issue files\n"
            "Synced 2 projects (0 failed)\n");
  EXPECT_TRUE(group_.requests().empty());
}

}  // namespace
