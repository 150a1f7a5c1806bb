#include "cli/options.hpp"

namespace cli {

std::vector<OptionSpec> declareOptions(Config& config, bool& showVersion) {
  return {
      {"version", "Show version", &showVersion, nullptr},
      {"v", "Show version (shorthand)", &showVersion, nullptr},
      {"gitlab-url", "GitLab instance URL", nullptr, &config.GitLabURL},
      {"project", "GitLab project (owner/repo or ID)", nullptr, &config.Project},
      {"p", "GitLab project (shorthand)", nullptr, &config.Project},
      {"token", "GitLab access token (or set GITLAB_TOKEN)", nullptr, &config.Token},
      {"open-only", "Sync only open issues", &config.OpenOnly, nullptr},
      {"after", "Ignore issues created before this date (YYYY-MM-DD)", nullptr, &config.After},
      {"before", "Ignore issues created after this date (YYYY-MM-DD)", nullptr, &config.Before},
  };
}

}  // namespace cli
