#include "mirror/view/search_index.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "mirror/store/catalogue.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/view/messages.hpp"
#include "mirror/view/search_manifest.hpp"
#include "mirror/view/search_postings.hpp"
#include "mirror/view/search_script.hpp"
#include "mirror/view/search_shard.hpp"
#include "mirror/view/search_spill.hpp"
#include "mirror/view/search_terms.hpp"
#include "support/directory.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {

namespace {

using support::Status;
using ItemKey = SearchItemKey;

// A shard's files are about half the limit on a first index, so that it
// can grow before it needs parts.
constexpr std::size_t kShardTarget = kShardFileLimit / 2;
constexpr std::uint32_t kFewestShards = 16;
constexpr std::uint32_t kMostShards = kMostSearchShards;

// An item of the mirror as the index knows it: its files' times.
struct CurrentItem {
  const Kind* kind = nullptr;
  ItemKey key;
  std::string stamp;
};

// What tells an item's files apart from those the index was made from: the
// number of the kind's directory its file is in, and the times of its item
// file and of its comments' file, if any.
std::string stampOf(const support::Directory& items, std::size_t directory,
                    const std::optional<support::Directory>& comments,
                    const std::set<std::int64_t>& withComments, std::int64_t iid) {
  const std::string name = issueFileName(iid);
  std::string stamp =
      std::to_string(directory) + ":" + std::to_string(items.modifiedAt(name).value_or(0)) + ":";
  if (comments && withComments.contains(iid)) {
    stamp.append(std::to_string(comments->modifiedAt(name).value_or(0)));
  }
  return stamp;
}

// Every item of `kind` with an item file, found in the kind's directories
// in their order, as the view finds them.
void listItems(const std::string& dest, const Kind& kind, std::vector<CurrentItem>& items) {
  const std::string commentsPath = companionDirectory(kindRoot(dest, kind), kCommentsName);
  auto opened = support::Directory::open(commentsPath);
  const std::optional<support::Directory> comments =
      opened.ok() ? std::optional(std::move(opened).value()) : std::nullopt;
  const std::set<std::int64_t> withComments = numbersWithFiles(commentsPath);
  std::set<std::int64_t> seen;
  const std::vector<std::string> directories = kindDirectories(dest, kind);
  for (std::size_t d = 0; d < directories.size(); ++d) {
    auto directory = support::Directory::open(directories[d]);
    if (!directory.ok()) continue;
    for (const std::int64_t iid : numbersWithFiles(directories[d])) {
      if (!seen.insert(iid).second) continue;
      items.push_back({&kind,
                       {searchKindNumber(kind), iid},
                       stampOf(directory.value(), d, comments, withComments, iid)});
    }
  }
}

// Writes `content` to `name` of `directory` unless it already holds it, so
// that a shard no change reached keeps its file.
Status writeUnlessSame(const std::string& directory, const std::string& name,
                       std::string_view content) {
  const std::string path = support::joinPath(directory, name);
  auto old = support::readFile(path);
  if (old.ok() && old.value() == content) return {};
  return support::writeFileAtomically(path, content);
}

// The power of two of shards that holds `bytes` of postings at about
// kShardTarget each.
std::uint32_t shardCountFor(std::size_t bytes) {
  std::uint32_t count = kFewestShards;
  while (count < kMostShards && bytes / count > kShardTarget) count *= 2;
  return count;
}

// One update's work: the items leaving their postings and the files of the
// index's directory before it.
struct Update {
  std::string directory;
  std::uint32_t shards = 0;
  std::set<ItemKey> leaving;
  std::set<std::string> files;
};

// The postings of shard `name` as its files hold them; none where it has
// no head. Fails where a file does not read.
support::Result<ShardPostings> readShard(const Update& update, const std::string& name) {
  ShardPostings postings;
  std::vector<std::string> files{name};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!update.files.contains(files[i] + ".js")) {
      if (i == 0) return postings;
      return support::Error(messages::missingSearchPart(files[i]));
    }
    auto text = support::readFile(support::joinPath(update.directory, files[i] + ".js"));
    if (!text.ok()) return text.error();
    auto file = decodeShardFile(text.value());
    if (!file.ok()) return file.error().wrap("reading " + files[i] + ".js");
    if (i == 0) files.insert(files.end(), file.value().parts.begin(), file.value().parts.end());
    for (SearchTermPostings& term : file.value().terms) {
      std::vector<SearchPosting>& list = postings[term.term];
      std::move(term.postings.begin(), term.postings.end(), std::back_inserter(list));
    }
  }
  return postings;
}

// The shard's postings without those of the items leaving and with the
// new ones (each term's in rank order), moved, so that a shard of a
// common word holds its postings once.
void changePostings(ShardPostings& postings, const Update& update, ShardPostings added) {
  for (auto term = postings.begin(); term != postings.end();) {
    std::erase_if(term->second, [&](const SearchPosting& posting) {
      return update.leaving.contains({posting.kind, posting.iid});
    });
    term = term->second.empty() ? postings.erase(term) : std::next(term);
  }
  if (postings.empty()) {
    postings = std::move(added);
    return;
  }
  for (auto& [term, list] : added) {
    std::vector<SearchPosting>& kept = postings[term];
    const auto middle = static_cast<std::ptrdiff_t>(kept.size());
    kept.insert(kept.end(), std::make_move_iterator(list.begin()),
                std::make_move_iterator(list.end()));
    std::inplace_merge(kept.begin(), kept.begin() + middle, kept.end(), ranksBefore);
  }
}

// The postings of shard `shard` handed to `encoder`: of a shard with a
// head, its files' with the changes; else, as for every shard of a first
// index, the spill's as they are merged. False where the shard's files do
// not read.
support::Result<bool> encodeChanged(const Update& update, std::uint32_t shard,
                                    const SearchSpill& spill, ShardEncoder& encoder) {
  const std::string name = shardName(shard);
  if (!update.files.contains(name + ".js")) {
    if (Status encoded =
            spill.eachPosting(shard, update.shards,
                              [&](const std::string& term, const SearchPosting& posting) {
                                return encoder.add(term, posting);
                              });
        !encoded.ok()) {
      return encoded.error();
    }
    return true;
  }
  auto postings = readShard(update, name);
  if (!postings.ok()) return false;
  auto added = spill.shard(shard, update.shards);
  if (!added.ok()) return added.error();
  changePostings(postings.value(), update, std::move(added).value());
  for (auto& [term, list] : postings.value()) {
    for (const SearchPosting& posting : list) {
      if (Status encoded = encoder.add(term, posting); !encoded.ok()) return encoded.error();
    }
    std::vector<SearchPosting>().swap(list);
  }
  return true;
}

// Writes shard `shard` anew where its files change: its parts, then its
// head, then the parts no head names any longer go. False where the
// shard's files do not read, and nothing is written.
support::Result<bool> rewriteShard(const Update& update, std::uint32_t shard,
                                   const SearchSpill& spill) {
  const std::string name = shardName(shard);
  std::set<std::string> written;
  ShardEncoder encoder(name, [&](const ShardFileText& file) {
    written.insert(file.name);
    return writeUnlessSame(update.directory, file.name, file.content);
  });
  auto encoded = encodeChanged(update, shard, spill, encoder);
  if (!encoded.ok() || !encoded.value()) return encoded;
  if (Status finished = encoder.finish(); !finished.ok()) return finished.error();
  for (const std::string& file : update.files) {
    if (written.contains(file) || (file != name + ".js" && !isPartOf(file, name))) continue;
    if (Status removed = support::removePath(support::joinPath(update.directory, file));
        !removed.ok()) {
      return removed.error();
    }
  }
  return true;
}

std::set<std::string> listFiles(const std::string& directory) {
  std::set<std::string> names;
  auto entries = support::listDirectory(directory);
  if (!entries.ok()) return names;
  for (const support::DirectoryEntry& entry : entries.value()) names.insert(entry.name);
  return names;
}

// Removes items.json, then every shard, for an index made anew: a kill
// between them leaves no items.json, so that the next update makes it anew
// too.
Status removeIndex(const std::string& directory) {
  if (Status removed = removeSearchManifest(directory); !removed.ok()) return removed;
  for (const std::string& name : listFiles(directory)) {
    if (!name.ends_with(".js")) continue;
    if (Status removed = support::removePath(support::joinPath(directory, name)); !removed.ok()) {
      return removed;
    }
  }
  return {};
}

using ItemPostings = std::map<std::string, SearchPosting, std::less<>>;

// The items whose postings change: new, changed or gone; the new postings
// of those still there are in the update's spill, in the order of their
// place among the current items.
struct Changes {
  std::set<ItemKey> leaving;
  std::set<ItemKey> gone;  // of those leaving, the items no longer there
  // By place among the current items, where its postings are in the
  // spill; -1 for an item that keeps its postings.
  std::vector<std::int32_t> spilled;
};

support::Result<Changes> findChanges(const std::string& dest,
                                     const std::vector<CurrentItem>& current,
                                     const std::map<ItemKey, const SearchItemEntry*>& old,
                                     SearchSpill& spill) {
  Changes changes;
  changes.spilled.assign(current.size(), -1);
  std::set<ItemKey> present;
  std::int32_t added = 0;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const CurrentItem& item = current[i];
    present.insert(item.key);
    const auto known = old.find(item.key);
    if (known != old.end() && known->second->stamp == item.stamp) continue;
    auto stored = Catalogue::of(*item.kind).readItem(dest, item.key.second);
    if (!stored.ok()) return stored.error();
    changes.leaving.insert(item.key);
    changes.spilled[i] = added++;
    if (Status kept = spill.add(stored.value() ? itemPostings(item.key.first, *stored.value())
                                               : ItemPostings());
        !kept.ok()) {
      return kept.error();
    }
  }
  if (Status kept = spill.finish(); !kept.ok()) return kept.error();
  for (const auto& [key, entry] : old) {
    if (present.contains(key)) continue;
    changes.leaving.insert(key);
    changes.gone.insert(key);
  }
  return changes;
}

std::vector<std::int64_t> joined(const std::vector<std::int64_t>& a,
                                 const std::vector<std::int64_t>& b) {
  std::vector<std::int64_t> both;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

// What writes items.json's groups, as they are while the shards change
// (`done` false: each item changing without its stamp, with every shard
// it was or will be in) and after, a group at a time: a first index reads
// each new item's shards back from the spill as its group is written.
struct ManifestWriting {
  const SearchManifest& old;
  const std::map<ItemKey, const SearchItemEntry*>& oldByKey;
  const std::vector<CurrentItem>& current;
  const Changes& changes;
  const SearchSpill& spill;
  const Update& work;
  bool fresh = false;                            // every group written first
  std::set<std::int64_t> changed;                // the groups of the items leaving
  std::vector<std::vector<std::uint32_t>> held;  // the current items of each, by place

  support::Result<SearchItemEntry> entryOf(std::size_t place, bool done) const {
    const CurrentItem& item = current[place];
    const auto known = oldByKey.find(item.key);
    if (changes.spilled[place] < 0) return *known->second;
    auto shards = spill.itemShards(static_cast<std::size_t>(changes.spilled[place]), work.shards);
    if (!shards.ok()) return shards.error();
    std::vector<std::int64_t> now(shards.value().begin(), shards.value().end());
    if (!done && known != oldByKey.end()) now = joined(now, known->second->shards);
    return SearchItemEntry{item.key.first, item.key.second, done ? item.stamp : std::string(),
                           std::move(now)};
  }

  support::Result<std::vector<SearchItemEntry>> groupOf(std::int64_t group, bool done) const {
    std::vector<SearchItemEntry> items;
    for (const std::uint32_t place : held[static_cast<std::size_t>(group)]) {
      auto entry = entryOf(place, done);
      if (!entry.ok()) return entry.error();
      items.push_back(std::move(entry).value());
    }
    if (done) return items;
    for (const ItemKey& key : changes.gone) {
      if (searchGroupOf(key, old.groups) != group) continue;
      const SearchItemEntry& entry = *oldByKey.at(key);
      items.push_back({entry.kind, entry.iid, std::string(), entry.shards});
    }
    return items;
  }

  bool written(std::int64_t group) const { return fresh || changed.contains(group); }

  Status save(bool done) const {
    const bool anew = fresh && !done;
    std::set<std::int64_t> groups = changed;
    for (std::int64_t group = 0; anew && group < old.groups; ++group) groups.insert(group);
    return saveSearchGroups(
        work.directory, {.shards = old.shards, .groups = old.groups}, groups,
        [&](std::int64_t group) { return groupOf(group, done); }, anew);
  }
};

ManifestWriting manifestWriting(const SearchManifest& old,
                                const std::map<ItemKey, const SearchItemEntry*>& oldByKey,
                                const std::vector<CurrentItem>& current, const Changes& changes,
                                const SearchSpill& spill, const Update& work, bool fresh) {
  ManifestWriting writing{old, oldByKey, current, changes, spill, work, fresh, {}, {}};
  for (const ItemKey& key : changes.leaving) {
    writing.changed.insert(searchGroupOf(key, old.groups));
  }
  writing.held.resize(static_cast<std::size_t>(old.groups));
  for (std::size_t place = 0; place < current.size(); ++place) {
    const std::int64_t group = searchGroupOf(current[place].key, old.groups);
    if (writing.written(group)) {
      writing.held[static_cast<std::size_t>(group)].push_back(static_cast<std::uint32_t>(place));
    }
  }
  return writing;
}

// The shards whose files may change: those the items leaving were in and
// those the new postings go to.
std::set<std::uint32_t> affectedShards(const SearchSpill& spill, const SearchManifest& old,
                                       const Update& work) {
  std::set<std::uint32_t> affected = spill.shardsHolding(work.shards);
  for (const SearchItemEntry& entry : old.items) {
    if (!work.leaving.contains({entry.kind, entry.iid})) continue;
    for (const std::int64_t shard : entry.shards) {
      affected.insert(static_cast<std::uint32_t>(shard));
    }
  }
  return affected;
}

Status update(const std::string& dest, const std::vector<const Kind*>& kinds, bool anew);

Status updateIn(const std::string& dest, const std::string& directory,
                const std::vector<const Kind*>& kinds, bool anew) {
  SearchManifest old = anew ? SearchManifest() : loadSearchManifest(directory);
  const bool fresh = old.shards == 0;
  if (fresh) {
    old = {};
    if (Status removed = removeIndex(directory); !removed.ok()) return removed;
  }
  std::map<ItemKey, const SearchItemEntry*> oldByKey;
  for (const SearchItemEntry& entry : old.items) oldByKey[{entry.kind, entry.iid}] = &entry;
  std::vector<CurrentItem> current;
  for (const Kind* kind : kinds) listItems(dest, *kind, current);
  SearchSpill spill(directory);
  auto changes = findChanges(dest, current, oldByKey, spill);
  if (!changes.ok()) return changes.error();
  Update work{.directory = directory,
              .shards = old.shards != 0 ? static_cast<std::uint32_t>(old.shards)
                                        : shardCountFor(spill.bytes()),
              .leaving = changes.value().leaving,
              .files = {}};
  const std::set<std::uint32_t> affected = affectedShards(spill, old, work);
  if (fresh) {
    old.shards = work.shards;
    old.groups = searchGroupsFor(current.size());
  }
  const ManifestWriting manifest =
      manifestWriting(old, oldByKey, current, changes.value(), spill, work, fresh);
  if (Status saved = manifest.save(false); !saved.ok()) return saved;
  work.files = listFiles(directory);
  for (const std::uint32_t shard : affected) {
    auto rewritten = rewriteShard(work, shard, spill);
    if (!rewritten.ok()) return rewritten.error();
    // A shard that does not read, as one edited by hand, is made again
    // with all the others.
    if (!rewritten.value()) {
      if (anew) return support::Error(std::string(messages::kSearchShardUnreadable));
      return update(dest, kinds, true);
    }
  }
  if (Status saved = manifest.save(true); !saved.ok()) return saved;
  return writeUnlessSame(viewDirectory(dest), kSearchScriptFile, searchScript(work.shards));
}

Status update(const std::string& dest, const std::vector<const Kind*>& kinds, bool anew) {
  const std::string directory = support::joinPath(viewDirectory(dest), kSearchDirectory);
  if (Status made = support::createDirectories(directory); !made.ok()) return made;
  // A write a kill cut short left its temporary file.
  removeLeftovers(directory);
  return updateIn(dest, directory, kinds, anew);
}

}  // namespace

Status updateSearchIndex(const std::string& dest, const std::vector<const Kind*>& kinds) {
  return update(dest, kinds, false);
}

bool hasSearchIndex(const std::string& dest) {
  return support::pathExists(support::joinPath(
      support::joinPath(viewDirectory(dest), kSearchDirectory), kSearchManifestFile));
}

}  // namespace mirror
