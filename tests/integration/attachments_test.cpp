// -attachments: every upload of the project that a description or a comment
// links to, kept once under uploads/<secret>/, with each issue's record in
// attachments/<iid>.json.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "mirror_fixture.hpp"

namespace {

using test_support::FakeGitLab;
using test_support::kUploadSecret;
using test_support::MirrorTest;
using test_support::onUpload;
using test_support::readText;
using test_support::readTree;
using test_support::treeWithoutSyncTime;

const std::string kLog = "11111111111111111111111111111111";
const std::string kDump = "22222222222222222222222222222222";
const std::string kOther = "33333333333333333333333333333333";
const std::string kTricky = "44444444444444444444444444444444";
const std::string kStorage = "55555555555555555555555555555555";

// All 256 byte values in order, including NUL, line ends and bytes that are not valid UTF-8, so a
// download handled as text anywhere would come out changed.
std::string everyByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// sha256sum's answer for `path`.
std::string sha256Of(const std::string& path) {
  // The path stands in single quotes for the shell, so it must not contain one itself.
  FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  char digest[65] = {};
  // The digest is the first 64 characters of the output. The 65th byte stays zero and ends the
  // string; a short read yields an empty string, which matches no real digest.
  if (pipe == nullptr || fread(digest, 1, 64, pipe) != 64) digest[0] = '\0';
  if (pipe != nullptr) pclose(pipe);
  return digest;
}

// One stored element of an attachments file.
std::string stored(const std::string& url, const std::string& secret, const std::string& filename,
                   const std::string& file, std::size_t size, const std::string& sha256) {
  // The values go into the JSON as they are, so callers pass only text that needs no escaping.
  // Size is in bytes.
  return "  {\n    \"url\": \"" + url + "\",\n    \"secret\": \"" + secret +
         "\",\n    \"filename\": \"" + filename + "\",\n    \"file\": \"" + file +
         "\",\n    \"size\": " + std::to_string(size) + ",\n    \"sha256\": \"" + sha256 +
         "\",\n    \"status\": \"stored\",\n    \"error\": null\n  }";
}

class Attachments : public MirrorTest {
 protected:
  // Counts over the requests the server has logged, so a test that wants one run's requests clears
  // the log before it.
  std::size_t requestsFor(const std::string& secret) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += onUpload(secret)(request) ? 1U : 0U;
    return count;
  }
};

TEST_F(Attachments, KeepsEachLinkedUploadOnceUnderASafeNameWithAFaithfulRecord) {
  auto issues = test_support::sampleIssues(3);
  issues[0].description =
      ("See ![shot](/uploads/" + kUploadSecret + "/shot.png) and [log](/group/project/uploads/" +
       kLog + "/run%20log.txt), not /other/proj/uploads/" + kOther + "/x.png");
  issues[1].description = ("dump: " + server_.baseURL() + "/-/project/42/uploads/" + kDump +
                           "/dump.bin\n<img src=\"/uploads/" + kUploadSecret + "/shot.png\">");
  issues[2].description = ("(/uploads/" + kTricky + "/..%2F..%2Fescape) (/uploads/" + kTricky +
                           "/%2E%2E) (/uploads/" + kTricky + "/a%01b%09c)");
  server_.setIssues(issues);
  server_.setDiscussionPages(
      1, {R"([{"id":"d1","individual_note":true,"notes":[{"id":1,"body":"again /uploads/)" +
          kUploadSecret +
          R"(/shot.png","author":{"id":1,"username":"root","name":"R"},)"
          R"("created_at":"2026-03-01T10:00:00Z","updated_at":"2026-03-01T10:00:00Z"}]}])"});
  const std::string dump(3 << 20, 'd');
  server_.setUpload(kUploadSecret, "shot.png", everyByte());
  server_.setUpload(kLog, "run log.txt", "");
  server_.setUpload(kDump, "dump.bin", dump);
  server_.setUpload(kTricky, "../../escape", "e");
  server_.setUpload(kTricky, "..", "d");
  server_.setUpload(kTricky,
                    "a\x01"
                    "b\tc",
                    "n");
  // A link planted where a file goes is replaced, never followed.
  std::filesystem::create_directories(file("uploads/" + kUploadSecret));
  test_support::writeText(dir_ / "outside.txt", "untouched");
  ASSERT_EQ(symlink((dir_ / "outside.txt").c_str(),
                    file("uploads/" + kUploadSecret + "/shot.png").c_str()),
            0);

  const auto run = sync({"-comments", "-attachments"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Synced comments of 3 issues (1 comments)\n"
                         "Synced attachments of 3 issues (7 files, 6 new, 0 unavailable)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\rFetched comments and attachments of 3 of 3 issues...\n"),
            std::string::npos);

  EXPECT_EQ(readText(file("uploads/" + kUploadSecret + "/shot.png")), everyByte());
  EXPECT_EQ(readText(dir_ / "outside.txt"), "untouched");
  EXPECT_EQ(readText(file("uploads/" + kLog + "/run log.txt")), "");
  EXPECT_EQ(readText(file("uploads/" + kDump + "/dump.bin")), dump);
  EXPECT_EQ(readText(file("uploads/" + kTricky + "/.._.._escape")), "e");
  EXPECT_EQ(readText(file("uploads/" + kTricky + "/file")), "d");
  EXPECT_EQ(readText(file("uploads/" + kTricky + "/a_b_c")), "n");
  EXPECT_FALSE(test_support::exists(dir_ / "escape"));
  for (const auto& [path, content] : readTree(dir_.path())) {
    EXPECT_EQ(content.find(test_support::kTestToken), std::string::npos) << path;
    const bool expected = path == "outside.txt" || path.starts_with("dest/open/") ||
                          path.starts_with("dest/closed/") || path.starts_with("dest/uploads/") ||
                          path.starts_with("dest/comments/") ||
                          path.starts_with("dest/attachments/") || path.starts_with("dest/.") ||
                          path == "dest/index.json";
    EXPECT_TRUE(expected) << path;
  }

  const std::string shotSum = sha256Of(file("uploads/" + kUploadSecret + "/shot.png"));
  EXPECT_EQ(shotSum, "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
  EXPECT_EQ(readText(file("attachments/1.json")),
            "[\n" +
                stored("/uploads/" + kUploadSecret + "/shot.png", kUploadSecret, "shot.png",
                       "uploads/" + kUploadSecret + "/shot.png", 256, shotSum) +
                ",\n" +
                stored("/group/project/uploads/" + kLog + "/run%20log.txt", kLog, "run log.txt",
                       "uploads/" + kLog + "/run log.txt", 0,
                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") +
                "\n]");
  EXPECT_NE(readText(file("attachments/2.json"))
                .find("\"url\": \"" + server_.baseURL() + "/-/project/42/uploads/" + kDump +
                      "/dump.bin\""),
            std::string::npos);
  // Downloaded once for the two issues and the comment that link it; the
  // other project's upload never asked for.
  EXPECT_EQ(requestsFor(kUploadSecret), 1u);
  EXPECT_EQ(requestsFor(kOther), 0u);
}

TEST_F(Attachments, AnUploadTheServerWillNotGiveIsRecordedAsUnavailable) {
  FakeGitLab storage;
  storage.script(test_support::onAnyRequest(), {.body = "from storage"});
  auto issues = test_support::sampleIssues(1);
  issues[0].description =
      ("/uploads/" + kUploadSecret + "/gone.png /uploads/" + kLog + "/secret.txt /uploads/" +
       kDump + "/private.log /uploads/" + kStorage + "/big.zip");
  server_.setIssues(issues);
  server_.script(onUpload(kLog), {.status = 403, .body = R"({"message":"403 Forbidden"})"});
  server_.script(onUpload(kDump), {.redirectTo = "/users/sign_in"});
  server_.script(onUpload(kStorage), {.redirectTo = storage.baseURL() + "/bucket/big.zip"});

  const auto run = sync({"-attachments"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "warning: attachment " + kUploadSecret +
                         "/gone.png of issue 1 is unavailable: API error 404: "
                         R"({"message":"404 Not found"})"
                         "\n"
                         "warning: attachment " +
                         kLog +
                         "/secret.txt of issue 1 is unavailable: API error 403: "
                         R"({"message":"403 Forbidden"})"
                         "\n"
                         "warning: attachment " +
                         kDump +
                         "/private.log of issue 1 is unavailable: redirected to a sign-in page\n");
  EXPECT_NE(run.out.find("Synced attachments of 1 issues (4 files, 1 new, 3 unavailable)\n"),
            std::string::npos)
      << run.out;
  const std::string record = readText(file("attachments/1.json"));
  EXPECT_NE(record.find("\"file\": null,\n    \"size\": null,\n    \"sha256\": null,\n"
                        "    \"status\": \"unavailable\",\n"
                        "    \"error\": \"redirected to a sign-in page\""),
            std::string::npos)
      << record;
  EXPECT_EQ(readText(file("uploads/" + kStorage + "/big.zip")), "from storage");
  EXPECT_FALSE(test_support::exists(file("uploads/" + kDump + "/private.log")));
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_FALSE(storage.requests()[0].hasHeader("private-token"));
}

TEST_F(Attachments, AFailedDownloadEndsTheRunAndTheNextRunConverges) {
  // Every issue links a shared upload and one of its own; issue 2 also one
  // that only it links, which fails, whichever worker gets there first.
  auto issues = test_support::sampleIssues(3);
  for (auto& issue : issues) {
    issue.description = ("/uploads/" + kUploadSecret + "/shot.png /uploads/" + kLog + "/" +
                         std::to_string(issue.iid) + ".txt");
    server_.setUpload(kLog, std::to_string(issue.iid) + ".txt", "log");
  }
  issues[1].description += " /uploads/" + kDump + "/two.bin";
  server_.setIssues(issues);
  server_.setUpload(kUploadSecret, "shot.png", "png");
  server_.setUpload(kDump, "two.bin", "two");
  const std::string reference = dir_ / "reference";
  ASSERT_EQ(test_support::runTool({"--gitlab-url", server_.baseURL(), "-p", "group/project",
                                   "-attachments", reference},
                                  {.set = {{"GITLAB_TOKEN", test_support::kTestToken}}})
                .status,
            0);

  server_.script(onUpload(kDump), {.status = 500, .body = "boom"});
  auto run = sync({"-attachments", "-retries", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: fetching attachment " + kDump +
                         "/two.bin of issue 2: API error 500: boom\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(test_support::exists(file(".sync-state.json")));
  EXPECT_FALSE(test_support::exists(file("attachments/2.json")));
  EXPECT_FALSE(test_support::exists(file("uploads/" + kDump + "/two.bin")));

  server_.clearScripts();
  run = sync({"-attachments"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(treeWithoutSyncTime(dest()), treeWithoutSyncTime(reference));
}

TEST_F(Attachments, IncrementalRunsBackfillDownloadNothingStoredAndSweepRecords) {
  auto issues = test_support::sampleIssues(3);
  for (auto& issue : issues) {
    issue.description = ("/uploads/" + kUploadSecret + "/shot.png");
  }
  server_.setIssues(issues);
  server_.setUpload(kUploadSecret, "shot.png", "png");
  ASSERT_EQ(sync().status, 0);  // without the option: no request, no file
  EXPECT_FALSE(test_support::exists(file("uploads")));
  EXPECT_FALSE(test_support::exists(file("attachments")));

  ASSERT_EQ(sync({"-attachments"}).status, 0);  // backfills every issue
  for (std::int64_t iid = 1; iid <= 3; ++iid) {
    EXPECT_TRUE(test_support::exists(file("attachments/" + std::to_string(iid) + ".json")));
  }
  EXPECT_EQ(requestsFor(kUploadSecret), 1u);

  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  std::filesystem::remove(file("open/1.json"));
  server_.clearRequests();
  const auto run = sync({"-attachments"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Synced attachments of 1 issues (1 files, 0 new, 0 unavailable)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(requestsFor(kUploadSecret), 0u);
  EXPECT_FALSE(test_support::exists(file("attachments/1.json")));
  EXPECT_TRUE(test_support::exists(file("uploads/" + kUploadSecret + "/shot.png")));
}

}  // namespace
