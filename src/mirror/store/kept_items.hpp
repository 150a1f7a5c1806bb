#pragma once
// The items a spool has staged, handed on batch by batch as their files are
// written, with the texts those files hold: a stage that makes something of
// each item (the view's pages) can start before the listing is over, from
// the spool's own copy, never reading back a file the spool just wrote.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/staged_files.hpp"

namespace mirror {

struct KeptItem {
  std::int64_t iid = 0;
  std::size_t directory = 0;              // of its kind, for its state
  support::StagedFiles::Serial file = 0;  // its staged file, which names this copy
  std::size_t offset = 0;                 // of its text in the batch's texts
  std::size_t length = 0;
};

struct KeptBatch {
  std::string texts;  // one after another
  std::vector<KeptItem> items;

  std::string_view textOf(const KeptItem& item) const {
    return std::string_view(texts).substr(item.offset, item.length);
  }
};

// Takes each batch on the spool's keeping thread, once every file of it is
// staged; it may hold the keeper back while it catches up, never fail it.
class KeptItemSink {
 public:
  virtual ~KeptItemSink() = default;
  virtual void take(KeptBatch&& batch) = 0;
};

}  // namespace mirror
