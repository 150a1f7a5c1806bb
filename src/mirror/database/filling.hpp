#pragma once
// The steps a rebuild and a run's update share: an item read from its
// files into its rows, the parts of the mirror kept whole (deleted.json,
// labels and milestones), and the mark of the files the rows hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mirror/database/database.hpp"
#include "mirror/database/item_rows.hpp"
#include "mirror/database/sqlite.hpp"
#include "mirror/store/kind.hpp"
#include "support/error.hpp"

namespace mirror::database {

// The meta key whose value names the files the rows hold.
inline constexpr std::string_view kFilesAsOf = "files_as_of";

// The files of `dest` as of now, for the sync state whose last_sync is
// `lastSync`: that instant, then the modification time of each directory
// of items and companions and of each file kept whole (deleted.json,
// labels.json, milestones.json). Every file the store writes is renamed
// into its directory, so a run without -database that wrote one and failed
// before its state moved on still leaves another mark.
std::string filesMarkOf(const std::string& dest, const support::Timestamp& lastSync);

// Item `iid` of `kind` in `dest` as its files hold it now, with no rows
// yet: none where it has no item file.
support::Status fillItem(ItemRows& rows, const std::string& dest, const Kind& kind,
                         std::int64_t iid);
// As fillItem, in place of the rows it has.
support::Status refillItem(ItemRows& rows, const std::string& dest, const Kind& kind,
                           std::int64_t iid);

// The deleted marks of both kinds, the labels and the milestones as the
// files hold them; then the meta rows, marked with `mark`.
support::Status finishFilling(Connection& db, ItemRows& rows, const std::string& dest,
                              const FilesMark& mark);

// The meta value of `key`; none where there is none or it cannot be read.
std::optional<std::string> metaValue(Connection& db, std::string_view key);
support::Status setMeta(Connection& db, std::string_view key, std::string_view value);

// Makes the database of `dest` again from the files alone, with the
// progress line, and renames it into place.
support::Status rebuild(const std::string& dest, const FilesMark& mark);

}  // namespace mirror::database
