#pragma once
// The texts a restore posts: what was written, made inert, under a line
// naming who wrote it and when. GitLab runs quick actions ("/close",
// "/assign @ann") in descriptions and notes written through the API and
// notifies everyone a text mentions; a restore must do neither, years
// after the fact.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// U+200B, the zero-width space: the text reads the same.
inline constexpr std::string_view kZeroWidthSpace = "\u200B";

// How every restored text begins, and so how an issue made by an earlier,
// interrupted restore is known.
inline constexpr std::string_view kAuthorLineStart = "*Originally by ";

// "*Originally by Ann Smith (ann) on 2024-01-02 10:00 UTC*".
std::string authorLine(const gitlab::UserRef& author, const support::Timestamp& at);

// `text` with a zero-width space after each "/" that begins a line (after
// blanks) with a command's name ("/close", "/assign @ann", not a path),
// except in the blocks GitLab's quick-action extractor skips (see
// quick_action_lines.hpp), and after each "@" that begins a mention GitLab
// would notify (see mentions.hpp). Where GitLab's readings and ours may
// differ, the space is added: a needless one is harmless, a live command is
// not.
std::string inert(std::string_view text);

// `text` with every link to each of `moves` (an upload's path
// "/uploads/<secret>/<name>", which all its links end with; its new
// address) pointing at the new address: the whole address is replaced,
// relative or on an instance, behind the project's path or its number, in
// Markdown, HTML or bare; the punctuation after it is kept.
std::string withUploadsMoved(std::string_view text,
                             const std::vector<std::pair<std::string, std::string>>& moves);

// What a restore posts for a text by `author` at `at`.
std::string restoredText(const gitlab::UserRef& author, const support::Timestamp& at,
                         std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& moves);

}  // namespace mirror
