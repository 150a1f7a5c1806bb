#pragma once
// A record's columns, taken from the same table of (member name, field)
// rows that reads and writes its JSON (support/json/record.hpp): a member
// is a column of its own name, a text, integer or timestamp as itself, a
// boolean as 0 or 1, an array or object as its JSON text, absent as null.
// A member added to a record is a column without a line here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "mirror/database/sqlite.hpp"
#include "support/json/record.hpp"
#include "support/json/value.hpp"
#include "support/timestamp.hpp"

namespace mirror::database {

// The names of the columns of record type R, in its table's order.
template <typename R>
std::vector<std::string_view> columnsOf() {
  std::vector<std::string_view> names;
  std::apply([&](const auto&... rows) { (names.push_back(rows.name), ...); },
             jsonFields(support::json::Type<R>{}));
  return names;
}

inline void bindValue(Statement& statement, int index, const std::string& text) {
  statement.bind(index, text);
}
inline void bindValue(Statement& statement, int index, std::int64_t value) {
  statement.bind(index, value);
}
inline void bindValue(Statement& statement, int index, bool value) {
  statement.bind(index, std::int64_t{value ? 1 : 0});
}
inline void bindValue(Statement& statement, int index, const support::Timestamp& value) {
  statement.bind(index, support::formatTimestamp(value));
}
// An array, an object or a JSON value kept whole: its JSON text; a null
// value as null.
template <typename T>
void bindValue(Statement& statement, int index, const T& value) {
  using support::json::writeValue;
  std::string text;
  support::JsonWriter writer(text);
  writeValue(writer, value);
  if (text == "null") {
    statement.bindNull(index);
  } else {
    statement.bind(index, text);
  }
}
template <typename T>
void bindValue(Statement& statement, int index, const std::optional<T>& value) {
  if (value) {
    bindValue(statement, index, *value);
  } else {
    statement.bindNull(index);
  }
}

// Binds each member of `record` to the parameters from `first` on, in the
// order of columnsOf<R>(); the next parameter's number.
template <typename R>
int bindRecord(Statement& statement, int first, const R& record) {
  int index = first;
  std::apply(
      [&](const auto&... rows) { (bindValue(statement, index++, record.*rows.member), ...); },
      jsonFields(support::json::Type<R>{}));
  return index;
}

}  // namespace mirror::database
