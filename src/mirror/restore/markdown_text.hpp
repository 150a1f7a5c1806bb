#pragma once
// Text put into Markdown to be read as it is, such as a person's name in a
// restored text's author line.

#include <string>
#include <string_view>

namespace mirror {

// `text` as GitLab Markdown that renders as `text`: each ASCII punctuation
// character that markup or a reference may begin with ("*", "_", "[", "<",
// "#", "@", "~", ":" and the like) behind a backslash, which GitLab honours
// for its references too; a line break or other control character becomes
// a space, so that the text stays on its line.
std::string literalMarkdown(std::string_view text);

}  // namespace mirror
