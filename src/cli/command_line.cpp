#include "cli/command_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "cli/config.hpp"
#include "cli/messages.hpp"
#include "cli/option_parser.hpp"
#include "cli/options.hpp"
#include "cli/remote_detection.hpp"
#include "cli/usage.hpp"
#include "mirror/sync_run.hpp"

namespace cli {
namespace {

void write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Fills in the project, and the instance while it is still the default, from
// the git remote; prints what it found.
void detectProject(Config& config) {
  DetectedRemote detected = detectProjectFromGit();
  if (detected.project.empty()) return;
  config.Project = std::move(detected.project);
  if (!detected.gitlabURL.empty() && config.GitLabURL == messages::kDefaultGitLabURL) {
    config.GitLabURL = std::move(detected.gitlabURL);
  }
  write(stdout, std::string(messages::kDetectedProject) + config.Project + "\n");
}

std::string tokenFromEnvironment() {
  const char* token = std::getenv(std::string(messages::kTokenVariable).c_str());
  return token == nullptr ? std::string() : std::string(token);
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments) {
  Config config;
  config.GitLabURL = messages::kDefaultGitLabURL;
  bool showVersion = false;
  const std::vector<OptionSpec> options = declareOptions(config, showVersion);
  // Made before parsing, while the fields still hold their defaults.
  const std::string usage =
      usageText(arguments.empty() ? std::string() : arguments.front(), options);

  const auto parsed = parseOptions(
      std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()),
      options);
  if (std::holds_alternative<HelpRequested>(parsed)) {
    write(stderr, usage);
    return 0;
  }
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    write(stderr, error->line + "\n" + usage);
    return 2;
  }
  const auto& positionals = std::get<Positionals>(parsed);
  config.Dest = positionals.empty() ? std::string(messages::kDefaultDest) : positionals.front();

  if (showVersion) {
    write(stdout, std::string(messages::kVersion) + "\n");
    return 0;
  }
  if (config.Project.empty()) detectProject(config);
  if (config.Project.empty()) {
    write(stderr, std::string(messages::kMissingProject) + usage);
    return 1;
  }
  if (config.Token.empty()) config.Token = tokenFromEnvironment();
  if (config.Token.empty()) {
    write(stderr, messages::kMissingToken);
    return 1;
  }
  if (support::Status synced = mirror::run(config); !synced.ok()) {
    write(stderr, std::string(messages::kErrorPrefix) + synced.error().message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace cli
