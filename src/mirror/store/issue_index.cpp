#include "mirror/store/issue_index.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json/targets.hpp"
#include "support/json/writer.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;

class IndexTarget final : public support::json::ValueTarget, public support::json::ObjectTarget {
 public:
  explicit IndexTarget(IssueIndex& index) : index_(index) {}
  std::string_view expected() const override { return "an object"; }
  ObjectTarget* beginObject() override { return this; }
  Result<support::json::ValueTarget*> member(std::string_view key) override {
    const auto number = parseIssueNumber(key);
    if (!number) {
      return Error(messages::notAnIssueNumber(key));
    }
    // The entry exists before its value is read. The reference stays good while later members are
    // added, since an unordered_map keeps references to its values when it grows.
    std::string& state = index_[*number];
    state.clear();  // a later duplicate starts from scratch; null leaves ""
    return &state_.bind(state);
  }

 private:
  IssueIndex& index_;
  support::json::StringTarget state_;
};

}  // namespace

std::optional<std::int64_t> parseIssueNumber(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  // Drops one sign at most, so "+5" is 5 while "+-5" fails at the second sign. A lone sign leaves
  // nothing and is refused below.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative end, which holds one more value.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Checks that the next step cannot pass kMin. With value at -922337203685477580, the digit 8
    // is accepted and gives kMin exactly, while for 9 the bound is -922337203685477579 and the
    // text is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" without a minus sign ends here: its negation does not fit in 64 bits.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

Result<IssueIndex> decodeIndex(std::string_view text) {
  IssueIndex index;
  IndexTarget target(index);
  if (support::Status read = support::json::readJson(text, target); !read.ok()) {
    return read.error();
  }
  return index;
}

std::string encodeIndex(const IssueIndex& index) {
  // Holds pointers to the states rather than copies, so the index must not change until the text
  // is written.
  std::vector<std::pair<std::string, const std::string*>> members;
  members.reserve(index.size());
  for (const auto& [number, state] : index) members.emplace_back(std::to_string(number), &state);
  std::sort(members.begin(), members.end());
  std::string text;
  support::JsonWriter writer(text);
  writer.beginObject();
  for (const auto& [name, state] : members) {
    writer.key(name);
    writer.string(*state);
  }
  writer.endObject();
  return text;
}

Result<IssueIndex> loadIndex(const std::string& dest, const Kind& kind) {
  auto text = support::readFile(itemIndexPath(dest, kind));
  if (!text.ok()) return text.error();
  return decodeIndex(text.value());
}

support::Status saveIndex(const std::string& dest, const Kind& kind, const IssueIndex& index,
                          Rewrite rewrite) {
  return writeFileUnlessSame(itemIndexPath(dest, kind), encodeIndex(index),
                             support::Durability::Durable, rewrite);
}

}  // namespace mirror
