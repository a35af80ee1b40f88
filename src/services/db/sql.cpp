#include "services/db/sql.h"

#include <sqlite3.h>

#include <climits>

#include "base/strings.h"

namespace strev::db {

namespace {

Error sqliteFailure(int rc, std::string message) {
  return Error::Typed(SqliteError{rc & 0xff, rc}, std::move(message));
}

Result<void> contextAlive(const Context& ctx) {
  if (auto err = ctx.Err()) return *err;
  return Ok();
}

}  // namespace

bool IsBusyError(const Error& err) {
  const SqliteError* e = err.As<SqliteError>();
  return e != nullptr && (e->code == SQLITE_BUSY || e->code == SQLITE_LOCKED);
}

// ---- Rows ----

Rows::Rows(Rows&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_), key_(std::move(other.key_)) {
  other.stmt_ = nullptr;
}

Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    Close();
    conn_ = other.conn_;
    stmt_ = other.stmt_;
    key_ = std::move(other.key_);
    other.stmt_ = nullptr;
  }
  return *this;
}

Rows::~Rows() { Close(); }

void Rows::Close() {
  if (stmt_ != nullptr) {
    conn_->Release(key_, stmt_);
    stmt_ = nullptr;
  }
}

Result<bool> Rows::Next() {
  if (stmt_ == nullptr) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error err = conn_->Fail(rc);
  Close();
  return err;
}

int Rows::ColumnCount() const { return stmt_ == nullptr ? 0 : sqlite3_column_count(stmt_); }

bool Rows::IsNull(int col) const { return stmt_ == nullptr || sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int64_t Rows::Int64(int col) const { return stmt_ == nullptr ? 0 : sqlite3_column_int64(stmt_, col); }

double Rows::Double(int col) const { return stmt_ == nullptr ? 0 : sqlite3_column_double(stmt_, col); }

std::string Rows::Text(int col) const {
  if (stmt_ == nullptr) return {};
  if (sqlite3_column_type(stmt_, col) == SQLITE_BLOB) {
    const void* data = sqlite3_column_blob(stmt_, col);
    const int size = sqlite3_column_bytes(stmt_, col);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
  }
  const unsigned char* data = sqlite3_column_text(stmt_, col);
  const int size = sqlite3_column_bytes(stmt_, col);
  return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

std::optional<std::string> Rows::NullableText(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}

std::optional<int64_t> Rows::NullableInt64(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Int64(col);
}

// ---- Conn ----

Result<std::unique_ptr<Conn>> Conn::Open(const std::string& dsn) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(dsn.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    return sqliteFailure(code, std::move(message));
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Conn>(new Conn(db));
}

Conn::~Conn() { (void)Close(); }

Result<void> Conn::Close() {
  if (db_ == nullptr) return Ok();
  for (auto& [key, stmts] : idle_) {
    for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  }
  idle_.clear();
  const int rc = sqlite3_close_v2(db_);
  if (rc != SQLITE_OK) return sqliteFailure(rc, sqlite3_errstr(rc));
  db_ = nullptr;
  return Ok();
}

Error Conn::Fail(int rc) const {
  if (db_ != nullptr && sqlite3_extended_errcode(db_) == rc) return sqliteFailure(rc, sqlite3_errmsg(db_));
  return sqliteFailure(rc, sqlite3_errstr(rc));
}

bool Conn::InTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

Result<sqlite3_stmt*> Conn::Prepare(std::string_view sql) {
  if (db_ == nullptr) return Error::New("sql: database is closed");
  const std::string key(sql);
  if (auto it = idle_.find(key); it != idle_.end() && !it->second.empty()) {
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return stmt;
  }
  if (sql.size() > static_cast<size_t>(INT_MAX)) return Error::New("sql: statement too long");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    &tail);
  if (rc != SQLITE_OK) return Fail(rc);
  if (stmt == nullptr) return Error::New("sql: empty statement");
  if (tail != nullptr && !IsBlank(std::string_view(tail, sql.data() + sql.size() - tail))) {
    sqlite3_finalize(stmt);
    return Error::New("sql: more than one statement; use ExecScript");
  }
  return stmt;
}

void Conn::Release(const std::string& key, sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (db_ == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  idle_[key].push_back(stmt);
}

Result<sqlite3_stmt*> Conn::PrepareBound(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args,
                                         bool copy) {
  const sqlite3_destructor_type lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  TRY(contextAlive(ctx));
  sqlite3_stmt* stmt = TRY(Prepare(sql));
  const int want = sqlite3_bind_parameter_count(stmt);
  if (want != static_cast<int>(args.size())) {
    Release(std::string(sql), stmt);
    return Errorf("sql: expected {} arguments, got {}", want, args.size());
  }
  int index = 1;
  for (const Arg& arg : args) {
    int rc = SQLITE_OK;
    switch (arg.kind()) {
      case Arg::Kind::kNull: rc = sqlite3_bind_null(stmt, index); break;
      case Arg::Kind::kInt: rc = sqlite3_bind_int64(stmt, index, arg.int_value()); break;
      case Arg::Kind::kReal: rc = sqlite3_bind_double(stmt, index, arg.real_value()); break;
      case Arg::Kind::kText:
        rc = sqlite3_bind_text64(stmt, index, arg.text_value().data(), arg.text_value().size(), lifetime,
                                 SQLITE_UTF8);
        break;
      case Arg::Kind::kBlob:
        rc = sqlite3_bind_blob64(stmt, index, arg.text_value().data(), arg.text_value().size(), lifetime);
        break;
    }
    if (rc != SQLITE_OK) {
      Error err = Fail(rc);
      Release(std::string(sql), stmt);
      return err;
    }
    ++index;
  }
  return stmt;
}

Result<int64_t> Conn::Exec(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args) {
  // The statement runs to completion and is reset (its bindings cleared) before this returns,
  // while the arguments still live: large texts and BLOBs are not copied.
  sqlite3_stmt* stmt = TRY(PrepareBound(ctx, sql, args, false));
  Rows rows(this, stmt, std::string(sql));
  while (TRY(rows.Next())) {
  }
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

Result<void> Conn::ExecScript(const Context& ctx, std::string_view sql) {
  TRY(contextAlive(ctx));
  if (db_ == nullptr) return Error::New("sql: database is closed");
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(rc);
  return Ok();
}

Result<Rows> Conn::Query(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args) {
  sqlite3_stmt* stmt = TRY(PrepareBound(ctx, sql, args, true));
  return Rows(this, stmt, std::string(sql));
}

Result<Rows> Conn::QueryRow(const Context& ctx, std::string_view sql, std::initializer_list<Arg> args) {
  Rows rows = TRY(Query(ctx, sql, args));
  if (!TRY(rows.Next())) return ErrNoRows;
  return rows;
}

// ---- Lease and Database ----

Lease::~Lease() {
  if (db_ != nullptr) db_->Release();
}

Result<Lease> Database::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
  if (!released_.wait(lock, ctx.StopToken(), [this] { return !held_; })) {
    if (auto err = ctx.Err()) return *err;
    return ErrCanceled;
  }
  if (auto err = ctx.Err()) return *err;
  if (conn_ == nullptr) return Error::New("sql: database is closed");
  held_ = true;
  return Lease(this, conn_.get());
}

void Database::Release() {
  {
    std::lock_guard lock(mu_);
    held_ = false;
  }
  released_.notify_one();
}

Result<void> Database::Close() {
  std::unique_lock lock(mu_);
  released_.wait(lock, [this] { return !held_; });
  if (conn_ == nullptr) return Ok();
  Result<void> closed = conn_->Close();
  conn_.reset();
  released_.notify_all();
  return closed;
}

}  // namespace strev::db
