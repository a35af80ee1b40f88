// Stored release paths, the older "ui_states" table, the content purge, and a history
// deletion killed halfway.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "content_fixture.h"
#include "services/db/errors.h"
#include "services/db/workflow_storage.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace purge_test {

using testing::ActiveInputFor;
using testing::ChildEnv;
using testing::ChildProcess;
using testing::ContentDB;
using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::RecordingLogger;
using testing::TempDir;

constexpr std::string_view kA = "/media/A.mkv";
constexpr std::string_view kB = "/media/B.mkv";
// The purge matches content rows by exact text: a path that only looks alike keeps its rows.
constexpr std::string_view kLookalike = "/media/A.mkv ";
// Rows SeedContent writes for one path.
constexpr int64_t kSeededRows = 23;

class PurgeTest : public ::testing::Test {
 protected:
  HistoryStore& history() { return db_.history(); }

  TempDir dir_;
  RecordingLogger log_;
  ContentDB db_{dir_, &log_};
  Context ctx_ = Context::Background();
};

TEST_F(PurgeTest, StoredPathsMergeTablesWorkflowsAndOlderUIState) {
  db_.SeedContent(kA, "a");
  db_.Exec(
      "INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES ('PTP', 'x', 't', '  '), "
      "('PTP', 'x', 't', '/media/C.mkv')");
  db_.AddWorkflow("wf-w", "/media/W.mkv");
  db_.Exec(R"(CREATE TABLE ui_states (id TEXT PRIMARY KEY, data TEXT);
              INSERT INTO ui_states VALUES ('/media/U.mkv', '{"nested":[{"SourcePath":" /media/V.mkv "}],"path":"x"}'),
                                           ('not-a-path', '{"sourcePath":"relative/one"}'),
                                           ('settings', NULL);)");
  auto paths = history().ListStoredReleasePaths(ctx_);
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(*paths,
            (std::vector<std::string>{"/media/A.mkv", "/media/C.mkv", "/media/U.mkv", "/media/V.mkv", "/media/W.mkv"}));
}

TEST_F(PurgeTest, LegacyUIStateLayouts) {
  struct Row {
    std::string name;
    std::string table;
    std::vector<std::vector<std::string>> groups;
    int64_t left_after_purge;
  };
  const std::vector<Row> rows = {
      {"path column",
       "CREATE TABLE ui_states (source_path TEXT, data TEXT);"
       "INSERT INTO ui_states VALUES (' /media/A.mkv ', ''), ('/media/B.mkv', ''), (NULL, ''), ('  ', '');",
       {{"/media/A.mkv"}, {"/media/B.mkv"}},
       3},
      {"id and data",
       "CREATE TABLE ui_states (ID INTEGER, Data TEXT);"
       "INSERT INTO ui_states VALUES (1, '{\"items\":[{\"path\":\"/media/A.mkv\"},{\"Path\":\"/media/D.mkv\"}]}'),"
       "(2, '[\"/media/A.mkv\"]'), (3, 'broken');",
       {{"/media/A.mkv", "/media/D.mkv"}},
       2},
      {"id only",
       "CREATE TABLE ui_states (id TEXT);"
       "INSERT INTO ui_states VALUES ('/media/A.mkv'), ('/media/B.mkv'), ('A.mkv');",
       {{"/media/A.mkv"}, {"/media/B.mkv"}},
       2},
      {"no known column", "CREATE TABLE ui_states (other TEXT); INSERT INTO ui_states VALUES ('/media/A.mkv');", {}, 1},
  };
  for (const Row& row : rows) {
    db_.Exec("DROP TABLE IF EXISTS ui_states");
    db_.Exec(row.table);
    {
      auto lease = db_.repo().readConn(ctx_);
      ASSERT_TRUE(lease);
      auto groups = listLegacyUIStateSourceGroups(ctx_, lease->conn());
      ASSERT_TRUE(groups) << row.name << ": " << groups.error().message();
      EXPECT_EQ(*groups, row.groups) << row.name;
    }
    auto purged = history().PurgeContentData(ctx_, kA);
    ASSERT_TRUE(purged) << row.name << ": " << purged.error().message();
    EXPECT_EQ(db_.Count("ui_states"), row.left_after_purge) << row.name;
  }
}

TEST_F(PurgeTest, AHistoryDeletionOfOnePathRemovesExactlyItsRows) {
  db_.SeedContent(kA, "a");
  db_.SeedContent(kB, "b");
  db_.SeedContent(kLookalike, "c");
  // B holds a copy of A's reusable image: the source-less tombstone over it must stay.
  db_.Exec(
      "INSERT INTO media_reusable_assets (source_path, prepared_media_fingerprint, prepared_generation, "
      "compatibility_key, capture_fingerprint, content_sha256, kind, purpose, image_path, captured_at) "
      "VALUES ('/media/B.mkv', 'fp', 1, 'key', 'cap-a', 'sha-a', 'screenshot', 'final', '/img/copy.png', 't')");
  db_.AddWorkflow("wf-a", kA);
  db_.AddWorkflow("wf-b", kB);
  db_.AddEffect("wf-a", "e-done", "succeeded");
  db_.AddFence("wf-a", "d-a", "succeeded");
  const int64_t workflow_rows_b =
      QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_sources WHERE workflow_id = 'wf-b'");

  api::HistoryCleanupSnapshot snapshot;
  auto deleted = history().WithHistoryDeletion(ctx_, [&](Context& deletion) -> Result<void> {
    snapshot = TRY(history().LoadHistoryCleanupSnapshot(deletion, kA));
    return history().PurgeContentData(deletion, kA);
  });
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(snapshot.WorkflowScopes, (std::vector<api::WorkflowScope>{{"cli", api::WorkflowID("wf-a")}}));
  EXPECT_EQ(snapshot.ArtifactPaths.size(), 4u);

  EXPECT_EQ(db_.ContentRows(kA), 0);
  EXPECT_EQ(db_.ContentRows(kB), kSeededRows + 1);
  EXPECT_EQ(db_.ContentRows(kLookalike), kSeededRows);
  // The source-less tombstone over A's image stays while B still has an asset of it.
  EXPECT_EQ(QueryTexts(db_.raw(),
                       "SELECT capture_fingerprint FROM media_reusable_tombstones WHERE source_path = '' "
                       "ORDER BY 1"),
            (std::vector<std::string>{"cap-a", "cap-b", "cap-c"}));
  // A's workflow went with everything that cascades from it; its fence stays.
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT workflow_id FROM release_workflow_states"), std::vector<std::string>{"wf-b"});
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_effects"), 0);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_sources WHERE workflow_id = 'wf-b'"),
            workflow_rows_b);
  EXPECT_EQ(QueryText(db_.raw(), "SELECT workflow_id || ':' || status FROM submission_fences"), "wf-a:succeeded");
  auto lines = log_.Texts(api::LogLevel::kDebug);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "debug: db: purge content data completed path=/media/A.mkv rows_removed=24"),
            lines.end());
}

TEST_F(PurgeTest, PurgesAreRefusedWholeWhileSomethingStillHoldsThePath) {
  db_.SeedContent(kA, "a");
  struct Row {
    std::string name;
    std::function<void()> arrange;
    const Error* want;
  };
  const std::vector<Row> rows = {
      {"running operation", [&] { db_.AddOperation("wf-a", "op-1", "running"); }, &api::ErrActiveInputBusy},
      {"unexpired work lease",
       [&] {
         db_.AddOperation("wf-a", "op-1", "completed");
         db_.AddWork("wf-a", "op-1", Time::Now().Add(std::chrono::hours(1)));
       },
       &api::ErrActiveInputBusy},
      {"open effect of an idle workflow", [&] { db_.AddEffect("wf-a", "e-1", "started"); },
       &api::ErrExternalEffectOutcomeUnknown},
      {"open fence", [&] { db_.AddFence("wf-a", "d-1", "unknown"); }, &api::ErrExternalEffectOutcomeUnknown},
      {"an unrelated workflow of uncertain ownership",
       [&] {
         db_.AddWorkflow("wf-z", "/media/Z.mkv");
         db_.Exec("UPDATE release_workflow_ownership SET ambiguous = 1 WHERE workflow_id = 'wf-z'");
       },
       &ErrWorkflowOwnershipUncertain},
      {"the active input's record",
       [&] { db_.SetActiveInput(ActiveInputFor("wf-other")); },  // input_1 is not stored: busy at once
       &api::ErrActiveInputBusy},
  };
  for (const Row& row : rows) {
    db_.Exec(
        "DELETE FROM release_workflow_states; DELETE FROM submission_fences; "
        "UPDATE active_input SET revision = 0, fence = 0, record_json = '{\"State\":\"empty\"}'");
    db_.AddWorkflow("wf-a", kA);
    row.arrange();
    auto purged = history().PurgeContentData(ctx_, kA);
    ASSERT_FALSE(purged) << row.name;
    EXPECT_TRUE(purged.error().SameAs(*row.want)) << row.name << ": " << purged.error().message();
    EXPECT_EQ(db_.ContentRows(kA), kSeededRows) << row.name;
    EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_states WHERE workflow_id = 'wf-a'"), 1);
  }
  EXPECT_TRUE(history().PurgeContentData(ctx_, "  ").error().SameAs(ErrInvalidInput));
}

TEST_F(PurgeTest, TheActiveInputHoldsItsPathUnlessEmpty) {
  db_.SeedContent(kA, "a");
  db_.SeedContent(kB, "b");
  db_.AddWorkflow("wf-a", kA);
  db_.Exec("INSERT INTO input_records VALUES ('input_1', '/media/./A.mkv', 'v1', x'00', 't')");
  db_.SetActiveInput(ActiveInputFor("wf-a"));
  EXPECT_TRUE(history().PurgeContentData(ctx_, kA).error().SameAs(api::ErrActiveInputBusy));
  db_.AddEffect("wf-a", "e-1", "started");
  EXPECT_TRUE(history().PurgeContentData(ctx_, kA).error().SameAs(api::ErrExternalEffectOutcomeUnknown));
  // Another path purges; the held workflow is not touched.
  ASSERT_TRUE(history().PurgeContentData(ctx_, kB));
  EXPECT_EQ(db_.ContentRows(kB), 0);

  api::ActiveInputRecord empty;
  empty.State = api::ActiveInputEmpty;
  empty.RequestedPath = std::string(kA);
  db_.SetActiveInput(empty);
  db_.Exec("UPDATE release_workflow_effects SET status = 'succeeded'");
  ASSERT_TRUE(history().PurgeContentData(ctx_, kA));
  EXPECT_EQ(db_.ContentRows(kA), 0);
  EXPECT_EQ(db_.Count("release_workflow_states"), 0);
}

// ---- a deletion killed halfway ----

constexpr char kEnvDB[] = "STREV_PURGE_KILL_DB";

// Child: deletes A and B in one history deletion, announces that both purges ran, and waits
// inside the deletion until it is killed.
TEST(DISABLED_PurgeKillChild, DeleteAndHang) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  auto repo = OpenContext(Context::Background(), path);
  ASSERT_TRUE(repo) << repo.error().message();
  HistoryStore history(repo->get());
  Context ctx = Context::Background();
  auto ran = history.WithHistoryDeletion(ctx, [&](Context& deletion) -> Result<void> {
    TRY(history.PurgeContentData(deletion, kA));
    TRY(history.PurgeContentData(deletion, kB));
    auto left = history.ListStoredReleasePaths(deletion);
    if (!left || !left->empty()) return Error::New("the deletion does not see its own writes");
    std::printf("\nCHILD-DELETED\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return Ok();
  });
  ASSERT_TRUE(ran) << ran.error().message();
}

TEST_F(PurgeTest, AProcessKilledInsideAHistoryDeletionLeavesTheDatabaseAsItWas) {
  db_.SeedContent(kA, "a");
  db_.SeedContent(kB, "b");
  db_.AddWorkflow("wf-a", kA);
  const int64_t states = db_.Count("release_workflow_states");
  {
    ChildProcess child("DISABLED_PurgeKillChild.DeleteAndHang", {{kEnvDB, db_.path()}});
    ASSERT_TRUE(child.WaitForLine("CHILD-DELETED", std::chrono::seconds(30)));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
  }
  // Reopened from the file: every row is still there.
  auto reopened = OpenContext(ctx_, db_.path());
  ASSERT_TRUE(reopened) << reopened.error().message();
  auto raw = testing::OpenRaw(db_.path());
  for (std::string_view path : {kA, kB}) {
    int64_t rows = 0;
    for (std::string_view table : {"file_metadata", "screenshots", "uploaded_images", "media_reusable_assets",
                                   "media_reusable_tombstones", "input_records", "upload_records"}) {
      const std::string column = table == "file_metadata"   ? "path"
                                 : table == "input_records" ? "canonical_path"
                                                            : "source_path";
      rows += QueryInt(*raw, fmt::format("SELECT COUNT(*) FROM {} WHERE {} = '{}'", table, column, path));
    }
    EXPECT_EQ(rows, 7) << path;
  }
  EXPECT_EQ(db_.ContentRows(kA), kSeededRows);
  EXPECT_EQ(db_.ContentRows(kB), kSeededRows);
  EXPECT_EQ(QueryInt(*raw, "SELECT COUNT(*) FROM release_workflow_states"), states);
  // The write lock died with the process: a new deletion goes through.
  HistoryStore again(reopened->get());
  ASSERT_TRUE(again.WithHistoryDeletion(ctx_, [&](Context& deletion) { return again.PurgeContentData(deletion, kA); }));
  EXPECT_EQ(db_.ContentRows(kA), 0);
}

}  // namespace purge_test
}  // namespace strev::db
