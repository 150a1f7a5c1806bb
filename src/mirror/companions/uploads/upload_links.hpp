#pragma once
// Links to the project's uploads in a text (a description, a note), found in
// one pass: time linear in the text's length, whatever it holds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirror {

struct UploadLink {
  std::string url;       // as written in the text
  std::string secret;    // 32 lower-case hex digits
  std::string filename;  // as written, still percent-escaped
};

// Finds "/uploads/<secret>/<filename>", alone or behind the project's path
// or "/-/project/<id>", relative or after the instance's URL. A link counts
// where it starts the text or follows white space, "(", '"', "'" or "=";
// its file name ends before ")", "]", white space, '"', "'", "<", ">", "?"
// or "#" and is never empty. A bare link (at the start, after white space,
// or after a "(" that does not follow "]") ends as GitLab's autolinker ends
// an address: before the "?", "!", ".", "," and ":" that close it, then
// before a "}" that closes no "{" of the address. Uploads of other projects and of
// groups are not this project's: their links do not match.
class UploadLinkFinder {
 public:
  // `instance` as configured, without a final "/"; `projectPath` as
  // "group/name".
  UploadLinkFinder(std::string_view instance, std::string_view projectPath, std::int64_t projectId);

  // Every link in `text`, in order.
  std::vector<UploadLink> find(std::string_view text) const;

 private:
  // The prefixes before the secret, longest first.
  std::vector<std::string> prefixes_;
};

}  // namespace mirror
