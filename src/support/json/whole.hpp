#pragma once
// A record read two ways at once: its fields by the record's own rules,
// which alone decide whether the value is acceptable and word a refusal
// exactly as reading the record alone would, and the whole value as
// received, every member kept (value.hpp).

#include <memory>
#include <string_view>

#include "support/json/reader.hpp"
#include "support/json/record.hpp"
#include "support/json/value.hpp"

namespace support::json {

template <typename R>
struct Whole {
  R record;
  JsonValue value;

  friend bool operator==(const Whole&, const Whole&) = default;
};

// Hands every value to two targets: `first`, whose answer counts and whose
// expectation words a refusal, and `second`, which sees what `first` sees.
// Members and elements are read into both, through a tee of their own one
// level down; where `first` skips a member, `second` alone reads it.
class TeeTarget final : public ValueTarget, public ObjectTarget, public ArrayTarget {
 public:
  TeeTarget();
  ~TeeTarget() override;
  TeeTarget(const TeeTarget&) = delete;
  TeeTarget& operator=(const TeeTarget&) = delete;

  TeeTarget& bind(ValueTarget& first, ValueTarget& second) {
    first_ = &first;
    second_ = &second;
    return *this;
  }
  std::string_view expected() const override { return first_->expected(); }
  bool acceptNull() override;
  bool acceptString(std::string_view text) override;
  bool acceptInteger(std::int64_t value) override;
  bool acceptNumberText(std::string_view text) override;
  bool acceptBoolean(bool value) override;
  ObjectTarget* beginObject() override;
  ArrayTarget* beginArray() override;
  Result<ValueTarget*> member(std::string_view key) override;
  ValueTarget* element() override;

 private:
  // The tee of two targets one level down.
  ValueTarget* both(ValueTarget* first, ValueTarget* second);

  ValueTarget* first_ = nullptr;
  ValueTarget* second_ = nullptr;
  ObjectTarget* firstObject_ = nullptr;
  ObjectTarget* secondObject_ = nullptr;
  ArrayTarget* firstArray_ = nullptr;
  ArrayTarget* secondArray_ = nullptr;
  std::unique_ptr<TeeTarget> child_;
};

template <TableRecord R>
class WholeTarget {
 public:
  ValueTarget& bind(Whole<R>& whole) {
    return tee_.bind(record_.bind(whole.record), value_.bind(whole.value));
  }

 private:
  TableTarget<R> record_;
  JsonValueTarget value_;
  TeeTarget tee_;
};

template <TableRecord R>
struct TargetFor<Whole<R>> {
  using type = WholeTarget<R>;
};

// A whole record is written as it was received.
template <TableRecord R>
void writeValue(JsonWriter& writer, const Whole<R>& whole) {
  writeValue(writer, whole.value);
}

}  // namespace support::json
