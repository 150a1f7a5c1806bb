#pragma once
// The issues of a fetch, encoded as their files will hold them and kept in
// scratch files in the destination until the whole fetch has succeeded:
// memory holds a few facts per issue, whatever the project's size, and
// nothing is stored before the last page is in.

#include <cstdint>
#include <string>
#include <vector>

#include "gitlab/issue.hpp"
#include "support/error.hpp"
#include "support/scratch_file.hpp"

namespace mirror {

class IssueSpool {
 public:
  struct Entry {
    std::int64_t iid = 0;
    std::string state;  // "opened" files it in open/
    support::ScratchSpace::Location location;
    std::size_t length = 0;
  };

  // A spool in `dest`, which must exist.
  explicit IssueSpool(const std::string& dest) : space_(dest) {}

  // Encodes `issue` and keeps its text ("marshaling issue %d: %w" when the
  // text cannot be kept).
  support::Status add(const gitlab::Issue& issue);

  // The issues in the order added.
  const std::vector<Entry>& entries() const { return entries_; }

  // The stored text of `entry` into `text`.
  support::Status read(const Entry& entry, std::string& text) const;

 private:
  support::ScratchSpace space_;
  std::vector<Entry> entries_;
  std::string text_;  // reused for each issue's encoding
};

}  // namespace mirror
