#include "support/json_fast_reader.hpp"

#include <simdjson.h>

namespace support::json {
namespace {

namespace dom = simdjson::dom;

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
        if (elementTarget != nullptr && !feed(element, *elementTarget)) return false;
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
        if (memberTarget.value() != nullptr && !feed(member.value, *memberTarget.value())) {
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

}  // namespace support::json
