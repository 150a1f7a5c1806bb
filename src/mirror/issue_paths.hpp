#pragma once
// Where an issue's file lives: open/<IID>.json for issues whose state is
// exactly "opened", closed/<IID>.json for every other state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirror {

inline constexpr std::string_view kOpenSubdirectory = "open";
inline constexpr std::string_view kClosedSubdirectory = "closed";

struct IssueDirectories {
  std::string open;
  std::string closed;
};

// Dest/open and Dest/closed, joined and cleaned.
IssueDirectories issueDirectories(const std::string& dest);

bool isFiledAsOpen(std::string_view state);

// "open" or "closed", for an issue in `state`.
std::string_view issueSubdirectory(std::string_view state);

// "%d.json" of `iid`.
std::string issueFileName(std::int64_t iid);

// The number whose issue file bears exactly `name`, if any: "12.json" gives
// 12, "012.json" and "+12.json" give none.
std::optional<std::int64_t> issueNumberOfFileName(std::string_view name);

}  // namespace mirror
