#include "cli/remote_detection.hpp"

#include "support/child_process.hpp"
#include "support/file_descriptor.hpp"
#include "support/strings.hpp"
#include "support/url.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace cli {
namespace {

constexpr std::string_view kGitSuffix = ".git";

// The regular expression ^git@([^:]+):(.+?)(?:\.git)?$ (leftmost-first, "."
// not matching line ends), decided directly: the host runs to the first ":",
// and the lazy path leaves one final ".git" outside when it can.
bool matchScpStyle(std::string_view text, std::string_view& host, std::string_view& path) {
  constexpr std::string_view kPrefix = "git@";
  if (!text.starts_with(kPrefix)) return false;
  const std::size_t colon = text.find(':', kPrefix.size());
  if (colon == std::string_view::npos || colon == kPrefix.size()) return false;
  const std::string_view rest = text.substr(colon + 1);
  if (rest.empty() || rest.find_first_of("\n\r") != std::string_view::npos) return false;
  host = text.substr(kPrefix.size(), colon - kPrefix.size());
  // A path a/b.git gives a/b. A path of just ".git" is kept whole, since the pattern needs one
  // character before the suffix.
  path = rest.size() > kGitSuffix.size() && rest.ends_with(kGitSuffix)
             ? rest.substr(0, rest.size() - kGitSuffix.size())
             : rest;
  return true;
}

// Each "%" needs two hex digits after it: %2F passes, while %zz, or %2 at the end of the text, is
// bad.
bool hasBadPercentEscape(std::string_view text) {
  for (std::size_t pos = text.find('%'); pos != std::string_view::npos;
       pos = text.find('%', pos + 1)) {
    if (pos + 2 >= text.size() || !support::isHexDigit(text[pos + 1]) ||
        !support::isHexDigit(text[pos + 2]))
      return true;
  }
  return false;
}

bool isSshScheme(std::string_view scheme) {
  const std::string lowered = support::lowerAscii(scheme);
  return lowered == "ssh" || lowered == "git+ssh" || lowered == "ssh+git";
}

// An https remote HOST:8443/group/name.git gives the project group/name and a base that keeps port
// 8443; over ssh the port is dropped.
DetectedRemote parseURLRemote(std::string_view text) {
  const auto url = support::URL::parseRemote(std::string(text));
  if (!url.ok()) return {};
  const std::string host = url.value().host();
  if (host.empty() || hasBadPercentEscape(url.value().path())) return {};
  std::string path = url.value().decodedPath();
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.ends_with(kGitSuffix)) path.resize(path.size() - kGitSuffix.size());
  // A path of "/" or "/.git" is empty by now and names no project.
  if (path.empty()) return {};
  // The SSH port is never the web port: the instance is the host over https.
  if (isSshScheme(url.value().scheme())) return {path, "https://" + host};
  std::string base = url.value().scheme() + "://" + host;
  if (const std::string port = url.value().port(); !port.empty()) base += ":" + port;
  return {path, base};
}

// Standard output of `git remote get-url origin`, or nothing when git cannot
// start or fails.
std::optional<std::string> runGitRemoteGetURL() {
  auto in = support::openNull(O_RDONLY);
  auto err = support::openNull(O_WRONLY);
  int ends[2];
  if (!in.ok() || !err.ok() || pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const support::FileDescriptor reading(ends[0]);
  support::FileDescriptor writing(ends[1]);
  auto child = support::spawnChild({"git", "remote", "get-url", "origin"},
                                   {in.value().get(), writing.get(), err.value().get()}, nullptr);
  writing = support::FileDescriptor();
  if (!child.ok()) return std::nullopt;
  std::string output = support::readToEnd(reading.get());
  if (!support::exitedCleanly(support::waitForChild(child.value()))) return std::nullopt;
  return output;
}

}  // namespace

DetectedRemote parseGitLabRemote(std::string_view remoteURL) {
  std::string_view host;
  std::string_view path;
  if (matchScpStyle(remoteURL, host, path)) {
    // This empties a path that the match left as a bare ".git"; an empty project reads as nothing
    // detected.
    if (path.ends_with(kGitSuffix)) path.remove_suffix(kGitSuffix.size());
    return {std::string(path), "https://" + std::string(host)};
  }
  return parseURLRemote(remoteURL);
}

bool isNonGitLabForge(std::string_view gitLabURL) {
  static constexpr std::string_view kForges[] = {
      "github.com",    "bitbucket.org",     "codeberg.org",
      "gitea.com",     "git.sr.ht",         "sr.ht",
      "dev.azure.com", "ssh.dev.azure.com", "vs-ssh.visualstudio.com"};
  const auto url = support::URL::parseRemote(std::string(gitLabURL));
  // An address that cannot be parsed matches no forge.
  if (!url.ok()) return false;
  std::string host = support::lowerAscii(url.value().host());
  if (host.ends_with('.')) host.pop_back();  // the fully qualified form names the same host
  for (const std::string_view forge : kForges) {
    // The character before the suffix must be a dot: gist.github.com matches, notgithub.com does
    // not. The index is valid because a host that ends with the forge without equalling it is
    // longer.
    if (host == forge || (host.ends_with(forge) && host[host.size() - forge.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

DetectedRemote detectProjectFromGit() {
  const auto output = runGitRemoteGetURL();
  if (!output) return {};
  // git ends its output with a newline, which matchScpStyle would refuse.
  return parseGitLabRemote(support::trimSpace(*output));
}

}  // namespace cli
