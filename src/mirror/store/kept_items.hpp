#pragma once
// The items a spool has staged, handed on batch by batch as their files are
// written, with the records those files hold: a stage that makes something
// of each item (the view's pages) can start before the listing is over,
// from the record the listing decoded, never reading back or decoding again
// a file the spool just wrote.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "gitlab/issue.hpp"
#include "gitlab/merge_request.hpp"
#include "support/staged_files.hpp"

namespace mirror {

// An item's record, as its file holds it: the file is written from it, or,
// kept whole, is the text it was decoded from.
using KeptRecord = std::variant<gitlab::Issue, gitlab::MergeRequest>;

struct KeptItem {
  std::int64_t iid = 0;
  std::size_t directory = 0;              // of its kind, for its state
  support::StagedFiles::Serial file = 0;  // its staged file, which names this copy
  KeptRecord record;
};

struct KeptBatch {
  std::vector<KeptItem> items;
};

// Takes each batch on the spool's keeping thread, once every file of it is
// staged; it may hold the keeper back while it catches up, never fail it.
class KeptItemSink {
 public:
  virtual ~KeptItemSink() = default;
  virtual void take(KeptBatch&& batch) = 0;
};

}  // namespace mirror
