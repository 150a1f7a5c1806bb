#pragma once
// Targets that store JSON values into fields of plain records. Each is bound
// to its field just before the value arrives, so one target object serves
// every field of its kind.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json/reader.hpp"
#include "support/timestamp.hpp"

namespace support::json {

class StringTarget final : public ValueTarget {
 public:
  StringTarget& bind(std::string& field) {
    field_ = &field;
    return *this;
  }
  std::string_view expected() const override { return "a string"; }
  bool acceptString(std::string_view text) override;

 private:
  std::string* field_ = nullptr;
};

class IntegerTarget final : public ValueTarget {
 public:
  IntegerTarget& bind(std::int64_t& field) {
    field_ = &field;
    return *this;
  }
  std::string_view expected() const override { return "an integer"; }
  bool acceptInteger(std::int64_t value) override {
    *field_ = value;
    return true;
  }

 private:
  std::int64_t* field_ = nullptr;
};

class BooleanTarget final : public ValueTarget {
 public:
  BooleanTarget& bind(bool& field) {
    field_ = &field;
    return *this;
  }
  std::string_view expected() const override { return "a boolean"; }
  bool acceptBoolean(bool value) override {
    *field_ = value;
    return true;
  }

 private:
  bool* field_ = nullptr;
};

class TimestampTarget final : public ValueTarget {
 public:
  TimestampTarget& bind(Timestamp& field) {
    field_ = &field;
    return *this;
  }
  std::string_view expected() const override { return "an RFC 3339 timestamp"; }
  bool acceptString(std::string_view text) override;

 private:
  Timestamp* field_ = nullptr;
};

// An optional value: null makes it absent; any other value is read as
// `Inner` reads a `T`. A scalar is read into a value of its own first and
// leaves the field as it was when rejected. An array or object makes the
// field present and is read into it: so a list keeps null apart from [], and
// a second object for the same record merges into it, as a later duplicate
// member overwrites an earlier one.
template <typename T, typename Inner>
class OptionalTarget final : public ValueTarget {
 public:
  OptionalTarget& bind(std::optional<T>& field) {
    field_ = &field;
    return *this;
  }
  std::string_view expected() const override { return inner_.expected(); }
  bool acceptNull() override {
    field_->reset();
    return true;
  }
  bool acceptString(std::string_view text) override {
    return read([&](Inner& inner) { return inner.acceptString(text); });
  }
  bool acceptInteger(std::int64_t value) override {
    return read([&](Inner& inner) { return inner.acceptInteger(value); });
  }
  bool acceptBoolean(bool value) override {
    return read([&](Inner& inner) { return inner.acceptBoolean(value); });
  }
  ObjectTarget* beginObject() override {
    if constexpr (std::is_base_of_v<ObjectTarget, Inner>) return present().beginObject();
    return nullptr;
  }
  ArrayTarget* beginArray() override {
    if constexpr (std::is_base_of_v<ArrayTarget, Inner>) return present().beginArray();
    return nullptr;
  }

 private:
  Inner& present() {
    if (!field_->has_value()) field_->emplace();
    return inner_.bind(**field_);
  }

  // Read into a value of its own first, so that a rejected one changes
  // nothing.
  template <typename Accept>
  bool read(const Accept& accept) {
    value_ = T{};
    if (!accept(inner_.bind(value_))) return false;
    *field_ = std::move(value_);
    return true;
  }

  std::optional<T>* field_ = nullptr;
  T value_{};
  Inner inner_;
};

// A record read from an object: members are matched to the record's field
// names exactly, else ignoring letter case; unknown members are skipped. A
// second object for the same record merges into it, as a later duplicate
// member overwrites an earlier one.
class RecordTarget : public ValueTarget, public ObjectTarget {
 public:
  explicit RecordTarget(std::span<const std::string_view> fieldNames) : names_(fieldNames) {}
  std::string_view expected() const override { return "an object"; }
  ObjectTarget* beginObject() override { return this; }
  Result<ValueTarget*> member(std::string_view key) final;

 protected:
  // The target for field `index` of the bound record.
  virtual ValueTarget* field(std::size_t index) = 0;

 private:
  std::span<const std::string_view> names_;
};

// A list that is always written as an array: null or a missing member
// leaves it empty.
template <typename T, typename ElementTarget>
class ArrayListTarget final : public ValueTarget, public ArrayTarget {
 public:
  ArrayListTarget& bind(std::vector<T>& field) {
    field_ = &field;
    return *this;
  }
  std::string_view expected() const override { return "an array"; }
  bool acceptNull() override {
    field_->clear();
    return true;
  }
  ArrayTarget* beginArray() override {
    field_->clear();
    return this;
  }
  ValueTarget* element() override {
    elementTarget_.bind(field_->emplace_back());
    return &elementTarget_;
  }

 private:
  std::vector<T>* field_ = nullptr;
  ElementTarget elementTarget_;
};

}  // namespace support::json
