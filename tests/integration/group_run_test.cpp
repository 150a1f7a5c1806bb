// -group: every project of a group and its subgroups mirrored into
// DEST/<path>, each as a run for that one project would mirror it, one
// project's failure reported without stopping the others, and projects.json.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_group.hpp"
#include "mirror_fixture.hpp"
#include "support/directory_lock.hpp"
#include "support/timestamp.hpp"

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
    group_.addProject({.id = 13,
                       .path = "acme/tools/wiki",
                       .issuesEnabled = false,
                       .mergeRequestsEnabled = false});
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
  // The destination comes last, after all options. The token goes through the environment and is
  // not among the arguments.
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
    // The search for the value's opening quote starts 12 characters into the 13 of the key text,
    // on the space after the colon. Starting at the key itself would find the key's own quote.
    const std::string state = readText(file(dir + "/.sync-state.json"));
    const std::size_t start = state.find('"', state.find("\"last_sync\": ") + 12);
    // Both quotes are part of the result, so it can go into `entry` as JSON without more quoting.
    return state.substr(start, state.find('"', start + 1) - start + 1);
  }
  // How many issues-list requests went to `project` (escaped as sent).
  std::size_t issueRequestsOf(const std::string& escapedProject) const {
    // One copy of the requests serves both ends of the range; iterators from two separate calls
    // might not belong together.
    const auto requests = group_.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](auto& r) {
      // The whole path is compared, so requests for something below a single issue are not
      // counted.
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

// One object of projects.json as the tool writes it, without the comma or newline that joins it to
// the next. `error`, `lastSync` and `issueCount` go in as raw JSON, so a text must bring its own
// quotes and "null" stands for none. `dir` repeats `path`, so this fits only a project whose
// mirror lies in the folder of its current path.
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

  // Nothing changed: the listing and one request for the group's issues;
  // no project is asked for its own.
  group_.clearRequests();
  const ToolRun second = runGroup(companions);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("== acme/web/site (1 of 2)\nUnchanged since "), std::string::npos)
      << second.out;
  EXPECT_EQ(group_.requests().size(), listingRequests() + 1);
  EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fsite"), 0U);
  EXPECT_EQ(issueRequestsOf("acme%2Ftools%2Fcli"), 0U);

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

// With -database each project's folder keeps its own mirror.sqlite, made
// by the first group run and brought up to date, not made again, by the
// next one, which finds an issue changed.
TEST_F(GroupRun, EachProjectKeepsItsOwnDatabase) {
  const auto numbersFound = [&](const std::string& query, const std::string& path) {
    const ToolRun searched = runTool({"-search", query, file(path)});
    EXPECT_EQ(searched.status, 0) << searched.err;
    std::string numbers;
    for (std::size_t at = 0; (at = searched.out.find('#', at)) != std::string::npos; ++at) {
      numbers += searched.out.substr(at, 2);
    }
    return numbers;
  };
  const ToolRun first = runGroup({"-database"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(numbersFound("number", "acme/web/site"), "#3#2#1");
  EXPECT_EQ(numbersFound("number", "acme/tools/cli"), "#2#1");
  EXPECT_FALSE(std::filesystem::exists(file("mirror.sqlite")));

  std::vector<test_support::FakeIssue> changed = sampleIssues(3);
  changed[1].title = "Renamed issue";
  changed[1].updatedAt = support::formatTimestampSeconds(support::localNow());
  group_.projectServer(11).setIssues(changed);
  const ToolRun second = runGroup({"-database"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.find("Rebuilding"), std::string::npos) << second.out;
  EXPECT_EQ(numbersFound("renamed", "acme/web/site"), "#2");
  EXPECT_EQ(numbersFound("number", "acme/web/site"), "#3#1");
}

TEST_F(GroupRun, OneFailingProjectIsReportedAndTheOthersComplete) {
  ASSERT_EQ(runGroup().status, 0);
  const std::string stateBefore = readText(file("acme/web/site/.sync-state.json"));
  group_.addProject({.id = 15, .path = "acme/web/api"}).setIssues(sampleIssues(1));
  // A server that names a path outside the destination gets no folder.
  group_.addProject({.id = 16, .path = "acme/../../escape"}).setIssues(sampleIssues(1));
  // A project that changed is asked for its issues, and fails.
  std::vector<test_support::FakeIssue> changed = sampleIssues(3);
  changed[2].updatedAt = support::formatTimestampSeconds(support::localNow());
  group_.projectServer(11).setIssues(changed);
  group_.projectServer(11).script(
      test_support::onAnyRequest(),
      {.status = 500, .body = R"({"message":"500 Internal Server Error"})"});

  const ToolRun failing = runGroup();
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.out.find("== acme/web/api (3 of 4)\nFull sync\n"), std::string::npos)
      << failing.out;
  EXPECT_TRUE(failing.out.ends_with("Synced 2 projects (2 failed)\n")) << failing.out;
  EXPECT_EQ(failing.err,
            "error: acme/web/site: fetching issues: API error 500: "
            "{\"message\":\"500 Internal Server Error\"}\n"
            "error: acme/../../escape: the project path acme/../../escape is not a safe "
            "directory name\n");
  EXPECT_EQ(readText(file("acme/web/site/.sync-state.json")), stateBefore);
  EXPECT_TRUE(std::filesystem::exists(file("acme/web/api/open/1.json")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escape"));
  const std::string projects = readText(file("projects.json"));
  EXPECT_NE(projects.find(
                entry(11, "acme/web/site", false, "failed",
                      "\"fetching issues: API error 500: {\\\"message\\\":\\\"500 Internal Server "
                      "Error\\\"}\"",
                      lastSyncOf("acme/web/site"), "3")),
            std::string::npos)
      << projects;
}

// -merge-requests mirrors each project's merge requests in its folder, and
// -offline rebuilds their summaries too.
TEST_F(GroupRun, MergeRequestsComeAlongInEachProject) {
  test_support::FakeIssue mergeRequest;
  mergeRequest.iid = 4;
  mergeRequest.state = "merged";
  // Only project 11 has a merge request. Project 12 still reports its own count, of zero, further
  // down.
  group_.projectServer(11).setMergeRequests({mergeRequest});
  const ToolRun first = runGroup({"-merge-requests"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("Synced 1 merge requests (1 new, 0 updated, 0 moved), 1 total\n"),
            std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("Synced 0 merge requests (0 new, 0 updated, 0 moved), 0 total\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(file("acme/web/site/merge_requests/merged/4.json")));
  EXPECT_TRUE(std::filesystem::exists(file("acme/web/site/merge_requests/approvals/4.json")));

  // The option is given again offline, and the merge request summary is rebuilt from the one file
  // kept, after the issues.
  const ToolRun offline = run({"-group", "acme", "-offline", "-merge-requests"}, dest());
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_NE(offline.out.find("== acme/web/site (2 of 2)\nRebuilt index.json from 3 issue files\n"
                             "Rebuilt merge_requests/index.json from 1 merge request files\n"),
            std::string::npos)
      << offline.out;
}

// With -merge-requests a project that uses only merge requests is mirrored
// too, and each project is asked only for the kinds it has turned on.
TEST_F(GroupRun, MergeRequestsAloneAreMirroredAndAFeatureOffIsNotAskedFor) {
  test_support::FakeIssue mergeRequest;
  mergeRequest.iid = 4;
  mergeRequest.state = "merged";
  group_.addProject({.id = 15, .path = "acme/web/reviews", .issuesEnabled = false})
      .setMergeRequests({mergeRequest});
  group_.addProject({.id = 16, .path = "acme/web/tracker", .mergeRequestsEnabled = false})
      .setIssues(sampleIssues(2));
  const ToolRun first = runGroup({"-merge-requests", "-comments"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("== acme/web/reviews (3 of 4)\nFull sync\n"), std::string::npos)
      << first.out;
  EXPECT_TRUE(first.out.ends_with("Synced 4 projects (0 failed)\n")) << first.out;
  EXPECT_TRUE(std::filesystem::exists(file("acme/web/reviews/merge_requests/merged/4.json")));
  EXPECT_TRUE(std::filesystem::exists(file("acme/web/tracker/open/1.json")));
  EXPECT_FALSE(std::filesystem::exists(file("acme/tools/wiki")));

  const auto listing = group_.requests().front();
  EXPECT_EQ(listing.query("with_issues_enabled"), "");
  for (const auto& request : group_.requests()) {
    const std::string path = test_support::pathOf(request.target);
    EXPECT_FALSE(path.starts_with("/api/v4/projects/acme%2Fweb%2Freviews/issues")) << path;
    EXPECT_FALSE(path.starts_with("/api/v4/projects/acme%2Fweb%2Ftracker/merge_requests")) << path;
  }
  EXPECT_NE(readText(file("projects.json")).find("\"path\": \"acme/web/reviews\""),
            std::string::npos);
}

// A project refused, or failing before its first listing, has nothing to
// keep: no folder, a null dir, and -offline passes it over.
TEST_F(GroupRun, AProjectWithNothingToKeepGetsNoFolder) {
  // Refused from its very first request, so unlike a project that fails after a good run it has no
  // earlier mirror to keep.
  group_.addProject({.id = 15, .path = "acme/new/api"})
      .script(test_support::onAnyRequest(),
              {.status = 403, .body = R"({"message":"403 Forbidden"})"});
  group_.addProject({.id = 16, .path = "acme/../../escape"}).setIssues(sampleIssues(1));
  EXPECT_EQ(runGroup().status, 1);
  EXPECT_FALSE(std::filesystem::exists(file("acme/new")));
  const std::string projects = readText(file("projects.json"));
  // `entry` does not fit here, since it writes the path as `dir`, which has to be null for both.
  for (const std::string path : {"acme/new/api", "acme/../../escape"}) {
    EXPECT_NE(projects.find("\"path\": \"" + path +
                            "\",\n    \"web_url\": "
                            "\"https://gitlab.example.test/" +
                            path + "\",\n    \"archived\": false,\n    \"dir\": null,"),
              std::string::npos)
        << projects;
  }

  const ToolRun offline = run({"-group", "acme", "-offline"}, dest());
  // Projects passed over are not failures: the exit status is 0, and the two that have mirrors are
  // counted as synced.
  EXPECT_EQ(offline.status, 0) << offline.err;
  EXPECT_TRUE(offline.out.ends_with(
      "Passed over 2 projects never mirrored\nSynced 2 projects (0 failed)\n"))
      << offline.out;

  // Rebuilding is for the group the destination holds, with -group.
  const ToolRun other = run({"-group", "other", "-offline"}, dest());
  EXPECT_EQ(other.status, 1);
  // The destination remembers which group it holds, so another group's name is refused, and so is
  // a rebuild that names no group.
  EXPECT_EQ(other.err, "error: " + dest() + " holds a mirror of group acme, not other\n");
  const ToolRun single = run({"-offline"}, dest());
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(single.err, "error: " + dest() +
                            " holds the mirror of group acme, not of one project; rebuild it "
                            "with -group acme -offline\n");
}

TEST_F(GroupRun, AMovedProjectTakesItsMirrorAlongAndAVanishedOneIsKept) {
  ASSERT_EQ(runGroup().status, 0);
  // The project keeps its id, 11, under the new path; that is what ties it to the mirror made
  // under the old one.
  group_.moveProject(11, "acme/sites/home");
  // Project 12 is no longer listed from here on, but its files are still in the destination.
  group_.removeProject(12);

  // A folder in the way: the mirror stays where it is, and says so.
  std::filesystem::create_directories(file("acme/sites/home"));
  const ToolRun blocked = runGroup();
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err,
            "error: acme/sites/home: moving acme/web/site to acme/sites/home: the new directory "
            "is already there\n");
  // After the refused move, `dir` still names the old folder, where the files are, although the
  // project has a new path.
  EXPECT_NE(readText(file("projects.json")).find("\"dir\": \"acme/web/site\""), std::string::npos);
  // This `remove` takes only an empty directory and throws otherwise, so the test would also fail
  // if the blocked run had put anything there.
  std::filesystem::remove(file("acme/sites/home"));

  const ToolRun moved = runGroup();
  ASSERT_EQ(moved.status, 0) << moved.err;
  // One project is left in the listing. The sync is incremental because the saved state moved
  // along with the files.
  EXPECT_NE(moved.out.find("== acme/sites/home (1 of 1)\nIncremental sync from "),
            std::string::npos)
      << moved.out;
  EXPECT_FALSE(std::filesystem::exists(file("acme/web/site")));
  // The state inside the moved folder must name the new path as well.
  EXPECT_NE(
      readText(file("acme/sites/home/.sync-state.json")).find("\"project\": \"acme/sites/home\""),
      std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(file("acme/sites/home/open/1.json")));
  EXPECT_TRUE(std::filesystem::exists(file("acme/tools/cli/open/2.json")));
  // The vanished project stays listed as "gone", with the last sync, issue count and archived mark
  // it had before.
  EXPECT_EQ(readText(file("projects.json")), "[\n" +
                                                 entry(11, "acme/sites/home", false, "synced",
                                                       "null", lastSyncOf("acme/sites/home"), "3") +
                                                 ",\n" +
                                                 entry(12, "acme/tools/cli", true, "gone", "null",
                                                       lastSyncOf("acme/tools/cli"), "2") +
                                                 "\n]");
}

TEST_F(GroupRun, RefusesWhatItCannotDoBeforeChangingAnything) {
  const ToolRun withProject = run({"-group", "acme", "-p", "acme/web/site"}, dest());
  EXPECT_EQ(withProject.status, 1);
  EXPECT_EQ(withProject.err, "error: -group and -project cannot be used together\n");

  const ToolRun unknown = run({"-group", "nobody"}, dest());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "error: listing projects of group nobody: API error 404: "
            "{\"message\":\"404 Group Not Found\"}\n");
  // Neither the clash of options nor the unknown group may create the destination.
  EXPECT_FALSE(std::filesystem::exists(dest()));
  // The directory must exist before the test can take the lock on it.
  std::filesystem::create_directory(dest());

  // The group's destination is held for the whole run.
  auto held = support::DirectoryLock::tryLock(dest());
  // `held` keeps the lock until the test ends, so the run below meets a destination in use.
  ASSERT_TRUE(held.ok() && held.value());
  const ToolRun locked = runGroup();
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "error: " + dest() + " is in use by another run of issue-mirror\n");
  // The clash of options and the lock are both found before anything is sent.
  EXPECT_EQ(group_.requests().size(), 1U);  // the unknown group's listing alone
}

// An incremental run asks the group once what changed since the earliest
// last run of its projects: a project it names, a renamed one and a new one
// are synced as ever, an unchanged one keeps its files and moves on, a gone
// one is marked; where the group refuses to say, every project is asked.
TEST_F(GroupRun, AnIncrementalRunAsksOnlyTheProjectsTheGroupNamesAsChanged) {
  const struct {
    int refusal;
    std::size_t siteListings, cliListings;
  } cases[] = {{0, 1, 0}, {403, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    std::filesystem::remove_all(dest());
    group_.refuseItemListings(0);
    group_.addProject({.id = 15, .path = "acme/web/api"}).setIssues(sampleIssues(1));
    group_.addProject({.id = 16, .path = "acme/web/gone"}).setIssues(sampleIssues(1));
    group_.projectServer(11).setIssues(sampleIssues(3));
    ASSERT_EQ(runGroup().status, 0);
    const std::string cliState = readText(file("acme/tools/cli/.sync-state.json"));
    const std::string earliest =
        std::min({lastSyncOf("acme/web/site"), lastSyncOf("acme/tools/cli"),
                  lastSyncOf("acme/web/api"), lastSyncOf("acme/web/gone")});

    std::vector<test_support::FakeIssue> changed = sampleIssues(3);
    changed[1].updatedAt = support::formatTimestampSeconds(support::localNow());
    group_.projectServer(11).setIssues(changed);
    group_.moveProject(15, "acme/web/api-renamed");
    group_.removeProject(16);
    group_.addProject({.id = 17, .path = "acme/web/new"}).setIssues(sampleIssues(1));
    group_.refuseItemListings(c.refusal);
    group_.clearRequests();
    const ToolRun second = runGroup();
    ASSERT_EQ(second.status, 0) << second.err;
    group_.removeProject(17);

    std::vector<test_support::RecordedRequest> changes;
    for (const auto& request : group_.requests()) {
      if (test_support::pathOf(request.target) == "/api/v4/groups/acme/issues") {
        changes.push_back(request);
      }
    }
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].query("scope"), "all");
    const auto since = support::parseTimestamp(changes[0].query("updated_after"));
    ASSERT_TRUE(since.ok());
    EXPECT_EQ(
        since.value().unixSeconds,
        support::parseTimestamp(earliest.substr(1, earliest.size() - 2)).value().unixSeconds - 120);
    EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fsite"), c.siteListings);
    EXPECT_EQ(issueRequestsOf("acme%2Ftools%2Fcli"), c.cliListings);
    EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fapi-renamed"), 1U);
    EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fnew"), 1U);
    EXPECT_EQ(second.out.find("== acme/tools/cli (2 of 4)\nUnchanged since ") != std::string::npos,
              c.refusal == 0)
        << second.out;
    EXPECT_TRUE(std::filesystem::exists(file("acme/web/site/closed/3.json")));
    // The unchanged project moved on as if synced, in its state and in
    // projects.json.
    EXPECT_NE(readText(file("acme/tools/cli/.sync-state.json")), cliState);
    const std::string projects = readText(file("projects.json"));
    EXPECT_NE(projects.find(entry(12, "acme/tools/cli", true, "synced", "null",
                                  lastSyncOf("acme/tools/cli"), "2")),
              std::string::npos)
        << projects;
    EXPECT_NE(projects.find(entry(16, "acme/web/gone", false, "gone", "null",
                                  lastSyncOf("acme/web/gone"), "1")),
              std::string::npos);
  }
}

// A mirror that needs more than the group's answer is synced as ever: a
// sweep, a companion its projects do not have yet, a project archived since.
TEST_F(GroupRun, AProjectWhoseMirrorNeedsItsWholeListingIsAskedItself) {
  ASSERT_EQ(runGroup().status, 0);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-sweep"}, std::vector<std::string>{"-comments"}}) {
    SCOPED_TRACE(options.front());
    group_.clearRequests();
    ASSERT_EQ(runGroup(options).status, 0);
    EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fsite"), 1U);
    EXPECT_EQ(issueRequestsOf("acme%2Ftools%2Fcli"), 1U);
  }
  // Once the comments have a window, the group's answer is enough.
  group_.clearRequests();
  ASSERT_EQ(runGroup({"-comments"}).status, 0);
  EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fsite"), 0U);
  // But not for a project archived since: the answer leaves it out.
  group_.addProject({.id = 11, .path = "acme/web/site", .archived = true})
      .setIssues(sampleIssues(3));
  group_.clearRequests();
  ASSERT_EQ(runGroup({"-comments"}).status, 0);
  EXPECT_EQ(issueRequestsOf("acme%2Fweb%2Fsite"), 1U);
}

// A signal stops the group in the project under way: its line says what that
// project kept, no project after it is begun, and the next run goes on.
TEST_F(GroupRun, ASignalStopsTheProjectUnderWayAndTheNextRunGoesOn) {
  const std::string pidFile = dir_ / "tool.pid";
  group_.projectServer(11).setIssues(sampleIssues(20));
  group_.projectServer(11).script(
      [&pidFile, seen = std::make_shared<int>(0)](const test_support::RecordedRequest& request) {
        if (test_support::pathOf(request.target).ends_with("/discussions") && ++*seen == 2) {
          test_support::signalNoted(pidFile, SIGINT);
        }
        return false;
      },
      {});
  const ToolRun stopped =
      runTool({"--gitlab-url", group_.baseURL(), "-group", "acme", "-comments", dest()},
              {.set = {{"GITLAB_TOKEN", test_support::kTestToken}},
               .wrapper = test_support::notingPid(pidFile)});
  EXPECT_EQ(stopped.status, 130) << stopped.err;
  const std::size_t at = stopped.out.find("\nStopped: ");
  ASSERT_NE(at, std::string::npos) << stopped.out;
  EXPECT_TRUE(
      stopped.out.substr(at).ends_with(" of 20 issues' comments kept; run again to go on\n"))
      << stopped.out;
  EXPECT_EQ(stopped.out.find("== acme/tools/cli"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file("acme/tools/cli")));
  const std::size_t kept = std::stoul(stopped.out.substr(at + 10));

  group_.projectServer(11).clearScripts();
  group_.clearRequests();
  const ToolRun resumed = runGroup({"-comments"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  std::size_t asked = 0;
  for (const auto& request : group_.requests()) {
    asked += test_support::pathOf(request.target).ends_with("/discussions") &&
                     request.target.find("web%2Fsite") != std::string::npos
                 ? 1U
                 : 0U;
  }
  EXPECT_LT(kept, 20U);
  EXPECT_EQ(asked, 20 - kept);
  EXPECT_TRUE(resumed.out.ends_with("Synced 2 projects (0 failed)\n")) << resumed.out;
}

}  // namespace
