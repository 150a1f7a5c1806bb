#pragma once
// Files written before it is known whether they will be kept: each under a
// temporary name in one directory, later renamed into its place or removed.
// Their writing can go on beside work that may still fail, and keeping one
// then costs a rename. A kill leaves only temporary names, which
// removeLeftoverTemporaryFiles removes.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/directory.hpp"
#include "support/error.hpp"

namespace support {

class StagedFiles {
 public:
  using Serial = std::uint64_t;

  // Files staged in `directory`, which outlives this.
  explicit StagedFiles(const Directory& directory) : directory_(directory) {}

  // A new staged file holding `content` ("write staged file in %s: %w").
  Result<Serial> stage(std::string_view content) const;

  // Whether a place may hold a file already: a regular file there lends the
  // new one its mode, as writeFileAtomically keeps it.
  enum class Place { Free, MayBeTaken };
  // Renames staged file `serial` to entry `name` of `to`, replacing what is
  // there in one step ("rename %s: %w"). Where `to` is on another file
  // system, the content is written there atomically instead and the staged
  // file removed. The staged file is left where this fails.
  Status place(Serial serial, const Directory& to, const std::string& name, Place place) const;

  // Removes staged file `serial`, as far as it can.
  void remove(Serial serial) const;

 private:
  std::string nameOf(Serial serial) const;
  Status copyAcross(const std::string& staged, const Directory& to, const std::string& name) const;

  const Directory& directory_;
};

}  // namespace support
