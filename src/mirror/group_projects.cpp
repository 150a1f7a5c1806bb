/*
 * Keeps a list of group entries as JSON in projects.json under the destination. Saving sorts the
 * entries and replaces the file in one atomic, durable write; loading decodes it again and leaves
 * a failure to the caller.
 */
#include "mirror/group_projects.hpp"

#include <algorithm>

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"
#include "support/paths.hpp"

namespace mirror {

std::string groupProjectsPath(const std::string& dest) {
  return support::joinPath(dest, "projects.json");
}

support::Result<std::vector<GroupEntry>> loadGroupProjects(const std::string& dest) {
  const std::string path = groupProjectsPath(dest);
  auto text = support::readFile(path);
  // A read error goes back as it is; a parse error below gets the path added.
  if (!text.ok()) return text.error();
  std::vector<GroupEntry> entries;
  support::json::TargetFor_t<std::vector<GroupEntry>> target;
  target.bind(entries);
  if (support::Status read = support::json::readJson(text.value(), target); !read.ok()) {
    return read.error().wrap("parsing " + path);
  }
  return entries;
}

support::Status saveGroupProjects(const std::string& dest, std::vector<GroupEntry> entries) {
  // entries is the function's own copy, so sorting it leaves the caller's order alone.
  std::sort(entries.begin(), entries.end(),
            [](const GroupEntry& a, const GroupEntry& b) { return a.path < b.path; });
  std::string text;
  support::JsonWriter writer(text);
  support::json::writeValue(writer, entries);
  return support::writeFileAtomically(groupProjectsPath(dest), text, support::Durability::Durable);
}

}  // namespace mirror
