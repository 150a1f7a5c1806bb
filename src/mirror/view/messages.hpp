#pragma once
// The texts the view prints and the prefix it puts before a cause.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirror::messages {

inline constexpr std::string_view kRenderingView = "rendering the view";
inline constexpr std::string_view kNotASearchShard = "not a shard of the search index";
inline constexpr std::string_view kSearchShardUnreadable =
    "a shard of the search index does not read";
inline constexpr std::string_view kSearchSpillCut =
    "the search index's scratch file ends inside a posting";
inline std::string missingSearchPart(std::string_view part) {
  return std::string("missing part ").append(part).append(" of the search index");
}
inline std::string renderedOf(std::size_t done, std::size_t all) {
  std::string line = "\rRendered ";
  return line.append(std::to_string(done))
      .append(" of ")
      .append(std::to_string(all))
      .append(" pages...");
}
inline std::string renderedInto(std::size_t pages, std::string_view directory) {
  std::string line = "Rendered ";
  return line.append(std::to_string(pages)).append(" pages into ").append(directory).append("\n");
}

}  // namespace mirror::messages
