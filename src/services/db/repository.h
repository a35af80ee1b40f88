// The one SQLite repository of the system.
//
// A repository owns one database handle with one connection, shared by every task of the
// process: statements and transactions take turns on it, and a transaction keeps it from
// its BEGIN to its COMMIT or ROLLBACK. Every write goes through `execWrite` (one
// autocommitted statement) or `withWriteTx` (one IMMEDIATE transaction), both under the busy
// retry: three attempts in all, with pauses of 50 ms and 100 ms, for failures whose SQLite
// code is busy (5) or locked (6). A history deletion (`WithHistoryDeletion`) carries its
// transaction in the context; `withWriteTx` and the reads called with that context join it.
// All members are safe to call from several threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "services/db/sql.h"

namespace strev::api {
struct PreparationCompatibility;
struct PreparedRelease;
struct ReleaseCorrectionUpdate;
struct ReleaseCorrectionsSnapshot;
struct StoredReleaseCorrectionsV1;
}  // namespace strev::api

namespace strev::db {

// The connection settings applied to every opened database.
inline constexpr int kBusyTimeoutMillis = 5000;
// Attempts of the busy retry; the pause after attempt n is n × kBusyRetryPause.
inline constexpr int kBusyRetryAttempts = 3;
inline constexpr Duration kBusyRetryPause = std::chrono::milliseconds(50);

// A body of a write transaction. It may run up to three times (once per attempt): it must
// keep no effect outside the transaction and set every output afresh on each run.
using TxBody = std::function<Result<void>(Conn& tx)>;

class SQLiteRepository {
 public:
  ~SQLiteRepository();
  SQLiteRepository(const SQLiteRepository&) = delete;
  SQLiteRepository& operator=(const SQLiteRepository&) = delete;

  // The database file path; empty for ":memory:" and "file:" data sources.
  const std::string& DBPath() const { return path_; }

  // Logs "db: closing sqlite" and closes the connection, waiting for its current holder.
  // Closing a closed repository succeeds.
  Result<void> Close();

  // Checks the database ("PRAGMA quick_check"; damage fails with "db integrity check: ..."),
  // then brings the schema up to date with the built-in migration registry, inside the busy
  // retry (each retry is a complete new run).
  Result<void> MigrateContext(const Context& ctx);

  // Runs `fn` inside one IMMEDIATE transaction carried by the context it receives: every
  // write transaction and every joining read made with that context runs in it. Commits when
  // `fn` succeeds; otherwise rolls back and returns fn's error unchanged.
  Result<void> WithHistoryDeletion(const Context& ctx, const std::function<Result<void>(const Context&)>& fn);

  // ---- Release corrections (api/corrections.h) ----

  // The stored corrections of a source path (trimmed; blank is ErrInvalidInput): version-1
  // corrections with nothing set at revision 0 when the source has none.
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context& ctx, std::string_view source_path);

  // Replaces the corrections only when `expected_revision` is the stored revision (else a
  // CorrectionRevisionConflictError): equal corrections leave everything as it is, other
  // ones are stored under the next revision. Returns the snapshot now in force.
  // A stored document that no longer normalises does not stand in the way: only its revision
  // counts, and it is never equal to the corrections given.
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(
      const Context& ctx, std::string_view source_path, uint64_t expected_revision,
      const api::StoredReleaseCorrectionsV1& corrections);

  // Applies `update` (api::ApplyReleaseCorrectionUpdate) to the stored corrections at their
  // stored revision and stores the result under the next revision, in one transaction
  // labelled "update release corrections"; an update that changes nothing writes nothing.
  // "replace" and "reset_all" succeed on a stored document that no longer normalises, which
  // is how a user recovers one; "inherit" and "patch" fail there with the load's
  // "db load release corrections: validate: ..." error.
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context& ctx, std::string_view source_path,
                                                                   const api::ReleaseCorrectionUpdate& update);

  // ---- Prepared releases (api/prepared_release.h) ----

  // Computes the preparation compatibility for the correction revision a commit settles on.
  // May be called more than once for one commit (once per attempt).
  using CompatibilityFunc = std::function<Result<api::PreparationCompatibility>(uint64_t correction_revision)>;

  // Publishes `release` as its source's current generation together with the corrections it
  // was prepared under, in one transaction: the predecessor generation (when given; 0 means
  // that the source must have no current generation) and the correction revision must still
  // be current; changed corrections are stored under the next
  // revision. Returns the correction revision in force afterwards.
  Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context& ctx, const api::PreparedRelease& release,
                                                        std::optional<uint64_t> expected_predecessor,
                                                        uint64_t expected_revision,
                                                        const api::StoredReleaseCorrectionsV1& corrections,
                                                        const CompatibilityFunc& compatibility);

  // The current generation of a source path (trimmed; blank is ErrInvalidInput), read in one
  // transaction; ErrNotFound when there is none.
  Result<api::PreparedRelease> LoadPreparedRelease(const Context& ctx, std::string_view source_path);

  // Publishes `release` as its source's current generation on its own, in the transaction
  // "commit prepared release", leaving the corrections as they are. Times default as in the
  // commit with corrections; a release that may not be committed is ErrInvalidInput.
  Result<void> CommitPreparedRelease(const Context& ctx, const api::PreparedRelease& release);

  // Removes the current generation of a source path (trimmed; blank is ErrInvalidInput): its
  // facts, provider identity and provider records, in the transaction "purge prepared
  // release". A source without one succeeds.
  Result<void> PurgePreparedRelease(const Context& ctx, std::string_view source_path);

  // ---- Write paths for the repository operations of this module ----

  // One IMMEDIATE transaction around `body`, under the busy retry; joins the history
  // deletion carried by `ctx` instead (body runs once there, with no begin or commit).
  // Failures: "db <label> begin: ...", "db <label> commit: ...", or body's error unchanged.
  Result<void> withWriteTx(const Context& ctx, std::string_view label, const TxBody& body);

  // One autocommitted statement under the busy retry; returns the rows it changed. Never
  // joins a history deletion. Failure: "db <label>: ...".
  Result<int64_t> execWrite(const Context& ctx, std::string_view label, std::string_view sql,
                            std::initializer_list<Arg> args = {});

  // The connection for a read: the carried history-deletion transaction when `ctx` holds
  // one of this repository, else the shared connection once it is free.
  Result<Lease> readConn(const Context& ctx);

  // The carried history-deletion transaction of this repository, or nullptr.
  Conn* historyTransaction(const Context& ctx) const;

  api::Logger& logger() const { return *logger_; }
  Database* database() const { return db_.get(); }

 private:
  friend Result<std::unique_ptr<SQLiteRepository>> OpenWithLoggerContext(const Context&, std::string_view,
                                                                          api::Logger*);
  SQLiteRepository(std::unique_ptr<Database> db, api::Logger* logger, std::string path)
      : db_(std::move(db)), logger_(logger), path_(std::move(path)) {}

  std::unique_ptr<Database> db_;
  api::Logger* logger_;
  std::string path_;
};

// Opens the database at `path`, creating the file and its directory when missing; an
// existing file that is not an SQLite database (empty, truncated, of another kind) is refused
// and left as it is. A blank path means DefaultPath; ":memory:" and "file:" data sources are
// handed to SQLite as they are. Applies, in order: foreign keys on, "PRAGMA busy_timeout = 5000", and the WAL journal
// (which must read back "wal"; in-memory databases keep theirs). A null logger discards.
Result<std::unique_ptr<SQLiteRepository>> OpenWithLoggerContext(const Context& ctx, std::string_view path,
                                                                api::Logger* logger);
// OpenWithLoggerContext with the discarding logger.
Result<std::unique_ptr<SQLiteRepository>> OpenContext(const Context& ctx, std::string_view path);

// Runs `attempt` up to three times while it fails busy: logs "db: <label> busy, retrying
// (n/3)" at info and waits n × 50 ms through the context between attempts; after the third
// busy failure logs the exhaustion warning and returns that failure unchanged. Other
// failures return at once. A context that has ended before an attempt gives "db: retry busy
// context canceled: ...", one that ends during a pause "context canceled: ...".
Result<void> retryBusyContext(const Context& ctx, api::Logger* logger, std::string_view label,
                              const std::function<Result<void>()>& attempt);

// True for ":memory:" and for "file:" data sources whose text holds "mode=memory" (letter
// case ignored).
bool isMemorySQLitePath(std::string_view path);

// The data source to open for a configured path: blank → DefaultPath; ":memory:" and "file:"
// unchanged; anything else cleaned with its directory created. Failures: "db path: ...".
Result<std::string> resolvePath(std::string_view configured);
// The path the repository reports: empty for ":memory:" and "file:" sources, else `resolved`.
std::string repositoryDBPath(std::string_view configured, std::string_view resolved);

// The time text of every time column the store writes: UTC, RFC 3339 with exactly nine
// fraction digits and "Z", so that stored texts order as the instants do.
std::string FormatWorkflowStateTime(const Time& t);

}  // namespace strev::db
