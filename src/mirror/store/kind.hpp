#pragma once
// A kind of item the mirror keeps (issues; merge requests), as data that
// the stages take: where its files go, by state, and what its files are
// called. Whatever differs in a kind's record is the record's own (its
// fields, its summary), not the stages'.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirror {

// One directory of a kind's items and the states filed in it; the last
// directory of a kind takes every state the others do not.
struct KindDirectory {
  std::string_view name;
  std::span<const std::string_view> states;
};

struct Kind {
  std::string_view plural;      // "issues", in messages
  std::string_view singular;    // "issue"
  std::string_view apiSegment;  // the project's list: ".../issues"
  std::string_view root;        // under the destination; "" for the destination itself
  std::span<const KindDirectory> directories;
  std::string_view indexFile;  // number to state
};

extern const Kind kIssueKind;

// The directory of `kind` that an item in `state` is filed in.
std::size_t directoryOf(const Kind& kind, std::string_view state);

// Dest/<root>: where a kind's files are.
std::string kindRoot(const std::string& dest, const Kind& kind);
// Dest/<root>/<directory> of each of the kind's directories, in order.
std::vector<std::string> kindDirectories(const std::string& dest, const Kind& kind);
// "<directory>/<IID>.json": an item's file as the summary index names it.
std::string itemFile(const Kind& kind, std::size_t directory, std::int64_t iid);

}  // namespace mirror
