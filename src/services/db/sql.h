// A thin layer over SQLite's C API: one connection, its statements and result rows.
//
// Failures keep SQLite's result codes: every error raised here carries a `SqliteError`
// payload (primary and extended code), so `IsBusyError` recognises a busy or locked database
// through any number of wraps. A `Conn` is not safe for concurrent use; a `Database` hands
// its one connection to one holder at a time (`Lease`), and the holder keeps it for as long
// as its statement or transaction runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace strev::db {

// The SQLite result codes of a failure. `code` is the primary code (the low 8 bits).
struct SqliteError {
  int code = 0;
  int extended_code = 0;
};

// True when the chain of `err` holds an SQLite failure whose primary code is 5 (busy) or
// 6 (locked); extended codes such as busy-snapshot count as busy.
bool IsBusyError(const Error& err);

// QueryRow found no row. Matched by identity.
inline const Error ErrNoRows = Error::Sentinel("sql: no rows in result set");

// A value bound as a BLOB (a text argument binds as TEXT).
struct Blob {
  std::string_view bytes;
};

// One positional statement argument. Holds views: it lives only for the call it is passed to.
class Arg {
 public:
  enum class Kind { kNull, kInt, kReal, kText, kBlob };

  Arg(std::nullptr_t) {}
  Arg(std::nullopt_t) {}
  Arg(bool v) : kind_(Kind::kInt), int_(v ? 1 : 0) {}
  Arg(int v) : kind_(Kind::kInt), int_(v) {}
  Arg(unsigned v) : kind_(Kind::kInt), int_(v) {}
  Arg(long v) : kind_(Kind::kInt), int_(v) {}
  Arg(long long v) : kind_(Kind::kInt), int_(v) {}
  Arg(double v) : kind_(Kind::kReal), real_(v) {}
  Arg(std::string_view v) : kind_(Kind::kText), text_(v) {}
  Arg(const char* v) : kind_(Kind::kText), text_(v) {}
  Arg(const std::string& v) : kind_(Kind::kText), text_(v) {}
  Arg(Blob v) : kind_(Kind::kBlob), text_(v.bytes) {}
  template <class T>
  Arg(const std::optional<T>& v) : Arg(v ? Arg(*v) : Arg(nullptr)) {}

  Kind kind() const { return kind_; }
  int64_t int_value() const { return int_; }
  double real_value() const { return real_; }
  std::string_view text_value() const { return text_; }

 private:
  Kind kind_ = Kind::kNull;
  int64_t int_ = 0;
  double real_ = 0;
  std::string_view text_;
};

class Conn;

// The result rows of one query; the statement goes back to its connection when the Rows
// object is destroyed. Column accessors read the current row (after Next returned true).
class Rows {
 public:
  Rows(Rows&& other) noexcept;
  Rows& operator=(Rows&& other) noexcept;
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  ~Rows();

  // Advances to the next row: true when there is one, false after the last.
  Result<bool> Next();
  // Releases the statement early; later reads see no row.
  void Close();

  int ColumnCount() const;
  bool IsNull(int col) const;
  int64_t Int64(int col) const;
  double Double(int col) const;
  // Text or BLOB bytes; empty for NULL.
  std::string Text(int col) const;
  std::optional<std::string> NullableText(int col) const;
  std::optional<int64_t> NullableInt64(int col) const;

 private:
  friend class Conn;
  Rows(Conn* conn, sqlite3_stmt* stmt, std::string key) : conn_(conn), stmt_(stmt), key_(std::move(key)) {}

  Conn* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string key_;  // the SQL text the statement is cached under
};

// One open SQLite connection with a cache of prepared statements. Every call checks the
// context first and fails with its error once it has ended.
class Conn {
 public:
  // Opens (creating when missing) the database named by `dsn`: a file path, ":memory:" or a
  // "file:" URI. Extended result codes are on.
  static Result<std::unique_ptr<Conn>> Open(const std::string& dsn);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs one statement to completion; returns the number of rows it changed.
  Result<int64_t> Exec(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args = {});
  // Runs one or more statements without arguments.
  Result<void> ExecScript(const Context& ctx, std::string_view sql);
  // Starts a query; read it with Rows::Next.
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args = {});
  // A query positioned on its first row, or ErrNoRows.
  Result<Rows> QueryRow(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args = {});

  // True while a transaction is open on the connection.
  bool InTransaction() const;
  // Finalizes every statement and closes the connection. Safe to call twice.
  Result<void> Close();

  sqlite3* raw() const { return db_; }

 private:
  friend class Rows;
  explicit Conn(sqlite3* db) : db_(db) {}
  Result<sqlite3_stmt*> Prepare(std::string_view sql);
  // `copy`: SQLite keeps its own copy of text and BLOB arguments, for a statement that outlives
  // the call; without it the statement reads the caller's bytes and must be reset before
  // they go.
  Result<sqlite3_stmt*> PrepareBound(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args,
                                     bool copy);
  void Release(const std::string& key, sqlite3_stmt* stmt);
  Error Fail(int rc) const;

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;  // prepared statements not in use
};

class Database;

// Exclusive use of a Database's connection until destroyed. A lease may also borrow a
// connection that an outer scope already holds; it then releases nothing.
class Lease {
 public:
  Lease(Lease&& other) noexcept : db_(other.db_), conn_(other.conn_) { other.db_ = nullptr; }
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  static Lease Borrow(Conn& conn) { return Lease(nullptr, &conn); }
  Conn& conn() const { return *conn_; }
  Conn* operator->() const { return conn_; }

 private:
  friend class Database;
  Lease(Database* db, Conn* conn) : db_(db), conn_(conn) {}
  Database* db_;
  Conn* conn_;
};

// A database handle with exactly one connection, shared by every task of the process.
class Database {
 public:
  explicit Database(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}

  // Waits until no other holder has the connection, or until the context ends (its error).
  Result<Lease> Acquire(const Context& ctx);
  // Waits for the connection and closes it. Later acquisitions fail.
  Result<void> Close();

 private:
  friend class Lease;
  void Release();

  std::mutex mu_;
  std::condition_variable_any released_;
  bool held_ = false;           // guarded by mu_
  std::unique_ptr<Conn> conn_;  // guarded by mu_ (reset by Close)
};

}  // namespace strev::db
