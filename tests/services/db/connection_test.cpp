#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/strings.h"
#include "services/db/repository.h"
#include "test_support.h"

namespace strev::db {
namespace connection_test {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::RecordingLogger;
using testing::OpenRaw;
using testing::QueryInt;
using testing::Script;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

Error BusyError() { return Error::Typed(SqliteError{5, 5}, "database is locked"); }

std::unique_ptr<SQLiteRepository> MustOpen(const std::string& path, api::Logger* logger = nullptr) {
  auto repo = OpenWithLoggerContext(Context::Background(), path, logger);
  EXPECT_TRUE(repo) << repo.error().message();
  return repo ? std::move(*repo) : nullptr;
}

std::string Pragma(SQLiteRepository& repo, std::string_view pragma) {
  auto lease = repo.readConn(Context::Background());
  EXPECT_TRUE(lease);
  auto row = lease->conn().QueryRow(Context::Background(), fmt::format("PRAGMA {}", pragma));
  EXPECT_TRUE(row) << row.error().message();
  return row->Text(0);
}

// ---- opening ----

TEST(OpenTest, FileDatabaseGetsTheConnectionSettings) {
  TempDir dir;
  RecordingLogger log;
  const std::string path = dir.File("nested/dir/db.sqlite");
  auto repo = MustOpen(path, &log);
  ASSERT_NE(repo, nullptr);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(repo->DBPath(), path);
  EXPECT_EQ(Pragma(*repo, "journal_mode"), "wal");
  EXPECT_EQ(Pragma(*repo, "foreign_keys"), "1");
  EXPECT_EQ(Pragma(*repo, "busy_timeout"), "5000");
  EXPECT_EQ(log.Texts(api::LogLevel::kDebug),
            std::vector<std::string>{fmt::format("debug: db: opening sqlite at {}", path)});
  ASSERT_TRUE(repo->Close());
  EXPECT_EQ(log.Lines().back().message, "db: closing sqlite");
  EXPECT_TRUE(repo->Close());  // a closed repository closes nothing and succeeds
  EXPECT_EQ(repo->MigrateContext(Context::Background()).error().message(), "db: repository not initialized");
}

TEST(OpenTest, InMemorySourcesKeepTheirJournalAndReportNoPath) {
  for (std::string_view source : {":memory:", "file:memdb1?mode=memory&cache=shared"}) {
    SCOPED_TRACE(source);
    RecordingLogger log;
    auto repo = MustOpen(std::string(source), &log);
    ASSERT_NE(repo, nullptr);
    EXPECT_EQ(repo->DBPath(), "");
    EXPECT_EQ(Pragma(*repo, "journal_mode"), "memory");
    EXPECT_EQ(log.Texts(api::LogLevel::kDebug).back(),
              "debug: db: sqlite journal_mode is memory for in-memory database");
  }
}

TEST(OpenTest, FileURIWithoutMemoryModeMustUseWAL) {
  TempDir dir;
  auto repo = MustOpen("file:" + dir.File("uri.sqlite"));
  ASSERT_NE(repo, nullptr);
  EXPECT_EQ(repo->DBPath(), "");
  EXPECT_EQ(Pragma(*repo, "journal_mode"), "wal");
}

TEST(OpenTest, NotADatabaseFails) {
  TempDir dir;
  const std::string path = dir.File("garbage.sqlite");
  { std::FILE* f = std::fopen(path.c_str(), "w"); std::fputs(std::string(4096, 'x').c_str(), f); std::fclose(f); }
  auto repo = OpenContext(Context::Background(), path);
  ASSERT_FALSE(repo);
  EXPECT_TRUE(HasPrefix(repo.error().message(), "db ")) << repo.error().message();
}

// A store that held rows, cut short by a fault: opening it must not start a new empty store
// over it, and the file stays as it was.
TEST(OpenTest, ATruncatedDatabaseIsRefusedAndKept) {
  TempDir dir;
  const std::string path = dir.File("db.sqlite");
  {
    auto repo = MustOpen(path);
    ASSERT_TRUE(repo->MigrateContext(Context::Background()));
  }
  for (const off_t size : {0, 1, 99}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    auto repo = OpenContext(Context::Background(), path);
    ASSERT_FALSE(repo);
    EXPECT_EQ(repo.error().message(),
              fmt::format("db open: {} is not an SQLite database ({} bytes, no SQLite header); it was left as it is",
                          path, size));
    EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(size));
  }
}

// Damage inside a database that still opens: start-up work reports it instead of reading it
// as data.
TEST(OpenTest, DamageIsReportedBeforeTheSchemaIsTouched) {
  TempDir dir;
  const std::string path = dir.File("db.sqlite");
  int64_t index_page = 0;
  {
    auto raw = OpenRaw(path);
    Script(*raw, "PRAGMA page_size = 4096; CREATE TABLE notes (body TEXT); CREATE INDEX notes_body ON notes (body);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                 " INSERT INTO notes SELECT printf('note %05d', i) FROM n;");
    index_page = QueryInt(*raw, "SELECT rootpage FROM sqlite_master WHERE name = 'notes_body'");
  }
  // The index's root page gets a page type that no b-tree page has.
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, (index_page - 1) * 4096, SEEK_SET), 0);
    std::fputc(0x07, f);
    std::fclose(f);
  }
  auto repo = MustOpen(path);
  ASSERT_NE(repo, nullptr);
  auto migrated = repo->MigrateContext(Context::Background());
  ASSERT_FALSE(migrated);
  EXPECT_TRUE(HasPrefix(migrated.error().message(), "db integrity check: database " + path + " is damaged: "))
      << migrated.error().message();
  auto raw = OpenRaw(path);
  EXPECT_EQ(QueryInt(*raw, "SELECT count(*) FROM sqlite_master WHERE name = 'schema_migrations'"), 0);
}

TEST(OpenTest, MemoryPathRecognition) {
  struct Case {
    std::string_view path;
    bool want;
  };
  for (const Case& c : std::initializer_list<Case>{{":memory:", true},
                                                   {"  :memory:  ", true},
                                                   {"", false},
                                                   {"file:x?mode=memory", true},
                                                   {"FILE:x?MODE=MEMORY", true},
                                                   {"file:x.db", false},
                                                   {"/tmp/mode=memory.db", false}}) {
    EXPECT_EQ(isMemorySQLitePath(c.path), c.want) << c.path;
  }
  EXPECT_EQ(repositoryDBPath(" :memory: ", ":memory:"), "");
  EXPECT_EQ(repositoryDBPath("file:a.db", "file:a.db"), "");
  EXPECT_EQ(repositoryDBPath("a//b.db", "a/b.db"), "a/b.db");
}

TEST(OpenTest, ResolvePathCleansAndCreatesTheDirectory) {
  TempDir dir;
  auto resolved = resolvePath(dir.path() + "//x/./y/../db.sqlite");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, dir.File("x/db.sqlite"));
  EXPECT_TRUE(fs::is_directory(dir.File("x")));
  EXPECT_EQ(*resolvePath(":memory:"), ":memory:");
  EXPECT_EQ(*resolvePath("file:a/../b.db"), "file:a/../b.db");

  std::FILE* f = std::fopen(dir.File("blocker").c_str(), "w");
  std::fclose(f);
  auto blocked = resolvePath(dir.File("blocker/db.sqlite"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(HasPrefix(blocked.error().message(), "db path: database: create root dir: "))
      << blocked.error().message();
}

TEST(OpenTest, StoredTimesOrderAsInstants) {
  const Time half = Time::FromCivil(2024, 5, 6, 12, 0, 0, 500'000'000);
  EXPECT_EQ(FormatWorkflowStateTime(half), "2024-05-06T12:00:00.500000000Z");
  auto parsed = Time::ParseRFC3339(FormatWorkflowStateTime(half));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->Equal(half));
  const Time zoned = Time::FromCivil(2024, 5, 6, 14, 0, 0, 0, 2 * 3600);
  EXPECT_EQ(FormatWorkflowStateTime(zoned), "2024-05-06T12:00:00.000000000Z");
  // .1 s and .12 s: the text order must be the time order.
  const Time a = Time::FromCivil(2024, 1, 1, 0, 0, 0, 100'000'000);
  const Time b = Time::FromCivil(2024, 1, 1, 0, 0, 0, 120'000'000);
  const Time c = Time::FromCivil(2024, 1, 1, 0, 0, 1, 0);
  EXPECT_LT(FormatWorkflowStateTime(a), FormatWorkflowStateTime(b));
  EXPECT_LT(FormatWorkflowStateTime(b), FormatWorkflowStateTime(c));
}

// ---- busy retry ----

TEST(RetryBusyTest, BusyThreeTimesLogsAndPausesAsSpecified) {
  RecordingLogger log;
  int calls = 0;
  std::vector<Clock::time_point> at;
  auto result = retryBusyContext(Context::Background(), &log, "save thing", [&]() -> Result<void> {
    ++calls;
    at.push_back(Clock::now());
    return Wrap(BusyError(), "db save thing begin");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "db save thing begin: database is locked");
  EXPECT_TRUE(IsBusyError(result.error()));
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1] - at[0], std::chrono::milliseconds(50));
  EXPECT_GE(at[2] - at[1], std::chrono::milliseconds(100));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "info: db: save thing busy, retrying (1/3)",
                             "info: db: save thing busy, retrying (2/3)",
                             "warn: db: save thing busy lock persisted after 3 attempts; returning retry exhaustion",
                         }));
}

TEST(RetryBusyTest, OtherOutcomesReturnAtOnce) {
  RecordingLogger log;
  int calls = 0;
  auto plain = retryBusyContext(Context::Background(), &log, "x", [&]() -> Result<void> {
    ++calls;
    return Error::New("constraint failed");
  });
  EXPECT_EQ(plain.error().message(), "constraint failed");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.Lines().empty());

  calls = 0;
  auto recovered = retryBusyContext(Context::Background(), &log, "x", [&]() -> Result<void> {
    if (++calls == 1) return Error::Typed(SqliteError{6, 262}, "database table is locked");
    return Ok();
  });
  EXPECT_TRUE(recovered);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"info: db: x busy, retrying (1/3)"});

  // Extended codes of busy count as busy: 517 is busy-snapshot.
  EXPECT_TRUE(IsBusyError(Wrap(Error::Typed(SqliteError{5, 517}, "snapshot"), "outer")));
  EXPECT_FALSE(IsBusyError(Error::Typed(SqliteError{19, 2067}, "UNIQUE constraint failed")));
  EXPECT_FALSE(IsBusyError(Error::New("database is locked")));
}

TEST(RetryBusyTest, ContextEndsBeforeOrDuringThePause) {
  Context ended = Context::Background().WithCancel();
  ended.Cancel();
  int calls = 0;
  auto before = retryBusyContext(ended, nullptr, "x", [&]() -> Result<void> {
    ++calls;
    return Ok();
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(before.error().message(), "db: retry busy context canceled: context canceled");
  EXPECT_TRUE(before.error().Is(ErrCanceled));

  Context ctx = Context::Background().WithCancel();
  calls = 0;
  auto during = retryBusyContext(ctx, nullptr, "x", [&]() -> Result<void> {
    ++calls;
    ctx.Cancel();  // ends while the first pause runs
    return BusyError();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(during.error().message(), "context canceled: context canceled");
}

// ---- write transactions ----

class WriteTxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = MustOpen(dir_.File("db.sqlite"), &log_);
    ASSERT_NE(repo_, nullptr);
    ASSERT_TRUE(repo_->execWrite(Context::Background(), "setup", "CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)"));
  }
  int64_t Count() {
    auto lease = repo_->readConn(Context::Background());
    return lease->conn().QueryRow(Context::Background(), "SELECT COUNT(*) FROM t")->Int64(0);
  }

  TempDir dir_;
  RecordingLogger log_;
  std::unique_ptr<SQLiteRepository> repo_;
};

TEST_F(WriteTxTest, CommitsOrRollsBackAsAWhole) {
  const Context ctx = Context::Background();
  ASSERT_TRUE(repo_->withWriteTx(ctx, "insert two", [&](Conn& tx) -> Result<void> {
    EXPECT_TRUE(tx.InTransaction());
    TRY(tx.Exec(ctx, "INSERT INTO t VALUES (?, ?)", {"a", 1}));
    TRY(tx.Exec(ctx, "INSERT INTO t VALUES (?, ?)", {"b", 2}));
    return Ok();
  }));
  EXPECT_EQ(Count(), 2);

  auto failed = repo_->withWriteTx(ctx, "insert dup", [&](Conn& tx) -> Result<void> {
    TRY(tx.Exec(ctx, "INSERT INTO t VALUES (?, ?)", {"c", 3}));
    TRY(tx.Exec(ctx, "INSERT INTO t VALUES (?, ?)", {"a", 9}));
    return Ok();
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "UNIQUE constraint failed: t.k");  // body errors come back unchanged
  EXPECT_EQ(Count(), 2);
}

TEST_F(WriteTxTest, ABusyBodyRunsAgainInANewTransaction) {
  const Context ctx = Context::Background();
  int runs = 0;
  int64_t output = -1;
  ASSERT_TRUE(repo_->withWriteTx(ctx, "flaky", [&](Conn& tx) -> Result<void> {
    ++runs;
    output = 0;  // outputs are set afresh on every run
    TRY(tx.Exec(ctx, "INSERT INTO t VALUES (?, ?)", {fmt::format("run{}", runs), runs}));
    if (runs == 1) return Wrap(BusyError(), "db flaky step");
    output = runs;
    return Ok();
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(output, 2);
  auto lease = repo_->readConn(ctx);
  EXPECT_EQ(testing::QueryTexts(lease->conn(), "SELECT k FROM t"), std::vector<std::string>{"run2"});
  EXPECT_EQ(log_.Texts(), std::vector<std::string>{"info: db: flaky busy, retrying (1/3)"});
}

TEST_F(WriteTxTest, ExecWriteWrapsWithTheLabel) {
  auto changed = repo_->execWrite(Context::Background(), "put", "INSERT INTO t VALUES (?, ?)", {"x", 1});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1);
  auto failed = repo_->execWrite(Context::Background(), "put", "INSERT INTO missing VALUES (1)");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "db put: no such table: missing");
}

TEST_F(WriteTxTest, TransactionHoldsTheConnectionAgainstOtherTasks) {
  const Context ctx = Context::Background();
  std::atomic<bool> inside{false};
  std::atomic<bool> other_ran_inside{false};
  std::thread other;
  ASSERT_TRUE(repo_->withWriteTx(ctx, "long", [&](Conn& tx) -> Result<void> {
    inside = true;
    other = std::thread([&] {
      auto done = repo_->execWrite(ctx, "other", "INSERT INTO t VALUES ('other', 0)");
      EXPECT_TRUE(done);
      if (inside) other_ran_inside = true;
    });
    TRY(ctx.Sleep(std::chrono::milliseconds(100)));
    TRY(tx.Exec(ctx, "INSERT INTO t VALUES ('long', 1)"));
    inside = false;
    return Ok();
  }));
  other.join();
  EXPECT_FALSE(other_ran_inside);
  EXPECT_EQ(Count(), 2);

  // A task waiting for the connection gives up when its context ends.
  auto lease = repo_->readConn(ctx);
  ASSERT_TRUE(lease);
  auto waiter = repo_->execWrite(ctx.WithTimeout(std::chrono::milliseconds(50)), "late",
                                 "INSERT INTO t VALUES ('late', 0)");
  ASSERT_FALSE(waiter);
  EXPECT_TRUE(waiter.error().Is(ErrDeadlineExceeded)) << waiter.error().message();
}

TEST_F(WriteTxTest, HistoryDeletionIsJoinedAndCommittedOnce) {
  const Context ctx = Context::Background();
  ASSERT_TRUE(repo_->MigrateContext(ctx));
  int body_runs = 0;
  auto done = repo_->WithHistoryDeletion(ctx, [&](const Context& hctx) -> Result<void> {
    EXPECT_NE(repo_->historyTransaction(hctx), nullptr);
    EXPECT_EQ(repo_->historyTransaction(ctx), nullptr);
    TRY(repo_->withWriteTx(hctx, "joined", [&](Conn& tx) -> Result<void> {
      ++body_runs;
      EXPECT_TRUE(tx.InTransaction());
      TRY(tx.Exec(hctx, "INSERT INTO t VALUES ('h1', 1)"));
      return Ok();
    }));
    // Reads made with the carried context see the uncommitted row.
    auto lease = TRY(repo_->readConn(hctx));
    EXPECT_EQ(lease->QueryRow(hctx, "SELECT COUNT(*) FROM t WHERE k = 'h1'")->Int64(0), 1);
    return Ok();
  });
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(body_runs, 1);
  EXPECT_EQ(Count(), 1);

  const Error refused = Error::New("refused");
  auto rolled = repo_->WithHistoryDeletion(ctx, [&](const Context& hctx) -> Result<void> {
    TRY(repo_->withWriteTx(hctx, "joined", [&](Conn& tx) -> Result<void> {
      TRY(tx.Exec(hctx, "INSERT INTO t VALUES ('h2', 1)"));
      return Ok();
    }));
    return refused;
  });
  ASSERT_FALSE(rolled);
  EXPECT_TRUE(rolled.error().SameAs(refused));
  EXPECT_EQ(Count(), 1);

  // Another repository's transaction is not joined.
  auto other = MustOpen(dir_.File("other.sqlite"));
  ASSERT_TRUE(other->MigrateContext(ctx));
  ASSERT_TRUE(repo_->WithHistoryDeletion(ctx, [&](const Context& hctx) -> Result<void> {
    EXPECT_EQ(other->historyTransaction(hctx), nullptr);
    return Ok();
  }));
}

// ---- two processes ----

constexpr const char* kChildDB = "STREV_DB_TEST_CHILD_DB";
constexpr const char* kChildHoldMillis = "STREV_DB_TEST_CHILD_HOLD_MS";
constexpr const char* kChildIncrements = "STREV_DB_TEST_CHILD_INCREMENTS";

// Child side: takes the write lock of the database and keeps it for the given time.
TEST(DISABLED_ChildProcess, HoldWriteLock) {
  const std::string path = testing::ChildEnv(kChildDB);
  if (path.empty()) GTEST_SKIP();
  auto conn = testing::OpenRaw(path);
  ASSERT_NE(conn, nullptr);
  testing::Script(*conn, "PRAGMA busy_timeout = 5000; BEGIN IMMEDIATE; INSERT INTO t VALUES ('child', 0);");
  std::printf("\nCHILD-LOCKED\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(testing::ChildEnv(kChildHoldMillis))));
  testing::Script(*conn, "ROLLBACK");
}

// Child side: increments a counter through read-then-write transactions.
TEST(DISABLED_ChildProcess, Increment) {
  const std::string path = testing::ChildEnv(kChildDB);
  if (path.empty()) GTEST_SKIP();
  auto repo = MustOpen(path);
  ASSERT_NE(repo, nullptr);
  std::printf("\nCHILD-STARTED\n");
  std::fflush(stdout);
  const int n = std::stoi(testing::ChildEnv(kChildIncrements));
  for (int i = 0; i < n; ++i) {
    const Context ctx = Context::Background();
    auto done = repo->withWriteTx(ctx, "increment", [&](Conn& tx) -> Result<void> {
      auto row = TRY(tx.QueryRow(ctx, "SELECT v FROM t WHERE k = 'counter'"));
      const int64_t v = row.Int64(0);
      row.Close();
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // widens the read-to-write window
      TRY(tx.Exec(ctx, "UPDATE t SET v = ? WHERE k = 'counter'", {static_cast<long long>(v + 1)}));
      return Ok();
    });
    ASSERT_TRUE(done) << done.error().message();
  }
}

class TwoProcessTest : public WriteTxTest {
 protected:
  ChildProcess HoldLock(int millis) {
    return ChildProcess("DISABLED_ChildProcess.HoldWriteLock",
                        {{kChildDB, dir_.File("db.sqlite")}, {kChildHoldMillis, std::to_string(millis)}});
  }
};

TEST_F(TwoProcessTest, WriteLockHeldElsewhereExhaustsThreeAttempts) {
  ChildProcess child = HoldLock(60'000);
  ASSERT_TRUE(child.WaitForLine("CHILD-LOCKED", std::chrono::seconds(20)));
  const auto start = Clock::now();
  int runs = 0;
  auto result = repo_->withWriteTx(Context::Background(), "probe", [&](Conn&) -> Result<void> {
    ++runs;
    return Ok();
  });
  const auto elapsed = Clock::now() - start;
  child.Kill();
  ASSERT_FALSE(result);
  EXPECT_TRUE(IsBusyError(result.error()));
  EXPECT_EQ(result.error().message(), "db probe begin: database is locked");
  EXPECT_EQ(runs, 0);
  // Each attempt waits out the busy timeout at BEGIN; pauses of 50 and 100 ms between.
  EXPECT_GE(elapsed, std::chrono::milliseconds(3 * kBusyTimeoutMillis + 150));
  EXPECT_EQ(log_.Texts(), (std::vector<std::string>{
                              "info: db: probe busy, retrying (1/3)",
                              "info: db: probe busy, retrying (2/3)",
                              "warn: db: probe busy lock persisted after 3 attempts; returning retry exhaustion",
                          }));
}

TEST_F(TwoProcessTest, WriteLockReleasedDuringTheSecondAttempt) {
  ChildProcess child = HoldLock(kBusyTimeoutMillis + 1500);
  ASSERT_TRUE(child.WaitForLine("CHILD-LOCKED", std::chrono::seconds(20)));
  auto result = repo_->withWriteTx(Context::Background(), "probe", [&](Conn& tx) -> Result<void> {
    TRY(tx.Exec(Context::Background(), "INSERT INTO t VALUES ('parent', 1)"));
    return Ok();
  });
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(log_.Texts(), std::vector<std::string>{"info: db: probe busy, retrying (1/3)"});
  EXPECT_EQ(Count(), 1);  // the child rolled back; the parent's row stays
}

TEST_F(TwoProcessTest, ConcurrentReadThenWriteTransactionsLoseNothing) {
  ASSERT_TRUE(repo_->execWrite(Context::Background(), "seed", "INSERT INTO t VALUES ('counter', 0)"));
  constexpr int kEach = 300;
  ChildProcess child("DISABLED_ChildProcess.Increment",
                     {{kChildDB, dir_.File("db.sqlite")}, {kChildIncrements, std::to_string(kEach)}});
  ASSERT_TRUE(child.WaitForLine("CHILD-STARTED", std::chrono::seconds(20)));
  for (int i = 0; i < kEach; ++i) {
    const Context ctx = Context::Background();
    auto done = repo_->withWriteTx(ctx, "increment", [&](Conn& tx) -> Result<void> {
      auto row = TRY(tx.QueryRow(ctx, "SELECT v FROM t WHERE k = 'counter'"));
      const int64_t v = row.Int64(0);
      row.Close();
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // widens the read-to-write window
      TRY(tx.Exec(ctx, "UPDATE t SET v = ? WHERE k = 'counter'", {static_cast<long long>(v + 1)}));
      return Ok();
    });
    ASSERT_TRUE(done) << done.error().message();
  }
  EXPECT_EQ(child.Wait(), 0);
  // The write lock is taken at BEGIN, so contention is waited out there: no attempt fails.
  EXPECT_EQ(log_.Texts(), std::vector<std::string>{});
  auto lease = repo_->readConn(Context::Background());
  EXPECT_EQ(lease->conn().QueryRow(Context::Background(), "SELECT v FROM t WHERE k = 'counter'")->Int64(0), 2 * kEach);
}

}  // namespace connection_test
}  // namespace strev::db
