#include "cli/options.hpp"

namespace cli {
namespace {

// Enough to ride out an incident of several minutes with backoff.
constexpr int kMaxRetries = 100;
// Beyond this many requests in flight a server sees an attack, not a mirror.
constexpr int kMaxJobs = 16;
constexpr int kMaxRate = 1000000;
// More than a terminal shows; a larger listing is the database's own.
constexpr int kMostMatches = 10000;

}  // namespace

std::vector<OptionSpec> declareOptions(mirror::Config& config, bool& showVersion,
                                       std::string& tokenFile) {
  return {
      {"version", "Show version", &showVersion, nullptr},
      {"v", "Show version (shorthand)", &showVersion, nullptr},
      {"gitlab-url", "GitLab instance URL", nullptr, &config.gitLabURL},
      {"project", "GitLab project (owner/repo or ID)", nullptr, &config.project},
      {"p", "GitLab project (shorthand)", nullptr, &config.project},
      {"token", "GitLab access token (or set GITLAB_TOKEN)", nullptr, &config.token},
      {"token-file",
       "Read the GitLab access token from this file, readable by its owner only (or set "
       "GITLAB_TOKEN_FILE)",
       nullptr, &tokenFile},
      {"open-only", "Sync only open issues", &config.openOnly, nullptr},
      {"after", "Ignore issues created before this date (YYYY-MM-DD)", nullptr, &config.after},
      {"before", "Ignore issues created after this date (YYYY-MM-DD)", nullptr, &config.before},
      {"comments", "Also mirror each issue's comments (discussions)", &config.comments, nullptr},
      {"events", "Also mirror each issue's label, milestone and state history", &config.events,
       nullptr},
      {"attachments", "Also mirror the files attached to issues and comments", &config.attachments,
       nullptr},
      {"links", "Also mirror the links between issues", &config.links, nullptr},
      {"labels", "Also mirror the project's labels and milestones", &config.labels, nullptr},
      {"merge-requests", "Also mirror merge requests", &config.mergeRequests, nullptr},
      {"all-fields", "Keep every member the server sends in issue and comments files",
       &config.allFields, nullptr},
      {"html", "Also keep a browsable HTML view of the mirror in DEST/html", &config.html, nullptr},
      {"history",
       "Also commit every version of the mirror's files to the git repository DEST/.history",
       &config.history, nullptr},
      {"database", "Also keep DEST/mirror.sqlite, a database of the mirror with full-text search",
       &config.database, nullptr},
      {"offline",
       "Make no requests: only rebuild index.json and, with -html, the view from the files on disk",
       &config.offline, nullptr},
      {"group",
       "Mirror every project of this group and its subgroups (path or ID), each into "
       "DEST/<project path>",
       nullptr, &config.group},
      {"sweep",
       "List every item again and mark those the server no longer lists (not with -open-only, "
       "-after or -before)",
       &config.sweep, nullptr},
      {"restore", "Recreate the mirror's issues in the project given by -p", &config.restore,
       nullptr},
      {"dry-run", "With -restore: say what would be created, change nothing", &config.dryRun,
       nullptr},
      {"rate", "Send at most this many requests in any minute, 1 or more", nullptr, nullptr,
       &config.rate, 1, kMaxRate},
      {"jobs", "Keep at most this many requests in flight at once, 1 to 16", nullptr, nullptr,
       &config.jobs, 1, kMaxJobs},
      {"search",
       "Print the items of the mirror in DEST that best match this query, from its "
       "mirror.sqlite (see -database)",
       nullptr, &config.search},
      {"n", "With -search: print this many matches at most", nullptr, nullptr, &config.searchLimit,
       1, kMostMatches},
      {"retries",
       "Retry a failed request up to this many times, 0 to 100 (429, 5xx, network errors)", nullptr,
       nullptr, &config.retries, 0, kMaxRetries},
  };
}

}  // namespace cli
