#include "cli/command_line.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/messages.hpp"
#include "cli/option_parser.hpp"
#include "cli/options.hpp"
#include "cli/remote_detection.hpp"
#include "cli/search_command.hpp"
#include "cli/token_file.hpp"
#include "cli/usage.hpp"
#include "gitlab/pacer.hpp"
#include "gitlab/retry_warnings.hpp"
#include "mirror/restore/restore_run.hpp"
#include "mirror/run/group_run.hpp"
#include "mirror/run/sync_run.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/stop_signal.hpp"

namespace cli {
namespace {

// A process ended by a signal exits with 128 and the signal's number, as
// the shell reports it; a run stopped by one says so too.
constexpr int kSignalStatusBase = 128;

// Fills in the project, and the instance while it is still the default, from
// the git remote; prints what it found.
void detectProject(mirror::Config& config) {
  DetectedRemote detected = detectProjectFromGit();
  if (detected.project.empty()) return;
  // The instance would come from the remote, and with it the token's
  // destination: a forge that is not GitLab is no GitLab remote.
  const bool instanceFromRemote = config.gitLabURL == messages::kDefaultGitLabURL;
  if (instanceFromRemote && isNonGitLabForge(detected.gitLabURL)) return;
  config.project = std::move(detected.project);
  if (!detected.gitLabURL.empty() && instanceFromRemote) {
    config.gitLabURL = std::move(detected.gitLabURL);
  }
  support::printOut(std::string(messages::kDetectedProject) + config.project + "\n");
}

std::string fromEnvironment(std::string_view variable) {
  const char* value = std::getenv(std::string(variable).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

// Fills in the token where -token left it out: from -token-file, else
// GITLAB_TOKEN, else the file GITLAB_TOKEN_FILE names (unset and empty are
// the same). 1 after the message when a token file cannot be used or no
// token is found.
int completeToken(mirror::Config& config, const std::string& tokenFile) {
  if (!config.token.empty() && !tokenFile.empty()) {
    support::printErr(messages::kTokenWithTokenFile);
    return 1;
  }
  std::string file = tokenFile;
  if (config.token.empty() && file.empty()) {
    config.token = fromEnvironment(messages::kTokenVariable);
    if (config.token.empty()) file = fromEnvironment(messages::kTokenFileVariable);
  }
  if (!file.empty()) {
    auto read = readTokenFile(file);
    if (!read.ok()) {
      support::printErr(std::string(messages::kErrorPrefix) + read.error().message() + "\n");
      return 1;
    }
    config.token = std::move(read).value();
  }
  if (config.token.empty()) {
    support::printErr(messages::kMissingToken);
    return 1;
  }
  return 0;
}

// Fills in the project and token where the command line left them out;
// 1 after the message when one is still missing. A group run names its
// projects itself.
int completeConfig(mirror::Config& config, const std::string& tokenFile, const std::string& usage) {
  const bool group = !config.group.empty();
  if (!group && config.project.empty()) detectProject(config);
  if (!group && config.project.empty()) {
    support::printErr(std::string(messages::kMissingProject) + usage);
    return 1;
  }
  return completeToken(config, tokenFile);
}

// The arguments after the destination are not read; those written as an
// option were most likely meant as one, and the run would go on without it.
void warnOfUnreadOptions(const Positionals& positionals, const std::vector<OptionSpec>& options) {
  for (std::size_t i = 1; i < positionals.size(); ++i) {
    if (namesOption(positionals[i], options)) {
      support::printWarning(messages::optionAfterDestination(positionals[i]));
    }
  }
}

void printError(const support::Error& error) {
  support::printErr(std::string(messages::kErrorPrefix) + error.message() + "\n");
}

int runProjectCommand(const mirror::Config& config) {
  const auto synced = mirror::run(config);
  if (!synced.ok()) {
    printError(synced.error());
    return 1;
  }
  // The run has told of it already.
  if (synced.value() == mirror::RunEnd::Stopped) return kSignalStatusBase + support::stopSignal();
  return synced.value() == mirror::RunEnd::Complete ? 0 : 1;
}

// A filtered listing cannot tell an item the server deleted from one it
// filtered out: the filters given with -sweep, none where there are none.
std::vector<std::string_view> filtersAgainstSweep(const mirror::Config& config) {
  std::vector<std::string_view> given;
  if (!config.sweep) return given;
  if (config.openOnly) given.emplace_back("-open-only");
  if (!config.after.empty()) given.emplace_back("-after");
  if (!config.before.empty()) given.emplace_back("-before");
  return given;
}

// Whether `config` asks for anything a restore does not do: it reads the
// mirror as it is.
bool hasMirroringOptions(const mirror::Config& config) {
  return config.openOnly || !config.after.empty() || !config.before.empty() || config.comments ||
         config.events || config.attachments || config.links || config.labels ||
         config.mergeRequests || config.allFields || config.html || config.history ||
         config.database || config.offline || config.sweep || !config.group.empty();
}

// Whether the run asks for anything beyond a plain sync of one project's
// issues: then its requests are paced, which a plain sync's never are.
bool pacesRequests(const mirror::Config& config, const std::string& tokenFile) {
  return hasMirroringOptions(config) || config.restore || config.retries > 0 || config.rate > 0 ||
         config.jobs > 0 || !tokenFile.empty();
}

// The run's one pacer, where it paces.
void startPacer(mirror::Config& config, const std::string& tokenFile) {
  if (!pacesRequests(config, tokenFile)) return;
  config.pacer = std::make_shared<gitlab::Pacer>(
      gitlab::steadyPacerClock(),
      gitlab::PacerLimits{.perMinute = config.rate, .inFlight = config.jobs},
      gitlab::messages::warnOfWait);
}

// Writing into a project must be named: the target is never taken from
// the git remote.
int runRestoreCommand(mirror::Config config, const std::string& tokenFile) {
  if (hasMirroringOptions(config)) {
    support::printErr(messages::kRestoreTakesNoMirroringOptions);
    return 1;
  }
  if (config.project.empty()) {
    support::printErr(messages::kRestoreNeedsProject);
    return 1;
  }
  if (int missing = completeToken(config, tokenFile); missing != 0) return missing;
  const support::Status restored = mirror::restore({.gitLabURL = config.gitLabURL,
                                                    .project = config.project,
                                                    .token = config.token,
                                                    .dest = config.dest,
                                                    .retries = config.retries,
                                                    .dryRun = config.dryRun,
                                                    .pacer = config.pacer});
  if (!restored.ok()) {
    printError(restored.error());
    return 1;
  }
  return 0;
}

// The group run reports each project's failure itself.
int runGroupCommand(const mirror::Config& config) {
  auto failed = mirror::runGroup(config);
  if (support::stopRequested()) return kSignalStatusBase + support::stopSignal();
  if (!failed.ok()) {
    printError(failed.error());
    return 1;
  }
  return failed.value() == 0 ? 0 : 1;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments) {
  mirror::Config config;
  config.gitLabURL = messages::kDefaultGitLabURL;
  bool showVersion = false;
  std::string tokenFile;
  const std::vector<OptionSpec> options = declareOptions(config, showVersion, tokenFile);
  // Made before parsing, while the fields still hold their defaults.
  const std::string usage =
      usageText(arguments.empty() ? std::string() : arguments.front(), options);

  const auto parsed = parseOptions(
      std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()),
      options);
  if (std::holds_alternative<HelpRequested>(parsed)) {
    support::printErr(usage);
    return 0;
  }
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    support::printErr(error->line + "\n" + usage);
    return 2;
  }
  const auto& positionals = std::get<Positionals>(parsed);
  config.dest = positionals.empty() ? std::string(messages::kDefaultDest) : positionals.front();

  if (showVersion) {
    support::printOut(std::string(messages::kVersion) + "\n");
    return 0;
  }
  // A search reads the database alone: no server, no token.
  if (!config.search.empty()) return runSearchCommand(config);
  if (const auto filters = filtersAgainstSweep(config); !filters.empty()) {
    support::printErr(messages::sweepWithFilters(filters));
    return 2;
  }
  // A restore writes into a project: an option it would not read, such as
  // -dry-run, must not let it run as though it had been given none.
  if (config.restore && positionals.size() > 1) {
    support::printErr(messages::restoreArgumentAfterDestination(positionals[0], positionals[1]) +
                      usage);
    return 2;
  }
  startPacer(config, tokenFile);
  if (config.restore) return runRestoreCommand(config, tokenFile);
  if (config.dryRun) {
    support::printErr(messages::kDryRunNeedsRestore);
    return 1;
  }
  if (!config.group.empty() && !config.project.empty()) {
    support::printErr(messages::kGroupWithProject);
    return 1;
  }
  // Offline, nothing is asked of the server, so neither project nor token
  // is needed, and none is looked for.
  if (!config.offline) {
    if (int missing = completeConfig(config, tokenFile, usage); missing != 0) return missing;
  }
  warnOfUnreadOptions(positionals, options);
  if (config.offline && !support::pathExists(config.dest)) {
    support::printErr(messages::noMirrorAt(config.dest));
    return 1;
  }
  return config.group.empty() ? runProjectCommand(config) : runGroupCommand(config);
}

}  // namespace cli
