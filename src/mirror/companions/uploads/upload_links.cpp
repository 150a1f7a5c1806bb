#include "mirror/companions/uploads/upload_links.hpp"

#include <algorithm>

#include "support/strings.hpp"

namespace mirror {
namespace {

constexpr std::size_t kSecretLength = 32;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool mayPrecedeLink(char c) {
  return isSpace(c) || c == '(' || c == '"' || c == '\'' || c == '=';
}

bool endsFileName(char c) {
  return isSpace(c) || c == ')' || c == ']' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         c == '?' || c == '#';
}

// Upper-case digits are refused, although the prefix before the secret matches in any case.
bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether `text` begins with `prefix`, ASCII letters in any case (hosts and
// project paths are found whatever their case).
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         support::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Whether the link at `at` stands bare in the text, where GitLab's
// autolinker ends an address: not a Markdown link's target ("](") nor an
// HTML attribute's value.
bool isBare(std::string_view text, std::size_t at) {
  if (at == 0 || isSpace(text[at - 1])) return true;
  return text[at - 1] == '(' && (at < 2 || text[at - 2] != ']');
}

// The end of a bare address `address` as the autolinker ends it: before
// the "?!.,:" that end it, the punctuation of the sentence around it; then
// before one "}" that closes no "{" of its own.
std::size_t bareAddressEnd(std::string_view address, std::size_t minimum) {
  std::size_t end = address.size();
  while (end > minimum &&
         std::string_view("?!.,:").find(address[end - 1]) != std::string_view::npos) {
    --end;
  }
  const std::string_view kept = address.substr(0, end);
  if (end > minimum && kept.back() == '}' &&
      std::count(kept.begin(), kept.end(), '{') != std::count(kept.begin(), kept.end(), '}')) {
    --end;
  }
  return end;
}

// The length of "<secret>/<filename>" at the start of `rest`, 0 when there
// is none; a bare link's as the autolinker ends it.
std::size_t uploadPathLength(std::string_view rest, bool bare) {
  if (rest.size() < kSecretLength + 2 || rest[kSecretLength] != '/') return 0;
  if (!std::all_of(rest.begin(), rest.begin() + kSecretLength, isLowerHex)) return 0;
  std::size_t end = kSecretLength + 1;
  while (end < rest.size() && !endsFileName(rest[end])) ++end;
  if (bare) end = bareAddressEnd(rest.substr(0, end), kSecretLength + 1);
  return end > kSecretLength + 1 ? end : 0;
}

}  // namespace

UploadLinkFinder::UploadLinkFinder(std::string_view instance, std::string_view projectPath,
                                   std::int64_t projectId) {
  std::string byPath("/");
  byPath.append(projectPath).append("/uploads/");
  std::string byId("/-/project/");
  byId.append(std::to_string(projectId)).append("/uploads/");
  prefixes_ = {std::string(instance) + byPath, std::string(instance) + byId, byPath, byId,
               "/uploads/"};
  // For "group/name" and id 7, the relative prefixes have 21 characters (by id), 20 (by path) and
  // 9 (bare).
  std::stable_sort(prefixes_.begin(), prefixes_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::vector<UploadLink> UploadLinkFinder::find(std::string_view text) const {
  std::vector<UploadLink> links;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    std::size_t prefixLength = 0;
    if (at == 0 || mayPrecedeLink(text[at - 1])) {
      for (const std::string& prefix : prefixes_) {
        if (!startsWithIgnoringCase(text.substr(at), prefix)) continue;
        length = uploadPathLength(text.substr(at + prefix.size()), isBare(text, at));
        if (length > 0) {
          prefixLength = prefix.size();
          break;
        }
      }
    }
    if (length == 0) {
      ++at;
      continue;
    }
    const std::string_view path = text.substr(at + prefixLength, length);
    links.push_back({std::string(text.substr(at, prefixLength + length)),
                     std::string(path.substr(0, kSecretLength)),
                     std::string(path.substr(kSecretLength + 1))});
    at += prefixLength + length;
  }
  return links;
}

}  // namespace mirror
