#pragma once
// A quicker reader for the common case of a JSON text held whole: valid JSON
// in valid UTF-8 with nothing after the value, and every value taken by its
// target. It gives up on anything else without saying why; the caller then
// reads the text again with the exact reader (reader.hpp), which alone
// words errors and also reads what this one refuses (invalid UTF-8, lone
// surrogates, numbers past its range or read as a non-integer zero,
// trailing text). What this one does read, it reads exactly as that reader
// does: the same calls on the same targets in the same order.

#include <memory>
#include <string>

#include "support/json/reader.hpp"

namespace support::json {

class FastReader {
 public:
  FastReader();
  ~FastReader();
  FastReader(FastReader&&) noexcept;
  FastReader& operator=(FastReader&&) noexcept;

  // Reads `text` into `root`. False when it gave up, maybe after feeding
  // some targets, whose records are then to be thrown away. Reuses its
  // memory from one text to the next.
  bool read(const std::string& text, ValueTarget& root);

  // Room for the caller to collect the next text in, kept with the reader so
  // that its memory too serves one text after another.
  std::string& collected();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace support::json
