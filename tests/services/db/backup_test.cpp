// Read-only snapshots of a database in use.
#include "services/db/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "services/db/repository.h"
#include "test_support.h"

namespace strev::db {
namespace backup_test {

using testing::OpenRaw;
using testing::QueryInt;
using testing::QueryText;
using testing::Script;
using testing::TempDir;

TEST(ReadOnlyURITest, PathsArePercentEncoded) {
  struct Row {
    std::string path;
    std::string uri;
  };
  const std::vector<Row> rows = {
      {"/home/u/db.sqlite", "file:///home/u/db.sqlite?mode=ro"},
      {"C:\\Users\\u\\strev.db", "file:///C:/Users/u/strev.db?mode=ro"},
      {"/tmp/a?mode=rw#x%41 b.db", "file:///tmp/a%3Fmode%3Drw%23x%2541%20b.db?mode=ro"},
      {"/tmp/caf\xc3\xa9/db", "file:///tmp/caf%C3%A9/db?mode=ro"},
  };
  for (const Row& row : rows) EXPECT_EQ(readOnlySQLiteURI(row.path), row.uri) << row.path;
}

class BackupTest : public ::testing::Test {
 protected:
  // A migrated database at `path` holding one configuration row with `value`.
  std::unique_ptr<SQLiteRepository> Source(const std::string& path, std::string_view value) {
    auto repo = OpenContext(ctx_, path);
    EXPECT_TRUE(repo) << repo.error().message();
    EXPECT_TRUE((*repo)->MigrateContext(ctx_));
    EXPECT_TRUE((*repo)->execWrite(ctx_, "test", "INSERT INTO config_settings VALUES ('Logging', ?, 't')", {value}));
    return std::move(*repo);
  }

  TempDir dir_;
  Context ctx_ = Context::Background();
};

TEST_F(BackupTest, AFileNameWithURICharactersIsCopiedItselfWhileInUse) {
  // Without encoding, "?" would end the path: "we" would be opened, with made-up options.
  const std::string source = dir_.File("we?mode=rwc#frag%20.sqlite");
  auto decoy = Source(dir_.File("we"), "decoy");
  auto repo = Source(source, "the real one");
  // Another connection is in the middle of a write: the snapshot has the committed state.
  auto writer = OpenRaw(source);
  Script(*writer, "BEGIN IMMEDIATE; INSERT INTO config_settings VALUES ('Metadata', 'uncommitted', 't');");
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);

  const std::string target = dir_.File("snapshot.sqlite");
  auto copied = BackupReadOnly(ctx_, source, target);
  ASSERT_TRUE(copied) << copied.error().message();
  Script(*writer, "ROLLBACK");

  struct stat after {};
  ASSERT_EQ(::stat(source.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  struct stat mode {};
  ASSERT_EQ(::stat(target.c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 0777, 0600u);
  auto snapshot = OpenRaw(target);
  EXPECT_EQ(QueryText(*snapshot, "SELECT group_concat(data) FROM config_settings"), "the real one");
  EXPECT_GT(QueryInt(*snapshot, "SELECT COUNT(*) FROM schema_migrations"), 40);
}

TEST_F(BackupTest, RefusalsLeaveTheFilesAlone) {
  auto repo = Source(dir_.File("db.sqlite"), "x");
  const std::string taken = dir_.File("taken.sqlite");
  std::ofstream(taken) << "mine";
  auto exists = BackupReadOnly(ctx_, dir_.File("db.sqlite"), taken);
  ASSERT_FALSE(exists);
  EXPECT_TRUE(exists.error().message().starts_with("snapshot reserve destination: ")) << exists.error().message();
  std::ifstream in(taken);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "mine");

  auto missing = BackupReadOnly(ctx_, dir_.File("none.sqlite"), dir_.File("out1.sqlite"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("snapshot open source: ")) << missing.error().message();
  EXPECT_FALSE(std::filesystem::exists(dir_.File("none.sqlite")));

  Context canceled = ctx_.WithCancel();
  canceled.Cancel();
  auto stopped = BackupReadOnly(canceled, dir_.File("db.sqlite"), dir_.File("out2.sqlite"));
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().message().starts_with("snapshot backup: snapshot canceled: "))
      << stopped.error().message();
  // The reserved file stays for the caller to remove.
  EXPECT_TRUE(std::filesystem::exists(dir_.File("out2.sqlite")));
}

}  // namespace backup_test
}  // namespace strev::db
