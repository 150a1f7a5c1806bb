// The page reader with its quick path against the exact reader alone: a page
// read through PageBody, as the client reads it (held, read by the quick
// reader, handed to the exact one where the quick one gives up), must give
// the same records, or the same error, as the exact reader reading the bytes
// as they arrive, as an issue page and as a discussions page, each read
// trimmed and kept whole (every member too, as -all-fields reads them). An
// input on which the quick reader gives up half-way checks that what it
// handed on before is taken back.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gitlab/discussion_json.hpp"
#include "gitlab/issue_json.hpp"
#include "gitlab/page_body.hpp"
#include "support/json/fast_reader.hpp"

namespace {

// The records of a page, or its error's message.
template <typename T>
struct Outcome {
  std::vector<T> records;
  std::optional<std::string> error;
  bool operator==(const Outcome&) const = default;
};

template <typename T>
Outcome<T> readByPageBody(const std::string& text, support::json::FastReader& fastReader) {
  Outcome<T> outcome;
  gitlab::ListTaker<T> taker(outcome.records);
  gitlab::PageBody<T> body(taker, "a page", fastReader);
  body.write(200, text);
  if (support::Status read = body.finish(); !read.ok()) {
    outcome.error = read.error().message();
    outcome.records.clear();
  }
  return outcome;
}

template <typename T>
Outcome<T> readExactly(const std::string& text) {
  Outcome<T> outcome;
  gitlab::ListTaker<T> taker(outcome.records);
  gitlab::AppendTarget<T> target(taker, "a page");
  support::json::StreamReader stream(target);
  support::Status read = stream.feed(text);
  if (read.ok()) read = stream.finish();
  if (read.ok()) target.handOver();
  if (!read.ok()) {
    outcome.error = read.error().message();
    outcome.records.clear();
  }
  return outcome;
}

template <typename T>
void readBothWays(const std::string& text, support::json::FastReader& fastReader) {
  if (readByPageBody<T>(text, fastReader) != readExactly<T>(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One quick reader for every input, as a connection keeps one for its pages.
  static support::json::FastReader fastReader;
  const std::string text(reinterpret_cast<const char*>(data), size);
  readBothWays<gitlab::Issue>(text, fastReader);
  readBothWays<gitlab::Discussion>(text, fastReader);
  readBothWays<support::json::Whole<gitlab::Issue>>(text, fastReader);
  readBothWays<support::json::Whole<gitlab::Discussion>>(text, fastReader);
  return 0;
}
