#include "cli/remote_detection.hpp"

#include "support/url.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>

extern char** environ;

namespace cli {
namespace {

constexpr std::string_view kGitSuffix = ".git";

bool endsWithGit(std::string_view path) {
  return path.size() >= kGitSuffix.size() &&
         path.substr(path.size() - kGitSuffix.size()) == kGitSuffix;
}

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// The regular expression ^git@([^:]+):(.+?)(?:\.git)?$ (leftmost-first, "."
// not matching line ends), decided directly: the host runs to the first ":",
// and the lazy path leaves one final ".git" outside when it can.
bool matchScpStyle(std::string_view text, std::string_view& host, std::string_view& path) {
  constexpr std::string_view kPrefix = "git@";
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::size_t colon = text.find(':', kPrefix.size());
  if (colon == std::string_view::npos || colon == kPrefix.size()) return false;
  const std::string_view rest = text.substr(colon + 1);
  if (rest.empty() || rest.find_first_of("\n\r") != std::string_view::npos) return false;
  host = text.substr(kPrefix.size(), colon - kPrefix.size());
  path = rest.size() > kGitSuffix.size() && endsWithGit(rest)
             ? rest.substr(0, rest.size() - kGitSuffix.size())
             : rest;
  return true;
}

bool hasBadPercentEscape(std::string_view text) {
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t pos = text.find('%'); pos != std::string_view::npos;
       pos = text.find('%', pos + 1)) {
    if (pos + 2 >= text.size() || !isHex(text[pos + 1]) || !isHex(text[pos + 2])) return true;
  }
  return false;
}

DetectedRemote parseUrlRemote(std::string_view text) {
  const auto url =
      support::Url::parse(std::string(text), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (!url.ok()) return {};
  const std::string host = url.value().part(CURLUPART_HOST);
  if (host.empty() || hasBadPercentEscape(url.value().part(CURLUPART_PATH))) return {};
  std::string path = url.value().part(CURLUPART_PATH, CURLU_URLDECODE);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (endsWithGit(path)) path.resize(path.size() - kGitSuffix.size());
  if (path.empty()) return {};
  std::string base = url.value().part(CURLUPART_SCHEME) + "://" + host;
  if (const std::string port = url.value().part(CURLUPART_PORT); !port.empty()) base += ":" + port;
  return {path, base};
}

// Standard output of `git remote get-url origin`, or nothing when git cannot
// start or fails.
std::optional<std::string> runGitRemoteGetUrl() {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>("git"), const_cast<char*>("remote"),
                        const_cast<char*>("get-url"), const_cast<char*>("origin"), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "git", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
    if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace

DetectedRemote parseGitLabRemote(std::string_view remoteURL) {
  std::string_view host;
  std::string_view path;
  if (matchScpStyle(remoteURL, host, path)) {
    if (endsWithGit(path)) path.remove_suffix(kGitSuffix.size());
    return {std::string(path), "https://" + std::string(host)};
  }
  return parseUrlRemote(remoteURL);
}

DetectedRemote detectProjectFromGit() {
  const auto output = runGitRemoteGetUrl();
  if (!output) return {};
  return parseGitLabRemote(trimSpace(*output));
}

}  // namespace cli
