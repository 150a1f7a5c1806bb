#pragma once
// The texts of the command line and its configuration checks.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/version.hpp"

namespace cli::messages {

inline constexpr std::string_view kVersion = support::kVersion;
inline constexpr std::string_view kDefaultGitLabURL = "https://gitlab.com";
inline constexpr std::string_view kDefaultDest = "./issues";
inline constexpr std::string_view kTokenVariable = "GITLAB_TOKEN";
inline constexpr std::string_view kTokenFileVariable = "GITLAB_TOKEN_FILE";

inline constexpr std::string_view kMissingProject =
    "error: --project is required (not in a git repo with GitLab remote)\n";
inline constexpr std::string_view kMissingToken = "error: --token or GITLAB_TOKEN is required\n";
inline constexpr std::string_view kGroupWithProject =
    "error: -group and -project cannot be used together\n";
inline constexpr std::string_view kErrorPrefix = "error: ";
inline constexpr std::string_view kRestoreNeedsProject =
    "error: -restore needs -p naming the project to restore into\n";
inline constexpr std::string_view kRestoreTakesNoMirroringOptions =
    "error: -restore takes no mirroring options\n";
inline constexpr std::string_view kDryRunNeedsRestore = "error: -dry-run goes with -restore\n";
// "error: -sweep cannot be used with -open-only or -after: ...".
inline std::string sweepWithFilters(const std::vector<std::string_view>& filters) {
  std::string line = "error: -sweep cannot be used with ";
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (i > 0) line.append(i + 1 == filters.size() ? " or " : ", ");
    line.append(filters[i]);
  }
  return line.append(": a filtered listing cannot tell a deleted item from one filtered out\n");
}
inline std::string optionAfterDestination(std::string_view argument) {
  return "warning: " + std::string(argument) +
         " after the destination is not read as an option; options go before the destination\n";
}
inline std::string restoreArgumentAfterDestination(std::string_view dest,
                                                   std::string_view argument) {
  return "error: -restore takes nothing after the destination " + std::string(dest) + " (" +
         std::string(argument) + "); options go before it\n";
}
inline constexpr std::string_view kTokenWithTokenFile =
    "error: -token and -token-file cannot be used together\n";
inline std::string readingTokenFile(std::string_view path) {
  return "reading token file " + std::string(path);
}
inline std::string tokenFileTooOpen(std::string_view path, unsigned mode) {
  std::string octal = "0000";
  for (std::size_t digit = octal.size(); digit-- > 0; mode >>= 3U) {
    octal[digit] = static_cast<char>('0' + (mode & 7U));
  }
  return "token file " + std::string(path) + " is open to others (mode " + octal +
         "): make it readable by its owner only (chmod 600)";
}
inline std::string tokenFileEmpty(std::string_view path) {
  return "token file " + std::string(path) + " holds no token";
}
// -offline makes nothing: a folder that is not there holds nothing to
// rebuild.
inline std::string noMirrorAt(std::string_view dest) {
  return "error: " + std::string(dest) + " holds no mirror: there is no such folder\n";
}
inline constexpr std::string_view kDetectedProject = "Detected project: ";

inline constexpr std::string_view kUsageIntro =
    "Download GitLab issues to local JSON files.\n\nOptions:\n";

}  // namespace cli::messages
