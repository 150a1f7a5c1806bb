#include "mirror/database/sqlite.hpp"

#include <utility>

namespace mirror::database {
namespace {

support::Error errorOf(sqlite3* db) {
  return support::Error(db == nullptr ? std::string("out of memory") : sqlite3_errmsg(db));
}

int lengthOf(std::string_view text) {
  return static_cast<int>(text.size());
}

}  // namespace

Statement& Statement::operator=(Statement&& other) noexcept {
  std::swap(statement_, other.statement_);
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

void Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(statement_, index, text.data(), lengthOf(text), SQLITE_TRANSIENT);
}

void Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
}

void Statement::bindNull(int index) {
  sqlite3_bind_null(statement_, index);
}

void Statement::bind(std::string_view name, std::string_view text) {
  const int index = sqlite3_bind_parameter_index(statement_, std::string(name).c_str());
  if (index > 0) bind(index, text);
}

void Statement::bind(std::string_view name, std::int64_t value) {
  const int index = sqlite3_bind_parameter_index(statement_, std::string(name).c_str());
  if (index > 0) bind(index, value);
}

support::Result<bool> Statement::step() {
  const int stepped = sqlite3_step(statement_);
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  return errorOf(sqlite3_db_handle(statement_));
}

support::Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row.ok()) {
      reset();
      return row.error();
    }
    if (!row.value()) break;
  }
  reset();
  return {};
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string_view Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_, column);
  if (bytes == nullptr) return {};
  return {reinterpret_cast<const char*>(bytes),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

support::Result<Connection> Connection::open(const std::string& path, bool readOnly) {
  sqlite3* db = nullptr;
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    support::Error error = errorOf(db);
    sqlite3_close(db);
    return error;
  }
  // A statement waits for another connection's lock rather than failing
  // at once: a search may be reading while a run commits.
  sqlite3_busy_timeout(db, 5000);
  return Connection(db);
}

Connection::~Connection() {
  sqlite3_close(db_);
}

support::Error Connection::failure() const {
  return errorOf(db_);
}

support::Status Connection::execute(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return failure();
  return {};
}

support::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), lengthOf(sql), &statement, nullptr) != SQLITE_OK) {
    return failure();
  }
  return Statement(statement);
}

support::Result<std::int64_t> Connection::integerOf(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement.ok()) return statement.error();
  auto row = statement.value().step();
  if (!row.ok()) return row.error();
  return row.value() ? statement.value().integer(0) : 0;
}

support::Status Connection::close() {
  if (db_ == nullptr) return {};
  if (sqlite3_close(db_) != SQLITE_OK) return failure();
  db_ = nullptr;
  return {};
}

}  // namespace mirror::database
