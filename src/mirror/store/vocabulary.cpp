#include "mirror/store/vocabulary.hpp"

#include <algorithm>

#include "mirror/store/layout.hpp"
#include "support/directory.hpp"
#include "support/files.hpp"

namespace mirror {
namespace {

using support::Result;

// The list in `path`, none where there is no such file.
template <typename T>
Result<std::optional<std::vector<T>>> readList(const std::string& path) {
  auto text = support::readFile(path);
  if (!text.ok()) {
    if (text.error().isNotFound()) return std::optional<std::vector<T>>();
    return text.error().wrap("reading " + path);
  }
  support::json::FastReader reader;
  auto list = support::json::decodeQuickly<std::vector<T>>(reader, text.value());
  if (!list.ok()) return list.error().wrap("reading " + path);
  return std::optional<std::vector<T>>(std::move(list).value());
}

std::optional<std::int64_t> newer(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

Result<Vocabulary> readVocabulary(const std::string& dest) {
  Vocabulary vocabulary;
  auto labels = readList<LabelRecord>(labelsPath(dest));
  if (!labels.ok()) return labels.error();
  vocabulary.labels = std::move(labels).value();
  auto milestones = readList<MilestoneRecord>(milestonesPath(dest));
  if (!milestones.ok()) return milestones.error();
  for (MilestoneRecord& milestone : milestones.value().value_or(std::vector<MilestoneRecord>{})) {
    vocabulary.milestones.emplace(milestone.id, std::move(milestone));
  }
  if (auto top = support::Directory::open(dest); top.ok()) {
    vocabulary.modifiedAt = newer(top.value().modifiedAt(std::string(kLabelsFile)),
                                  top.value().modifiedAt(std::string(kMilestonesFile)));
  }
  return vocabulary;
}

}  // namespace mirror
