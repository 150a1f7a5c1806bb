// Symbolic links in the destination: the tool's directories right under it
// may be links a user made (to keep them on another disk) and are followed;
// below them nothing is.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "mirror_fixture.hpp"

namespace {

using test_support::kUploadSecret;
using test_support::MirrorTest;
using test_support::treeWithoutSyncTime;

const std::vector<std::string> kEveryCompanion = {"-comments", "-events", "-attachments", "-html"};

class DestinationLinks : public MirrorTest {
 protected:
  void SetUp() override {
    auto issues = test_support::sampleIssues(3);
    issues[0].description = "![shot](/uploads/" + kUploadSecret + "/shot.png)";
    server_.setIssues(issues);
    server_.setUpload(kUploadSecret, "shot.png", "PNG");
  }
};

TEST_F(DestinationLinks, TopDirectoriesThatAreLinksAreFollowedAlike) {
  const std::string plain = dir_ / "plain";
  ASSERT_EQ(syncInto(plain, kEveryCompanion).status, 0);

  const std::string disk = dir_ / "other-disk";
  std::filesystem::create_directories(dest());
  for (const std::string name :
       {"open", "closed", "comments", "events", "attachments", "uploads", "html"}) {
    std::filesystem::create_directories(disk + "/" + name);
    ASSERT_EQ(symlink((disk + "/" + name).c_str(), file(name).c_str()), 0);
  }
  const auto run = sync(kEveryCompanion);
  ASSERT_EQ(run.status, 0) << run.err;

  // Every file where the links lead, as a plain destination holds it.
  auto linked = treeWithoutSyncTime(disk);
  for (const auto& [path, content] : treeWithoutSyncTime(plain)) {
    if (path.find('/') == std::string::npos) continue;  // the files at the top
    EXPECT_EQ(linked[path], content) << path;
  }
  for (const std::string name : {"open", "uploads", "html"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(file(name))) << name;
  }
}

TEST_F(DestinationLinks, ALinkBelowThemFailsTheRunNamingIt) {
  struct Case {
    std::string directory;  // made a link to a directory outside
  };
  for (const Case& c : {Case{"uploads/" + kUploadSecret}, Case{"html/issues"}}) {
    SCOPED_TRACE(c.directory);
    std::filesystem::remove_all(dest());
    const std::string outside = dir_ / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(std::filesystem::path(file(c.directory)).parent_path());
    ASSERT_EQ(symlink(outside.c_str(), file(c.directory).c_str()), 0);

    const auto run = sync(kEveryCompanion);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("open " + file(c.directory) + ": is a symbolic link\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(outside));
  }
}

}  // namespace
