// Disk faults end the run with a clear prefixed error; no partial file is
// left and nothing written earlier is lost.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mirror_fixture.hpp"

namespace {

using test_support::MirrorTest;
using test_support::readText;
using test_support::readTree;
using test_support::runTool;

namespace fs = std::filesystem;

bool hasTemporaryFiles(const std::string& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

class DiskFaults : public MirrorTest {
 protected:
  void SetUp() override {
    server_.setIssues(test_support::sampleIssues(200));
    ASSERT_EQ(sync().status, 0);
    std::remove(file(".sync-state.json").c_str());  // the next run fetches everything again
    before_ = readTree(dest());
  }

  static constexpr int kNoMount = 99;

  // A run into a small file system over a fresh destination, in a mount
  // namespace of the run.
  test_support::ToolRun syncIntoFullDisk(const std::vector<std::string>& options) {
    std::vector<std::string> wrapper = {"unshare", "--mount"};
    if (geteuid() != 0) wrapper = {"unshare", "--user", "--map-root-user", "--mount"};
    wrapper.insert(wrapper.end(),
                   {"/bin/sh", "-c",
                    "mount -t tmpfs -o size=64k tmpfs \"$MOUNT_AT\" 2>/dev/null || exit " +
                        std::to_string(kNoMount) + "; exec \"$0\" \"$@\""});
    const std::string full = dir_ / "full";
    fs::create_directory(full);
    std::vector<std::string> args = {"--gitlab-url", server_.baseURL(), "-p", "group/project"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(full);
    return runTool(args, {.set = {{"GITLAB_TOKEN", test_support::kTestToken}, {"MOUNT_AT", full}},
                          .wrapper = wrapper});
  }
  // A root without a mount of its own (a chroot) allows no private mounts.
  static bool mounted(const test_support::ToolRun& run) {
    return run.status != kNoMount && !run.err.starts_with("unshare: ");
  }

  std::map<std::string, std::string> before_;
};

TEST_F(DiskFaults, AReadOnlyOpenDirectory) {
  // Root writes through permissions, so the run is made as nobody when root.
  std::vector<std::string> wrapper;
  if (geteuid() == 0) {
    fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(dest())) {
      lchown(entry.path().c_str(), 65534, 65534);
    }
    lchown(dest().c_str(), 65534, 65534);
    lchown(file("open").c_str(), 0, 0);
    wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  chmod(file("open").c_str(), 0555);
  const auto run =
      runTool({"--gitlab-url", server_.baseURL(), "-p", "group/project", dest()},
              {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}, .wrapper = wrapper});
  chmod(file("open").c_str(), 0755);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.err.rfind(
          "error: writing issue 200: rename " + file("open/200.json") + ": Permission denied", 0),
      0u)
      << run.err;
  EXPECT_EQ(readTree(dest()), before_);
}

TEST_F(DiskFaults, AFileSizeLimitHitMidWrite) {
  // 64 blocks of 512 bytes: every issue file fits, index.json does not.
  const auto run =
      runTool({"--gitlab-url", server_.baseURL(), "-p", "group/project", dest()},
              {.set = {{"GITLAB_TOKEN", test_support::kTestToken}},
               .wrapper = {"/bin/sh", "-c", "ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$@\""}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: building summary index: write " + file("index.json") + ": File too large\n");
  EXPECT_EQ(readTree(dest()), before_);
  EXPECT_FALSE(hasTemporaryFiles(dest()));
}

TEST_F(DiskFaults, AnUnreadableIssueFile) {
  ASSERT_EQ(symlink("nowhere.json", file("closed/999.json").c_str()), 0);
  const auto run = sync();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: building summary index: reading closed/999.json: open " +
                         file("closed/999.json") + ": No such file or directory\n");
  EXPECT_EQ(readText(file("index.json")), before_.at("index.json"));
}

// Fetched items wait on the disk until every page is in: a full disk is
// reported there as what it is, naming the item that did not fit.
TEST_F(DiskFaults, AFullDiskWhileKeepingFetchedIssues) {
  const auto run = syncIntoFullDisk({});
  if (!mounted(run)) GTEST_SKIP() << "no mount namespace here: " << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("error: fetching issues: keeping issue ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(": No space left on device\n"), std::string::npos) << run.err;
}

TEST_F(DiskFaults, AFullDiskWhileKeepingFetchedMergeRequests) {
  server_.setMergeRequests(test_support::sampleIssues(200));
  server_.setIssues({});
  const auto run = syncIntoFullDisk({"-merge-requests"});
  if (!mounted(run)) GTEST_SKIP() << "no mount namespace here: " << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("error: fetching merge requests: keeping merge request ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find(": No space left on device\n"), std::string::npos) << run.err;
}

}  // namespace
