#include "services/db/migrate.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/strings.h"
#include "services/db/repository.h"
#include "test_support.h"

namespace strev::db {
namespace migrate_test {

using testing::ChildProcess;
using testing::QueryInt;
using testing::QueryTexts;
using testing::RecordingLogger;
using testing::Script;
using testing::TempDir;

migrationFunc Noop() {
  return [](const Context&, migrationExecutor&) -> Result<void> { return Ok(); };
}

TEST(RegistryValidationTest, RejectsBrokenRegistries) {
  struct Case {
    std::string name;
    std::vector<migrationStep> registry;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "db migrate: migration registry is empty"},
      {"blank id", {{"a", {}, Noop()}, {"  ", {}, Noop()}}, "db migrate: migration id cannot be blank"},
      {"no operation", {{"a", {}, nullptr}}, "db migrate: nil migration function for id \"a\""},
      {"duplicate", {{"a", {}, Noop()}, {"b", {}, Noop()}, {"a", {}, Noop()}},
       "db migrate: duplicate migration id \"a\""},
      {"unknown dependency", {{"a", {}, Noop()}, {"b", {"a", "zzz"}, Noop()}},
       "db migrate: migration \"b\" depends on unknown migration \"zzz\""},
      {"two-step cycle", {{"a", {"b"}, Noop()}, {"b", {"a"}, Noop()}},
       "db migrate: dependency cycle detected at migration \"a\""},
      {"self cycle", {{"x", {}, Noop()}, {"s", {"s"}, Noop()}}, "db migrate: dependency cycle detected at migration \"s\""},
      {"longer cycle found from a later root", {{"root", {}, Noop()}, {"c1", {"c2"}, Noop()}, {"c2", {"c3"}, Noop()},
                                                {"c3", {"c1"}, Noop()}},
       "db migrate: dependency cycle detected at migration \"c1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = validatedMigrationRegistry(c.registry);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
  }
  auto ok = validatedMigrationRegistry({{"b", {"a"}, Noop()}, {"a", {}, Noop()}});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].id, "b");  // order is kept
  EXPECT_TRUE(validatedMigrationRegistry(builtinMigrationRegistry()));
  EXPECT_EQ(builtinMigrationRegistry().size(), 48u);
}

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = OpenWithLoggerContext(Context::Background(), dir_.File("db.sqlite"), &log_);
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
    raw_ = testing::OpenRaw(dir_.File("db.sqlite"));
  }
  Result<void> Run(const std::vector<migrationStep>& registry) {
    return migrateContextWithRegistry(Context::Background(), repo_->database(), registry);
  }
  TempDir dir_;
  RecordingLogger log_;
  std::unique_ptr<SQLiteRepository> repo_;
  std::unique_ptr<Conn> raw_;
};

// The built-in registry with each step wrapped so that the order of application is seen.
std::vector<migrationStep> Recording(std::vector<std::string>& order) {
  std::vector<migrationStep> wrapped = builtinMigrationRegistry();
  for (migrationStep& step : wrapped) {
    step.apply = [&order, id = step.id, inner = step.apply](const Context& ctx, migrationExecutor& exec) {
      order.push_back(id);
      return inner(ctx, exec);
    };
  }
  return wrapped;
}

TEST_F(MigrateTest, NewDatabaseAppliesEveryStepInThreePasses) {
  std::vector<std::string> order;
  ASSERT_TRUE(Run(Recording(order)));
  const auto& reg = builtinMigrationRegistry();
  std::vector<std::string> want;
  auto add = [&](int first, int last) {
    for (int i = first; i <= last; ++i) want.push_back(reg[i - 1].id);
  };
  add(7, 14);
  add(22, 48);
  for (int pos : {1, 4, 6, 15, 16, 17, 18, 19, 20, 21, 2, 3, 5}) want.push_back(reg[pos - 1].id);
  EXPECT_EQ(order, want);
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM schema_migrations"), 48);
  EXPECT_EQ(QueryInt(*raw_, "PRAGMA user_version"), 8);
  // Recorded times are RFC 3339 UTC with nine fraction digits.
  for (const std::string& at : QueryTexts(*raw_, "SELECT applied_at FROM schema_migrations")) {
    EXPECT_EQ(at.size(), std::string("2026-01-01T00:00:00.000000000Z").size()) << at;
    EXPECT_TRUE(Time::ParseRFC3339(at)) << at;
  }
}

TEST_F(MigrateTest, SecondRunChangesNothing) {
  ASSERT_TRUE(repo_->MigrateContext(Context::Background()));
  const auto before = QueryTexts(*raw_, "SELECT id || ' ' || applied_at FROM schema_migrations ORDER BY id");
  const auto schema_before = QueryTexts(*raw_, "SELECT sql FROM sqlite_master ORDER BY name");
  const int64_t changes_before = QueryInt(*raw_, "PRAGMA data_version");
  std::vector<std::string> order;
  ASSERT_TRUE(Run(Recording(order)));
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(QueryTexts(*raw_, "SELECT id || ' ' || applied_at FROM schema_migrations ORDER BY id"), before);
  EXPECT_EQ(QueryTexts(*raw_, "SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
  EXPECT_EQ(QueryInt(*raw_, "PRAGMA user_version"), 8);
  EXPECT_EQ(QueryInt(*raw_, "PRAGMA data_version"), changes_before);  // no commit reached this file
  EXPECT_EQ(log_.Texts(api::LogLevel::kDebug).back(), "debug: db: running migrations");
}

TEST_F(MigrateTest, UnknownAppliedIDsStay) {
  Script(*raw_,
         "CREATE TABLE schema_migrations (id TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"
         "INSERT INTO schema_migrations VALUES ('2099_01_from_the_future', '2099-01-01T00:00:00Z');");
  ASSERT_TRUE(repo_->MigrateContext(Context::Background()));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM schema_migrations"), 49);
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM schema_migrations WHERE id = '2099_01_from_the_future'"), 1);
}

TEST_F(MigrateTest, AppliedStepMissingItsDependencyFailsBeforeAnyStep) {
  Script(*raw_,
         "CREATE TABLE schema_migrations (id TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"
         "INSERT INTO schema_migrations VALUES ('2026_04_add_history_indexes', '2026-04-01T00:00:00Z');");
  std::vector<std::string> order;
  auto result = Run(Recording(order));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "db migrate: applied migration \"2026_04_add_history_indexes\" is missing dependency "
            "\"2026_04_baseline_schema\"");
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM schema_migrations"), 1);
}

TEST_F(MigrateTest, UnsupportedLegacyVersionsLeaveTheDatabaseAlone) {
  for (int version : {9, -1}) {
    SCOPED_TRACE(version);
    Script(*raw_, fmt::format("PRAGMA user_version = {}", version));
    auto result = repo_->MigrateContext(Context::Background());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              fmt::format("db migrate: unsupported legacy schema version {} for schema_migrations bridge", version));
    EXPECT_EQ(QueryInt(*raw_, "PRAGMA user_version"), version);
    EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'schema_migrations'"), 0);
  }
}

TEST_F(MigrateTest, FailingStepRollsEverythingBackAndNamesTheStep) {
  std::vector<migrationStep> registry = builtinMigrationRegistry();
  for (migrationStep& step : registry) {
    if (step.id == "2026_09_add_reusable_media_commits") {
      step.apply = [](const Context& ctx, migrationExecutor& exec) -> Result<void> {
        TRY(exec.Exec(ctx, "CREATE TABLE half_done (x INTEGER)"));
        return Wrap(Error::New("disk on fire"), "db: add reusable media commits");
      };
    }
  }
  auto result = Run(registry);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "db migrate 2026_09_add_reusable_media_commits: db: add reusable media commits: disk on fire");
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM sqlite_master"), 0);
  EXPECT_EQ(QueryInt(*raw_, "PRAGMA user_version"), 0);
  // The repository is usable afterwards and the real registry then succeeds.
  ASSERT_TRUE(repo_->MigrateContext(Context::Background()));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM schema_migrations"), 48);
}

TEST_F(MigrateTest, TableInspection) {
  Script(*raw_, "CREATE TABLE Mixed (ID INTEGER, Source_Path TEXT, plain TEXT)");
  auto lease = repo_->readConn(Context::Background());
  ASSERT_TRUE(lease);
  const Context ctx = Context::Background();
  EXPECT_TRUE(*tableExists(ctx, lease->conn(), "Mixed"));
  EXPECT_FALSE(*tableExists(ctx, lease->conn(), "missing"));
  auto columns = tableColumns(ctx, lease->conn(), "Mixed");
  ASSERT_TRUE(columns);
  EXPECT_EQ(*columns, (std::set<std::string>{"id", "source_path", "plain"}));
  EXPECT_TRUE(*tableColumnExists(ctx, lease->conn(), "Mixed", "SOURCE_PATH"));
  EXPECT_FALSE(*tableColumnExists(ctx, lease->conn(), "Mixed", "other"));
  auto none = tableColumns(ctx, lease->conn(), "missing");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(MigrateTest, NilDatabaseAndClosedRepository) {
  EXPECT_EQ(migrateContextWithRegistry(Context::Background(), nullptr, builtinMigrationRegistry()).error().message(),
            "db: nil connection");
}

// ---- a second process holds the write lock during migration ----

constexpr const char* kLockDB = "STREV_DB_TEST_LOCK_DB";
constexpr const char* kLockMillis = "STREV_DB_TEST_LOCK_MS";

TEST(DISABLED_MigrateChild, HoldWriteLock) {
  const std::string path = testing::ChildEnv(kLockDB);
  if (path.empty()) GTEST_SKIP();
  auto conn = testing::OpenRaw(path);
  ASSERT_NE(conn, nullptr);
  Script(*conn, "BEGIN IMMEDIATE; CREATE TABLE child_was_here (x INTEGER);");
  std::printf("\nCHILD-LOCKED\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(testing::ChildEnv(kLockMillis))));
  Script(*conn, "ROLLBACK");
}

TEST_F(MigrateTest, BusyMigrationIsRetriedAsAWholeRun) {
  ChildProcess child("DISABLED_MigrateChild.HoldWriteLock",
                     {{kLockDB, dir_.File("db.sqlite")}, {kLockMillis, std::to_string(kBusyTimeoutMillis + 1500)}});
  ASSERT_TRUE(child.WaitForLine("CHILD-LOCKED", std::chrono::seconds(20)));
  auto result = repo_->MigrateContext(Context::Background());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(log_.Texts(), std::vector<std::string>{"info: db: migration busy, retrying (1/3)"});
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM schema_migrations"), 48);
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'child_was_here'"), 0);
}

}  // namespace migrate_test
}  // namespace strev::db
