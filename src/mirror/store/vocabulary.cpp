/*
 * Gathers the stored labels and milestones into one vocabulary, with milestones keyed by id and
 * the newer modification time of the two files.
 */
#include "mirror/store/vocabulary.hpp"

#include <algorithm>

#include "mirror/store/layout.hpp"
#include "mirror/store/reader.hpp"
#include "support/directory.hpp"

namespace mirror {
namespace {

std::optional<std::int64_t> newer(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  // A missing time gives way to the other; both missing stays none.
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

support::Result<Vocabulary> readVocabulary(const std::string& dest) {
  Vocabulary vocabulary;
  auto labels = readLabels(dest);
  if (!labels.ok()) return labels.error();
  vocabulary.labels = std::move(labels).value();
  auto milestones = readMilestones(dest);
  if (!milestones.ok()) return milestones.error();
  for (MilestoneRecord& milestone : milestones.value().value_or(std::vector<MilestoneRecord>{})) {
    // emplace keeps the first milestone of an id and ignores later ones.
    vocabulary.milestones.emplace(milestone.id, std::move(milestone));
  }
  // A directory that does not open is no failure here: modifiedAt just stays none.
  if (auto top = support::Directory::open(dest); top.ok()) {
    vocabulary.modifiedAt = newer(top.value().modifiedAt(std::string(kLabelsFile)),
                                  top.value().modifiedAt(std::string(kMilestonesFile)));
  }
  return vocabulary;
}

}  // namespace mirror
