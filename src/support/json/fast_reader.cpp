#include "support/json/fast_reader.hpp"

#include <algorithm>

#include <simdjson.h>

namespace support::json {
namespace {

namespace dom = simdjson::dom;

// Whether the exact reader takes `value`, which no target reads. The two
// tokenizers part on one kind of valid JSON only: an exponent past the
// 32-bit range, which the exact one refuses and simdjson reads as 0 (or
// refuses too, when the number would be infinite). So a zero that is not an
// integer sends the text to the exact reader, wherever it stands.
bool skippable(dom::element value) {
  switch (value.type()) {
    case dom::element_type::ARRAY: {
      const dom::array elements(value);
      return std::all_of(elements.begin(), elements.end(), skippable);
    }
    case dom::element_type::OBJECT: {
      const dom::object members(value);
      return std::all_of(members.begin(), members.end(),
                         [](const dom::key_value_pair& member) { return skippable(member.value); });
    }
    case dom::element_type::DOUBLE: return double(value) != 0.0;
    default: return true;
  }
}

// Feeds `value` to `target` as the exact reader's tokenizer events would;
// false at the first value its target rejects. The tokenizer limits the
// depth, and so this recursion.
bool feed(dom::element value, ValueTarget& target) {
  switch (value.type()) {
    case dom::element_type::ARRAY: {
      ArrayTarget* array = target.beginArray();
      if (array == nullptr) return false;
      const dom::array elements(value);
      for (const dom::element element : elements) {
        ValueTarget* elementTarget = array->element();
        if (elementTarget == nullptr ? !skippable(element) : !feed(element, *elementTarget)) {
          return false;
        }
      }
      return true;
    }
    case dom::element_type::OBJECT: {
      ObjectTarget* object = target.beginObject();
      if (object == nullptr) return false;
      const dom::object members(value);
      for (const dom::key_value_pair member : members) {
        auto memberTarget = object->member(member.key);
        if (!memberTarget.ok()) return false;
        ValueTarget* valueTarget = memberTarget.value();
        if (valueTarget == nullptr ? !skippable(member.value) : !feed(member.value, *valueTarget)) {
          return false;
        }
      }
      return true;
    }
    case dom::element_type::STRING: return target.acceptString(std::string_view(value));
    case dom::element_type::INT64: return target.acceptInteger(std::int64_t(value));
    case dom::element_type::BOOL: return target.acceptBoolean(bool(value));
    case dom::element_type::NULL_VALUE: return target.acceptNull();
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      return false;  // no target takes these; the exact reader words the refusal
  }
  return false;
}

}  // namespace

class FastReader::Impl {
 public:
  dom::parser parser;
  std::string collected;
};

FastReader::FastReader() : impl_(std::make_unique<Impl>()) {}
FastReader::~FastReader() = default;
FastReader::FastReader(FastReader&&) noexcept = default;
FastReader& FastReader::operator=(FastReader&&) noexcept = default;

bool FastReader::read(const std::string& text, ValueTarget& root) {
  dom::element value;
  if (impl_->parser.parse(text).get(value) != simdjson::SUCCESS) return false;
  return feed(value, root);
}

std::string& FastReader::collected() {
  return impl_->collected;
}

}  // namespace support::json
