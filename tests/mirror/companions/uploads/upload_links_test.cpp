#include "mirror/companions/uploads/upload_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirror/store/layout.hpp"

namespace mirror {
namespace {

// Secrets are 32 lower-case hexadecimal digits; rejected rows below break that with upper-case
// letters, a length of 4, or a "g".
const std::string kSecret = "0123456789abcdef0123456789abcdef";

TEST(UploadLinkFinder, FindsTheProjectsLinksInEveryFormAndNothingElse) {
  const UploadLinkFinder finder("https://gitlab.example.com", "Group/Sub/Project", 42);
  const std::string up = "/uploads/" + kSecret + "/";
  struct Case {
    std::string text;
    std::vector<std::string> urls;  // as found
  };
  const Case cases[] = {
      {"![shot](" + up + "a.png)", {up + "a.png"}},
      {"[log](" + up + "run%20log.txt) and " + up + "b.txt", {up + "run%20log.txt", up + "b.txt"}},
      {"<img src=\"" + up + "c.png\"> <a href='" + up + "d.zip'>", {up + "c.png", up + "d.zip"}},
      {"a=" + up + "e?x=1 " + up + "f#top " + up + "g]" + "\n" + up + "h<br> " + up + "i>",
       {up + "e", up + "f", up + "g", up + "h", up + "i"}},
      // A bare link ends before the punctuation of its sentence; a link's
      // target or an attribute ends at its delimiter.
      {up + "run_log.txt, (" + up + "shot.png.) " + up + "a.b!: " + up + "c...",
       {up + "run_log.txt", up + "shot.png", up + "a.b", up + "c"}},
      {"{see " + up + "f.png}. " + up + "g{1}.png} " + up + "h.}",
       {up + "f.png", up + "g{1}.png", up + "h."}},
      {"[d](" + up + "d.) <img src=\"" + up + "e.\">", {up + "d.", up + "e."}},
      // Behind the project's path (in any letter case) or its number,
      // relative or on this instance.
      {"/group/sub/project" + up + "j", {"/group/sub/project" + up + "j"}},
      {"https://GitLab.example.com/Group/Sub/Project" + up + "k",
       {"https://GitLab.example.com/Group/Sub/Project" + up + "k"}},
      {"(/-/project/42" + up + "l) https://gitlab.example.com/-/project/42" + up + "m",
       {"/-/project/42" + up + "l", "https://gitlab.example.com/-/project/42" + up + "m"}},
      // Other projects, groups, other instances, and what is not a link.
      {"/other/project" + up + "n /-/project/43" + up + "o /groups/g/-" + up + "p", {}},
      {"https://elsewhere.example.com/Group/Sub/Project" + up + "q", {}},
      {"x" + up + "r " + up + " " + up.substr(0, up.size() - 1) + " /uploads/" +
           "0123456789ABCDEF0123456789abcdef/s /uploads/0123/t",
       {}},
      // Hexadecimal digits only: a letter past "f" is no secret.
      {"/uploads/0123456789abcdeg0123456789abcdef/u /uploads/g123456789abcdef0123456789abcdef/v",
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> urls;
    for (const UploadLink& link : finder.find(c.text)) {
      EXPECT_EQ(link.secret, kSecret) << c.text;
      EXPECT_EQ(link.url.substr(link.url.size() - link.filename.size()), link.filename);
      urls.push_back(link.url);
    }
    EXPECT_EQ(urls, c.urls) << c.text;
  }
}

TEST(SafeUploadName, KeepsEveryNameOneHarmlessPathComponent) {
  // The name is 254 + 2 + 1 = 257 bytes. A cut at 255 would keep half of the two-byte character,
  // so that character is dropped whole and 254 bytes remain.
  const std::string longName = std::string(254, 'a') + "\xC3\xA9" + "b";  // é across byte 255
  struct Case {
    std::string name;
    std::string safe;
  };
  // Slashes, NUL and control bytes each become an underscore. Only the empty name, "." and ".."
  // are replaced by "file"; "..." is an ordinary name and stays.
  const Case cases[] = {
      {"shot.png", "shot.png"},
      {"run log \xE2\x9C\x93.txt", "run log \xE2\x9C\x93.txt"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {std::string("a\0b", 3), "a_b"},
      {"tab\there\x1B[2J\x7F", "tab_here_[2J_"},
      {"", "file"},
      {".", "file"},
      {"..", "file"},
      {"...", "..."},
      {std::string(300, 'x'), std::string(255, 'x')},
      {longName, std::string(254, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(safeUploadName(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace mirror
