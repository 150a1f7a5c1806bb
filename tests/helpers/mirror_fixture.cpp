#include "mirror_fixture.hpp"

#include <sstream>

namespace test_support {

void MirrorTest::TearDown() {
  // The scan starts at the temporary directory, not at dest(), so files written beside the
  // destination count too. EXPECT lets it go on and name each file that holds the token.
  for (const auto& [path, content] : readTree(dir_.path())) {
    EXPECT_EQ(content.find(kTestToken), std::string::npos) << "the token leaked into " << path;
  }
}

ToolRun MirrorTest::sync(const std::vector<std::string>& extra) {
  return syncInto(dest(), extra);
}

ToolRun MirrorTest::syncInto(const std::string& destination,
                             const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {"--gitlab-url", server_.baseURL(), "-p", "group/project"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  // The destination goes last because the usage puts it after the options.
  arguments.push_back(destination);
  return runTool(arguments, {.set = {{"GITLAB_TOKEN", kTestToken}}});
}

std::set<std::int64_t> completedIn(const std::string& directory) {
  const std::string path = directory + "/.completed";
  if (!exists(path)) return {};
  std::istringstream lines(readText(path));
  std::string line;
  std::getline(lines, line);  // the form of the files
  std::set<std::int64_t> iids;
  while (std::getline(lines, line)) iids.insert(std::stoll(line));
  return iids;
}

std::map<std::string, std::string> treeWithoutSyncTime(const std::string& root) {
  auto tree = readTree(root);
  for (auto& [path, content] : tree) {
    // The state file counts only at the root, while a window file must lie in some subdirectory,
    // since its match includes the slash.
    if (path != ".sync-state.json" && !path.ends_with("/.window.json")) continue;
    const std::size_t start = content.find("\"last_sync\"");
    // Erases from the key up to the line break, which stays along with the indentation, so the
    // line count is unchanged. Without a line break the count is large enough to erase to the end.
    if (start != std::string::npos) content.erase(start, content.find('\n', start) - start);
  }
  return tree;
}

std::string asWritten(std::string page) {
  while (page.ends_with('\n')) page.pop_back();
  for (const auto& [from, to] : {std::pair{"&", "\\u0026"}, {"<", "\\u003c"}, {">", "\\u003e"}}) {
    // Each replacement turns one character into six, and the search resumes behind them: in "a<b"
    // the match at 1 moves on to 7, where "b" now stands. No escape contains a character still to
    // be replaced, so nothing is escaped twice.
    for (std::size_t at = 0; (at = page.find(from, at)) != std::string::npos; at += 6) {
      page.replace(at, 1, to);
    }
  }
  return page;
}

std::string usageFor(const std::string& program) {
  return "Usage: " + program +
         " [options] [destination]\n"
         "\n"
         "Download GitLab issues to local JSON files.\n"
         "\n"
         "Options:\n"
         "  -after string\n"
         "    \tIgnore issues created before this date (YYYY-MM-DD)\n"
         "  -all-fields\n"
         "    \tKeep every member the server sends in issue and comments files\n"
         "  -attachments\n"
         "    \tAlso mirror the files attached to issues and comments\n"
         "  -before string\n"
         "    \tIgnore issues created after this date (YYYY-MM-DD)\n"
         "  -comments\n"
         "    \tAlso mirror each issue's comments (discussions)\n"
         "  -database\n"
         "    \tAlso keep DEST/mirror.sqlite, a database of the mirror with full-text search\n"
         "  -dry-run\n"
         "    \tWith -restore: say what would be created, change nothing\n"
         "  -events\n"
         "    \tAlso mirror each issue's label, milestone and state history\n"
         "  -gitlab-url string\n"
         "    \tGitLab instance URL (default \"https://gitlab.com\")\n"
         "  -group string\n"
         "    \tMirror every project of this group and its subgroups (path or ID), each into "
         "DEST/<project path>\n"
         "  -history\n"
         "    \tAlso commit every version of the mirror's files to the git repository "
         "DEST/.history\n"
         "  -html\n"
         "    \tAlso keep a browsable HTML view of the mirror in DEST/html\n"
         "  -jobs int\n"
         "    \tKeep at most this many requests in flight at once, 1 to 16\n"
         "  -labels\n"
         "    \tAlso mirror the project's labels and milestones\n"
         "  -links\n"
         "    \tAlso mirror the links between issues\n"
         "  -merge-requests\n"
         "    \tAlso mirror merge requests\n"
         "  -n int\n"
         "    \tWith -search: print this many matches at most (default 20)\n"
         "  -offline\n"
         "    \tMake no requests: only rebuild index.json and, with -html, the view from the files "
         "on disk\n"
         "  -open-only\n"
         "    \tSync only open issues\n"
         "  -p string\n"
         "    \tGitLab project (shorthand)\n"
         "  -project string\n"
         "    \tGitLab project (owner/repo or ID)\n"
         "  -rate int\n"
         "    \tSend at most this many requests in any minute, 1 or more\n"
         "  -restore\n"
         "    \tRecreate the mirror's issues in the project given by -p\n"
         "  -retries int\n"
         "    \tRetry a failed request up to this many times, 0 to 100 (429, 5xx, network errors)\n"
         "  -search string\n"
         "    \tPrint the items of the mirror in DEST that best match this query, from its "
         "mirror.sqlite (see -database)\n"
         "  -sweep\n"
         "    \tList every item again and mark those the server no longer lists (not with "
         "-open-only, -after or -before)\n"
         "  -token string\n"
         "    \tGitLab access token (or set GITLAB_TOKEN)\n"
         "  -token-file string\n"
         "    \tRead the GitLab access token from this file, readable by its owner only (or set "
         "GITLAB_TOKEN_FILE)\n"
         "  -v\tShow version (shorthand)\n"
         "  -version\n"
         "    \tShow version\n";
}

}  // namespace test_support
