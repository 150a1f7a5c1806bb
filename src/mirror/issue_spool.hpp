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
    std::string state;     // "opened" files it in open/
    std::size_t file = 0;  // which of the spool's files holds it
    std::uint64_t offset = 0;
    std::size_t length = 0;
  };

  // A spool in `dest`, which must exist.
  static support::Result<IssueSpool> create(const std::string& dest);

  // Encodes `issue` and keeps its text ("marshaling issue %d: %w" when the
  // text cannot be kept).
  support::Status add(const gitlab::Issue& issue);

  // The issues in the order added.
  const std::vector<Entry>& entries() const { return entries_; }

  // The stored text of `entry` into `text`.
  support::Status read(const Entry& entry, std::string& text) const;

 private:
  IssueSpool(std::string dest, std::uint64_t fileLimit)
      : dest_(std::move(dest)), fileLimit_(fileLimit) {}

  std::string dest_;
  // A file grows no larger than the process may write one (a file-size
  // limit set for the run); past that a new one is begun.
  std::uint64_t fileLimit_;
  std::vector<support::ScratchFile> files_;
  std::vector<Entry> entries_;
  std::string text_;  // reused for each issue's encoding
};

}  // namespace mirror
