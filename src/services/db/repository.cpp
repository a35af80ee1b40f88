#include "services/db/repository.h"

#include "base/strings.h"
#include "services/db/internal/content_rows.h"
#include "services/db/internal/integrity.h"
#include "services/db/internal/layout.h"
#include "services/db/migrate.h"
#include "services/db/paths.h"

namespace strev::db {

namespace {


// The history deletion in progress: which repository began it and the connection that
// holds its transaction.
struct HistoryTx {
  const SQLiteRepository* repo;
  Conn* conn;
};
constexpr ContextKey<HistoryTx> kHistoryTxKey("db.history_transaction");

// Rolls back an open transaction on a way out that did not commit. The rollback runs even
// when the caller's context has ended, and its own failure changes nothing for the caller.
void rollbackQuietly(const Context& ctx, Conn& conn) {
  if (conn.InTransaction()) (void)conn.Exec(ctx.Detached(kRollbackTimeout), "ROLLBACK");
}

}  // namespace

// ---- time and paths ----

std::string FormatWorkflowStateTime(const Time& t) { return t.UTC().FormatRFC3339Fixed(); }

bool isMemorySQLitePath(std::string_view path) {
  const std::string_view trimmed = TrimSpace(path);
  if (trimmed.empty()) return false;
  if (trimmed == ":memory:") return true;
  const std::string lower = ToLower(trimmed);
  return HasPrefix(lower, "file:") && lower.find("mode=memory") != std::string::npos;
}

Result<std::string> resolvePath(std::string_view configured) {
  std::string path(configured);
  // A path of white space only would name a file "  " in the working directory; it means the
  // default path, as an empty one does.
  if (IsBlank(path)) {
    auto fallback = DefaultPath();
    if (!fallback) return Wrap(fallback.error(), "db path");
    path = std::move(*fallback);
  } else if (path == ":memory:" || HasPrefix(path, "file:")) {
    return path;
  }
  path = cleanPath(path);
  if (auto made = ensureDir(path); !made) return Wrap(made.error(), "db path");
  return path;
}

std::string repositoryDBPath(std::string_view configured, std::string_view resolved) {
  const std::string_view trimmed = TrimSpace(configured);
  if (trimmed == ":memory:" || HasPrefix(trimmed, "file:")) return "";
  return std::string(resolved);
}

// ---- busy retry ----

Result<void> retryBusyContext(const Context& ctx, api::Logger* logger, std::string_view label,
                              const std::function<Result<void>()>& attempt) {
  for (int n = 1;; ++n) {
    if (auto err = ctx.Err()) return Wrap(*err, "db: retry busy context canceled");
    Result<void> result = attempt();
    if (result) return Ok();
    if (!IsBusyError(result.error())) return result;
    if (n >= kBusyRetryAttempts) {
      if (logger != nullptr) {
        logger->Warnf("db: {} busy lock persisted after {} attempts; returning retry exhaustion", label,
                      kBusyRetryAttempts);
      }
      return result;
    }
    if (logger != nullptr) logger->Infof("db: {} busy, retrying ({}/{})", label, n, kBusyRetryAttempts);
    if (auto slept = ctx.Sleep(kBusyRetryPause * n); !slept) return Wrap(slept.error(), "context canceled");
  }
}

// ---- opening and closing ----

Result<std::unique_ptr<SQLiteRepository>> OpenWithLoggerContext(const Context& ctx, std::string_view path,
                                                                api::Logger* logger) {
  if (logger == nullptr) logger = &api::DiscardLogger();
  const std::string source = TRY(resolvePath(path));
  logger->Debugf("db: opening sqlite at {}", source);
  if (source != ":memory:" && !HasPrefix(source, "file:")) TRY(internal::checkExistingDatabaseFile(source));

  if (auto err = ctx.Err()) return Wrap(*err, "db open");
  auto opened = Conn::Open(source);
  if (!opened) return Wrap(opened.error(), "db open");
  std::unique_ptr<Conn> conn = std::move(*opened);
  // From here every failure closes the connection (its destructor) before returning.

  if (auto pinged = conn->QueryRow(ctx, "SELECT 1"); !pinged) return Wrap(pinged.error(), "db ping");
  if (auto fk = conn->Exec(ctx, "PRAGMA foreign_keys = ON"); !fk) return Wrap(fk.error(), "db pragma foreign_keys");
  if (auto busy = conn->Exec(ctx, fmt::format("PRAGMA busy_timeout = {}", kBusyTimeoutMillis)); !busy) {
    return Wrap(busy.error(), "db pragma busy_timeout");
  }
  if (isMemorySQLitePath(path)) {
    auto mode = conn->QueryRow(ctx, "PRAGMA journal_mode");
    if (!mode) {
      return Wrap(Wrap(mode.error(), "db: query current journal mode"), "db pragma journal_mode");
    }
    logger->Debugf("db: sqlite journal_mode is {} for in-memory database", mode->Text(0));
  } else {
    std::string journal;
    {
      auto mode = conn->QueryRow(ctx, "PRAGMA journal_mode = WAL");
      if (!mode) return Wrap(Wrap(mode.error(), "db: enable WAL journal mode"), "db pragma journal_mode");
      journal = mode->Text(0);
    }
    if (!EqualFold(journal, "wal")) return Errorf("db pragma journal_mode: expected WAL, got {}", journal);
  }

  auto db = std::make_unique<Database>(std::move(conn));
  return std::unique_ptr<SQLiteRepository>(
      new SQLiteRepository(std::move(db), logger, repositoryDBPath(path, source)));
}

Result<std::unique_ptr<SQLiteRepository>> OpenContext(const Context& ctx, std::string_view path) {
  return OpenWithLoggerContext(ctx, path, &api::DiscardLogger());
}

SQLiteRepository::~SQLiteRepository() { (void)Close(); }

Result<void> SQLiteRepository::Close() {
  if (db_ == nullptr) return Ok();
  logger_->Infof("db: closing sqlite");
  Result<void> closed = db_->Close();
  db_.reset();
  if (!closed) return Wrap(closed.error(), "db: close sqlite");
  return Ok();
}

// ---- migration ----

Result<void> SQLiteRepository::MigrateContext(const Context& ctx) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  logger_->Debugf("db: running migrations");
  // Start-up work begins by checking the file: damage is reported, not read as data.
  {
    auto lease = db_->Acquire(ctx);
    if (!lease) return Wrap(lease.error(), "db integrity check");
    TRY(internal::quickCheck(ctx, lease->conn(), path_.empty() ? "in memory" : path_));
  }
  return retryBusyContext(ctx, logger_, "migration", [&]() -> Result<void> {
    return migrateContextWithRegistry(ctx, db_.get(), builtinMigrationRegistry());
  });
}

// ---- transactions ----

Conn* SQLiteRepository::historyTransaction(const Context& ctx) const {
  std::shared_ptr<const HistoryTx> carried = ctx.Value(kHistoryTxKey);
  if (carried == nullptr || carried->repo != this) return nullptr;
  return carried->conn;
}

Result<Lease> SQLiteRepository::readConn(const Context& ctx) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  if (Conn* tx = historyTransaction(ctx)) return Lease::Borrow(*tx);
  return db_->Acquire(ctx);
}

Result<void> SQLiteRepository::withWriteTx(const Context& ctx, std::string_view label, const TxBody& body) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  if (Conn* tx = historyTransaction(ctx)) return body(*tx);
  return retryBusyContext(ctx, logger_, label, [&]() -> Result<void> {
    auto lease = db_->Acquire(ctx);
    if (!lease) return Wrapf(lease.error(), "db {} begin", label);
    Conn& conn = lease->conn();
    // IMMEDIATE takes the write lock up front, so a lock held by another connection is
    // waited for (busy timeout) at BEGIN; a deferred transaction that read first would fail
    // with a busy snapshot at its first write without waiting.
    if (auto begun = conn.Exec(ctx, "BEGIN IMMEDIATE"); !begun) return Wrapf(begun.error(), "db {} begin", label);
    if (auto ran = body(conn); !ran) {
      rollbackQuietly(ctx, conn);
      return ran;
    }
    if (auto committed = conn.Exec(ctx, "COMMIT"); !committed) {
      rollbackQuietly(ctx, conn);
      return Wrapf(committed.error(), "db {} commit", label);
    }
    return Ok();
  });
}

Result<int64_t> SQLiteRepository::execWrite(const Context& ctx, std::string_view label, std::string_view sql,
                                            std::initializer_list<Arg> args) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  int64_t changed = 0;
  Result<void> done = retryBusyContext(ctx, logger_, label, [&]() -> Result<void> {
    changed = 0;
    auto lease = db_->Acquire(ctx);
    if (!lease) return Wrapf(lease.error(), "db {}", label);
    auto ran = lease->conn().Exec(ctx, sql, args);
    if (!ran) return Wrapf(ran.error(), "db {}", label);
    changed = *ran;
    return Ok();
  });
  if (!done) return done.error();
  return changed;
}

Result<void> SQLiteRepository::WithHistoryDeletion(const Context& ctx,
                                                   const std::function<Result<void>(const Context&)>& fn) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  auto lease = db_->Acquire(ctx);
  if (!lease) return Wrap(lease.error(), "db history deletion begin");
  Conn& conn = lease->conn();
  if (auto begun = conn.Exec(ctx, "BEGIN IMMEDIATE"); !begun) return Wrap(begun.error(), "db history deletion begin");
  if (auto reserved = conn.Exec(ctx, "UPDATE active_input SET singleton = singleton WHERE singleton = 1"); !reserved) {
    rollbackQuietly(ctx, conn);
    return Wrap(reserved.error(), "db history deletion reserve writer");
  }
  const Context carried = ctx.WithValue(kHistoryTxKey, std::make_shared<const HistoryTx>(HistoryTx{this, &conn}));
  if (auto ran = fn(carried); !ran) {
    rollbackQuietly(ctx, conn);
    return ran;
  }
  if (auto committed = conn.Exec(ctx, "COMMIT"); !committed) {
    rollbackQuietly(ctx, conn);
    return Wrap(committed.error(), "db history deletion commit");
  }
  return Ok();
}

}  // namespace strev::db
