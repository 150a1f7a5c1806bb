#pragma once
// A small hold on SQLite: a connection and its prepared statements, each
// freed with its owner, every failure an error value carrying SQLite's own
// text (for the log of a broken file, never for a user's query: the search
// reads its queries itself).

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace mirror::database {

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : statement_(other.statement_) {
    other.statement_ = nullptr;
  }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Parameters are numbered from 1; a name is ":name" as the SQL spells it,
  // and a name the statement does not use is ignored.
  void bind(int index, std::string_view text);
  void bind(int index, std::int64_t value);
  void bindNull(int index);
  void bind(std::string_view name, std::string_view text);
  void bind(std::string_view name, std::int64_t value);
  // Runs the statement to its next row: true while there is one.
  support::Result<bool> step();
  // Runs it to its end and readies it for new parameters.
  support::Status run();
  void reset();

  std::int64_t integer(int column) const;
  // "" for null.
  std::string_view text(int column) const;
  bool isNull(int column) const;

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  sqlite3_stmt* statement_ = nullptr;
};

class Connection {
 public:
  // Opens `path`, made where it is missing unless `readOnly`.
  static support::Result<Connection> open(const std::string& path, bool readOnly = false);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // Runs `sql`, any number of statements with no parameters.
  support::Status execute(const std::string& sql);
  support::Result<Statement> prepare(std::string_view sql);
  // The single integer a query such as "PRAGMA user_version" answers.
  support::Result<std::int64_t> integerOf(std::string_view sql);
  // Closes the connection, so that a WAL file is folded back into the
  // database and removed: what the caller reports where it fails.
  support::Status close();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  support::Error failure() const;
  sqlite3* db_ = nullptr;
};

}  // namespace mirror::database
