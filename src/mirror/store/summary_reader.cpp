#include "mirror/store/summary_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "support/file_descriptor.hpp"
#include "support/json/reader.hpp"
#include "support/json/record.hpp"

namespace mirror {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 16;

// The array of summaries: each element handed over once the next begins or
// the array is read whole.
class SummariesTarget final : public support::json::ValueTarget, public support::json::ArrayTarget {
 public:
  explicit SummariesTarget(SummaryTaker& taker) : taker_(taker) {}
  std::string_view expected() const override { return "an array of summaries"; }
  ArrayTarget* beginArray() override { return this; }
  support::json::ValueTarget* element() override {
    handOver();
    return &element_.bind(current_.emplace());
  }
  void handOver() {
    if (current_) taker_.take(std::move(*current_));
    current_.reset();
  }

 private:
  SummaryTaker& taker_;
  support::json::TargetFor_t<IssueSummary> element_;
  std::optional<IssueSummary> current_;
};

}  // namespace

support::Status readSummaryIndex(const std::string& path, SummaryTaker& taker) {
  const std::string what = "reading " + path;
  const support::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return support::Error::fromErrno(errno, "open", path).wrap(what);
  SummariesTarget target(taker);
  support::json::StreamReader reader(target);
  std::string block(kReadBlock, '\0');
  for (;;) {
    const ssize_t got = ::read(file.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return support::Error::fromErrno(errno, "read", path).wrap(what);
    if (got == 0) break;
    const std::string_view bytes(block.data(), static_cast<std::size_t>(got));
    if (support::Status fed = reader.feed(bytes); !fed.ok()) return fed.error().wrap(what);
  }
  if (support::Status finished = reader.finish(); !finished.ok()) {
    return finished.error().wrap(what);
  }
  target.handOver();
  return {};
}

}  // namespace mirror
