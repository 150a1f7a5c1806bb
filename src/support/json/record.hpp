#pragma once
// A record's JSON form, described once as a table of (member name, field)
// rows that drives both reading and writing, so that a name can never be
// bound to the wrong field. A record type R takes part by declaring, in its
// own namespace,
//
//   constexpr auto jsonFields(support::json::Type<R>) {
//     return std::tuple{support::json::field("id", &R::id), ...};
//   }
//
// Members are written in the table's order, all of them but those a row
// marks otherwise (Written); reading follows RecordTarget's rules (exact
// name, else case-folded; unknown members skipped; a later duplicate wins).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/json/fast_reader.hpp"
#include "support/json/reader.hpp"
#include "support/json/targets.hpp"
#include "support/json/writer.hpp"
#include "support/timestamp.hpp"

namespace support::json {

template <typename T>
struct Type {};

// When a member is written.
enum class Written {
  Always,
  Never,          // read from the server's form only
  UnlessDefault,  // left out while its field holds a default value
};

template <typename Record, typename T>
struct Field {
  using Value = T;
  std::string_view name;
  T Record::*member;
  Written written = Written::Always;

  bool writtenFor(const Record& record) const {
    if (written == Written::UnlessDefault) return record.*member != T{};
    return written == Written::Always;
  }
};

template <typename Record, typename T>
constexpr Field<Record, T> field(std::string_view name, T Record::*member) {
  return {name, member};
}

// A member that is read, as another name's fallback, but never written.
template <typename Record, typename T>
constexpr Field<Record, T> readOnlyField(std::string_view name, T Record::*member) {
  return {name, member, Written::Never};
}

// A member written only when its field differs from a default value: one
// added to a file that older versions read and write without it.
template <typename Record, typename T>
constexpr Field<Record, T> fieldUnlessDefault(std::string_view name, T Record::*member) {
  return {name, member, Written::UnlessDefault};
}

template <typename R>
concept TableRecord = requires {
  jsonFields(Type<R>{});
};

// The target that reads a value of type T.
template <typename T>
struct TargetFor;
template <typename T>
using TargetFor_t = typename TargetFor<T>::type;

template <TableRecord R>
class TableTarget final : public RecordTarget {
  static constexpr auto kFields = jsonFields(Type<R>{});
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(kFields)>;
  static constexpr auto kNames = std::apply(
      [](const auto&... rows) { return std::array<std::string_view, kCount>{rows.name...}; },
      kFields);
  using FieldTargets = decltype(std::apply(
      [](const auto&... rows) {
        return std::tuple<TargetFor_t<typename std::remove_cvref_t<decltype(rows)>::Value>...>{};
      },
      kFields));

 public:
  TableTarget() : RecordTarget(kNames) {}
  TableTarget& bind(R& record) {
    record_ = &record;
    return *this;
  }

 private:
  ValueTarget* field(std::size_t index) override {
    return fieldAt(index, std::make_index_sequence<kCount>{});
  }
  template <std::size_t... I>
  ValueTarget* fieldAt(std::size_t index, std::index_sequence<I...>) {
    ValueTarget* target = nullptr;
    ((index == I ? (target = &std::get<I>(targets_).bind(record_->*std::get<I>(kFields).member))
                 : nullptr),
     ...);
    return target;
  }

  R* record_ = nullptr;
  FieldTargets targets_;
};

template <>
struct TargetFor<std::string> {
  using type = StringTarget;
};
template <>
struct TargetFor<std::int64_t> {
  using type = IntegerTarget;
};
template <>
struct TargetFor<bool> {
  using type = BooleanTarget;
};
template <>
struct TargetFor<std::optional<bool>> {
  using type = OptionalTarget<bool, BooleanTarget>;
};
template <>
struct TargetFor<std::optional<std::int64_t>> {
  using type = OptionalTarget<std::int64_t, IntegerTarget>;
};
template <>
struct TargetFor<std::optional<std::string>> {
  using type = OptionalTarget<std::string, StringTarget>;
};
template <>
struct TargetFor<Timestamp> {
  using type = TimestampTarget;
};
template <>
struct TargetFor<std::optional<Timestamp>> {
  using type = OptionalTarget<Timestamp, TimestampTarget>;
};
template <typename T>
struct TargetFor<std::optional<std::vector<T>>> {
  using type = OptionalTarget<std::vector<T>, ArrayListTarget<T, TargetFor_t<T>>>;
};
template <typename T>
struct TargetFor<std::vector<T>> {
  using type = ArrayListTarget<T, TargetFor_t<T>>;
};
template <TableRecord R>
struct TargetFor<R> {
  using type = TableTarget<R>;
};
template <TableRecord R>
struct TargetFor<std::optional<R>> {
  using type = OptionalTarget<R, TableTarget<R>>;
};

// Writing: one overload per kind of value.
inline void writeValue(JsonWriter& writer, std::string_view text) {
  writer.string(text);
}
inline void writeValue(JsonWriter& writer, std::int64_t value) {
  writer.integer(value);
}
inline void writeValue(JsonWriter& writer, bool value) {
  writer.boolean(value);
}
inline void writeValue(JsonWriter& writer, const Timestamp& value) {
  writer.timestamp(value);
}
template <TableRecord R>
void writeValue(JsonWriter& writer, const R& record);
template <typename T>
void writeValue(JsonWriter& writer, const std::vector<T>& list);

// An absent value or list is written as null.
template <typename T>
void writeValue(JsonWriter& writer, const std::optional<T>& value) {
  if (value) {
    writeValue(writer, *value);
  } else {
    writer.null();
  }
}

template <typename T>
void writeValue(JsonWriter& writer, const std::vector<T>& list) {
  writer.beginArray();
  for (const T& element : list) writeValue(writer, element);
  writer.endArray();
}

template <TableRecord R>
void writeValue(JsonWriter& writer, const R& record) {
  writer.beginObject();
  std::apply(
      [&](const auto&... rows) {
        ((rows.writtenFor(record) ? (writer.key(rows.name), writeValue(writer, record.*rows.member))
                                  : void()),
         ...);
      },
      jsonFields(Type<R>{}));
  writer.endObject();
}

// `record` as indented JSON text.
template <TableRecord R>
std::string encodeRecord(const R& record, std::size_t expectedSize = 256) {
  std::string text;
  text.reserve(expectedSize);
  JsonWriter writer(text);
  writeValue(writer, record);
  return text;
}

// A record from JSON text holding one value (null leaves it zero).
template <TableRecord R>
Result<R> decodeRecord(std::string_view text) {
  R record;
  TableTarget<R> target;
  target.bind(record);
  if (Status read = readJson(text, target); !read.ok()) return read.error();
  return record;
}

// A value from JSON text, read by `quick` where it reads the text (with the
// same result), else by the exact reader, the only one that words errors.
template <typename T>
Result<T> decodeQuickly(FastReader& quick, const std::string& text) {
  T value{};
  TargetFor_t<T> target;
  target.bind(value);
  if (quick.read(text, target)) return value;
  value = T{};
  TargetFor_t<T> exact;
  exact.bind(value);
  if (Status read = readJson(text, exact); !read.ok()) return read.error();
  return value;
}

}  // namespace support::json
