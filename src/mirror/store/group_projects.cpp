/*
 * Keeps a group's project list in projects.json and works out from the projects' paths which group
 * the list belongs to: recordedGroup derives the namespace they share, isRecordedGroup tests a
 * given name against each path.
 */
#include "mirror/store/group_projects.hpp"

#include <algorithm>
#include <optional>

#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror {

std::string groupProjectsPath(const std::string& dest) {
  return support::joinPath(dest, "projects.json");
}

support::Result<std::vector<GroupEntry>> loadGroupProjects(const std::string& dest) {
  const std::string path = groupProjectsPath(dest);
  auto text = support::readFile(path);
  // A missing file is an error here, not an empty list.
  if (!text.ok()) return text.error();
  std::vector<GroupEntry> entries;
  support::json::TargetFor_t<std::vector<GroupEntry>> target;
  // readJson is handed only the target, so it must be bound to `entries` first.
  target.bind(entries);
  if (support::Status read = support::json::readJson(text.value(), target); !read.ok()) {
    return read.error().wrap("parsing " + path);
  }
  return entries;
}

namespace {

// The segments of the namespace `path` lies in: all but its last.
std::vector<std::string_view> namespaceOf(std::string_view path) {
  // The segments are views into the caller's text, which must outlive them. "a/b/c" gives "a" and
  // "b"; "c" alone gives none.
  std::vector<std::string_view> segments;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/')) {
    segments.push_back(path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace

std::string recordedGroup(const std::vector<GroupEntry>& entries) {
  // No value means no entry seen yet; an empty list means nothing is shared, and must not be
  // refilled by the next entry.
  std::optional<std::vector<std::string_view>> shared;
  for (const GroupEntry& entry : entries) {
    const std::vector<std::string_view> segments = namespaceOf(entry.path);
    if (!shared) {
      shared = segments;
      continue;
    }
    // Cuts at the first difference or the shorter end: a/b against a/c leaves a.
    const auto differ =
        std::mismatch(shared->begin(), shared->end(), segments.begin(), segments.end());
    shared->erase(differ.first, shared->end());
  }
  std::string group;
  for (const std::string_view segment : shared.value_or(std::vector<std::string_view>{})) {
    group.append(group.empty() ? "" : "/").append(segment);
  }
  return group;
}

bool isRecordedGroup(const std::vector<GroupEntry>& entries, std::string_view group) {
  // all_of is true for an empty range, so an empty name is excluded first. A number cannot be
  // compared with paths and is accepted as it is.
  const bool numeric = !group.empty() && std::all_of(group.begin(), group.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  if (numeric) return true;
  return std::all_of(entries.begin(), entries.end(), [group](const GroupEntry& entry) {
    // The length test keeps the index in range, and the slash stops "team" from matching
    // "team-b/app".
    return entry.path.size() > group.size() && entry.path[group.size()] == '/' &&
           support::equalsIgnoringAsciiCase(std::string_view(entry.path).substr(0, group.size()),
                                            group);
  });
}

// Taken by value, so sorting leaves the caller's list alone; ordering by path keeps the text
// independent of the order given, where paths are distinct.
support::Status saveGroupProjects(const std::string& dest, std::vector<GroupEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const GroupEntry& a, const GroupEntry& b) { return a.path < b.path; });
  std::string text;
  support::JsonWriter writer(text);
  support::json::writeValue(writer, entries);
  return support::writeFileAtomically(groupProjectsPath(dest), text, support::Durability::Durable);
}

}  // namespace mirror
