// Operation rows on a real database file: creation with replay and the one-active rule,
// saves under the sequence rule, the single-row loads and the two lists.
#include <gtest/gtest.h>

#include <limits>

#include "base/strings.h"
#include "workflow_records.h"

namespace strev::db {
namespace workflow_operations_test {

using testing::ActiveInputFor;
using testing::Advanced;
using testing::BaseTime;
using testing::kOwner;
using testing::OperationRecord;
using testing::QueryInt;
using testing::QueryText;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;

class OperationStoreTest : public ::testing::Test {
 protected:
  OperationStoreTest() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    db_.CreateState("wf-b");
  }
  WorkflowStore& store() { return db_.store(); }
  Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> Create(const api::ReleaseWorkflowOperationRecord& r) {
    return store().CreateReleaseWorkflowOperation(ctx_, r);
  }
  Result<api::ReleaseWorkflowOperationRecord> Load(std::string_view workflow, std::string_view operation) {
    return store().LoadReleaseWorkflowOperation(ctx_, kOwner, api::WorkflowID(workflow),
                                                api::WorkflowOperationID(operation));
  }
  std::vector<std::string> IDs(const Result<std::vector<api::ReleaseWorkflowOperationRecord>>& list) {
    EXPECT_TRUE(list) << list.error().message();
    std::vector<std::string> ids;
    if (list) {
      for (const auto& r : *list) ids.push_back(r.OperationID.str());
    }
    return ids;
  }
  int64_t Rows() { return QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_operations"); }

  TempDir dir_;
  WorkflowDB db_;
  Context ctx_ = Context::Background();
};

TEST_F(OperationStoreTest, CreateStoresTheRecordAndItsDocument) {
  const auto record = OperationRecord("wf-a", "op-1", "running", 1, "key-1");
  auto created = Create(record);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_FALSE(created->Replayed);
  EXPECT_EQ(created->Record, record);

  auto loaded = Load("wf-a", "op-1");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, record);
  // The document holds the status members at the top level and the cleanup release.
  EXPECT_EQ(QueryText(db_.raw(),
                      "SELECT json_extract(CAST(operation_json AS TEXT), '$.id') || ' ' || "
                      "json_extract(CAST(operation_json AS TEXT), '$.workflowId') || ' ' || "
                      "json_extract(CAST(operation_json AS TEXT), '$.hdr_cleanup_release.SourcePath') || "
                      "' ' || json_extract(CAST(operation_json AS TEXT), '$.hdr_cleanup_release.Generation') "
                      "FROM release_workflow_operations"),
            "op-1 wf-a /media/Film.2001.mkv 3");
  EXPECT_EQ(QueryInt(db_.raw(),
                     "SELECT json_type(CAST(operation_json AS TEXT), '$.completedAt') IS NULL "
                     "FROM release_workflow_operations"),
            1);
  EXPECT_EQ(QueryText(db_.raw(),
                      "SELECT command_name || ' ' || status || ' ' || sequence || ' ' || started_at || ' ' "
                      "|| updated_at || ' ' || COALESCE(completed_at, '<null>') "
                      "FROM release_workflow_operations"),
            "prepare running 1 2026-03-14T12:00:00.000000000Z 2026-03-14T12:00:01.000000000Z <null>");
}

TEST_F(OperationStoreTest, CreateRules) {
  const auto conflict = &api::ErrWorkflowOperationConflict;
  struct Row {
    std::string name;
    std::vector<api::ReleaseWorkflowOperationRecord> before;  // created first, each must succeed
    api::ReleaseWorkflowOperationRecord record;
    const Error* want;  // nullptr: created; &replay marker below: replayed
    bool replayed = false;
  };
  const auto running_k = OperationRecord("wf-a", "op-1", "running", 1, "k");
  const auto done_k = OperationRecord("wf-a", "op-1", "completed", 1, "k");
  const std::vector<Row> rows = {
      {"same key and fingerprint replays",
       {running_k},
       OperationRecord("wf-a", "op-2", "queued", 1, "k"),
       nullptr,
       true},
      {"a finished operation replays too", {done_k}, OperationRecord("wf-a", "op-2", "queued", 1, "k"), nullptr, true},
      {"same key, other fingerprint", {done_k}, OperationRecord("wf-a", "op-2", "queued", 1, "k", "fp-2"), conflict},
      {"second live operation without a key",
       {OperationRecord("wf-a", "op-1", "queued")},
       OperationRecord("wf-a", "op-2", "running"),
       conflict},
      {"second live operation under another key",
       {running_k},
       OperationRecord("wf-a", "op-2", "queued", 1, "k2"),
       conflict},
      {"after the first ended a new one starts",
       {OperationRecord("wf-a", "op-1", "failed")},
       OperationRecord("wf-a", "op-2", "running"),
       nullptr},
      {"a known operation id",
       {OperationRecord("wf-a", "op-1", "completed")},
       OperationRecord("wf-a", "op-1", "running"),
       conflict},
      {"the key is scoped to its workflow", {running_k}, OperationRecord("wf-b", "op-2", "running", 1, "k"), nullptr},
      {"the key is scoped to its command",
       {done_k},
       [] {
         auto r = OperationRecord("wf-a", "op-2", "queued", 1, "k", "fp-2");
         r.Status.Command = "upload";
         return r;
       }(),
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.raw().ExecScript(ctx_, "DELETE FROM release_workflow_operations"));
    for (const auto& earlier : row.before) ASSERT_TRUE(Create(earlier));
    const int64_t before = Rows();
    auto got = Create(row.record);
    if (row.want != nullptr) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().SameAs(*row.want)) << got.error().message();
      EXPECT_EQ(Rows(), before);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Replayed, row.replayed);
    if (row.replayed) {
      EXPECT_EQ(got->Record, row.before.front());  // the stored operation, not the new one
      EXPECT_EQ(Rows(), before);
    } else {
      EXPECT_EQ(Rows(), before + 1);
    }
  }
}

TEST_F(OperationStoreTest, InvalidRecordsAreRefusedBeforeAnyWrite) {
  struct Row {
    std::string name;
    std::function<void(api::ReleaseWorkflowOperationRecord&)> change;
    std::string want;
  };
  const uint64_t top = uint64_t{1} << 63;
  const std::vector<Row> rows = {
      {"blank owner", [](auto& r) { r.OwnerID = " "; },
       "db: release workflow operation owner, identity, and process epoch are required"},
      {"blank epoch", [](auto& r) { r.ProcessEpoch = ""; },
       "db: release workflow operation owner, identity, and process epoch are required"},
      {"revision 0",
       [](auto& r) {
         r.ExpectedRevision = 0;
         r.Status.Revision = 0;
       },
       "db: release workflow operation revision is invalid"},
      {"revision 2^63",
       [top](auto& r) {
         r.ExpectedRevision = top;
         r.Status.Revision = top;
       },
       "db: release workflow operation revision is invalid"},
      {"revision differs from the status", [](auto& r) { r.ExpectedRevision = 2; },
       "db: release workflow operation revision is invalid"},
      {"no fingerprint", [](auto& r) { r.CommandFingerprint = api::WorkflowFingerprint(""); },
       "db: release workflow operation binding is invalid"},
      {"status of another operation", [](auto& r) { r.Status.ID = api::WorkflowOperationID("op-9"); },
       "db: release workflow operation binding is invalid"},
      {"status of another workflow", [](auto& r) { r.Status.WorkflowID = api::WorkflowID("wf-a "); },
       "db: release workflow operation binding is invalid"},
      {"invalid status", [](auto& r) { r.Status.Progress = 101; },
       "db: release workflow operation status: workflow operation progress must be between 0 and 100"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto record = OperationRecord("wf-a", "op-1");
    row.change(record);
    auto created = Create(record);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), row.want);
    auto saved = store().SaveReleaseWorkflowOperation(ctx_, 0, record);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), row.want);
  }
  EXPECT_EQ(Rows(), 0);
}

TEST_F(OperationStoreTest, CreateWithoutAWorkflowStateFailsOnTheForeignKey) {
  auto created = Create(OperationRecord("wf-missing", "op-1"));
  ASSERT_FALSE(created);
  EXPECT_TRUE(HasPrefix(created.error().message(), "db create release workflow operation: "))
      << created.error().message();
}

TEST_F(OperationStoreTest, SaveAdvancesTheSequenceByOne) {
  const auto record = OperationRecord("wf-a", "op-1", "queued", 1, "k");
  ASSERT_TRUE(Create(record));
  const auto running = Advanced(record, "running", "process_ffffffffffffffffffffffffffffffff");
  ASSERT_TRUE(store().SaveReleaseWorkflowOperation(ctx_, 1, running));
  auto loaded = Load("wf-a", "op-1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, running);

  // A stale writer that read sequence 1 again.
  auto stale = store().SaveReleaseWorkflowOperation(ctx_, 1, running);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().SameAs(api::ErrWorkflowOperationSequenceConflict));
  // Skipping a number is refused before the database is read.
  auto skipped = running;
  skipped.Status.Sequence = 4;
  auto skip = store().SaveReleaseWorkflowOperation(ctx_, 2, skipped);
  ASSERT_FALSE(skip);
  EXPECT_EQ(skip.error().message(), "db: release workflow operation sequence must advance by one");
  // A missing row.
  auto missing = store().SaveReleaseWorkflowOperation(ctx_, 0, OperationRecord("wf-b", "op-9"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().SameAs(api::ErrWorkflowOperationNotFound));

  // Completion: the columns follow the status, the creation columns stay.
  auto done = Advanced(running, "completed");
  ASSERT_TRUE(store().SaveReleaseWorkflowOperation(ctx_, 2, done));
  EXPECT_EQ(QueryText(db_.raw(),
                      "SELECT status || ' ' || sequence || ' ' || completed_at || ' ' || process_epoch || "
                      "' ' || expected_revision || ' ' || idempotency_key || ' ' || started_at "
                      "FROM release_workflow_operations"),
            "completed 3 2026-03-14T12:00:03.000000000Z process_0123456789abcdef0123456789abcdef 1 k "
            "2026-03-14T12:00:00.000000000Z");
}

TEST_F(OperationStoreTest, ASaveNeverLeavesTwoLiveOperations) {
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-1", "completed")));
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-2", "running")));
  auto revived = Advanced(OperationRecord("wf-a", "op-1", "completed"), "running");
  auto saved = store().SaveReleaseWorkflowOperation(ctx_, 1, revived);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(HasPrefix(saved.error().message(), "db save release workflow operation: ")) << saved.error().message();
}

TEST_F(OperationStoreTest, Loads) {
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-1", "completed", 2, "key")));
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-3", "completed", 2)));
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-2", "running", 2)));

  // Blank identities are not found without a query; the owner is trimmed.
  for (auto [owner, operation] : std::vector<std::pair<std::string, std::string>>{{"", "op-1"}, {"cli", " "}}) {
    auto got =
        store().LoadReleaseWorkflowOperation(ctx_, owner, api::WorkflowID("wf-a"), api::WorkflowOperationID(operation));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().SameAs(api::ErrWorkflowOperationNotFound));
  }
  auto trimmed =
      store().LoadReleaseWorkflowOperation(ctx_, " cli ", api::WorkflowID("wf-a"), api::WorkflowOperationID("op-1"));
  ASSERT_TRUE(trimmed);

  auto by_key =
      store().LoadReleaseWorkflowOperationByIdempotency(ctx_, " cli", api::WorkflowID("wf-a"), " prepare ", " key ");
  ASSERT_TRUE(by_key) << by_key.error().message();
  EXPECT_EQ(by_key->OperationID.str(), "op-1");
  // Operations created without a key are never found as created under one.
  auto no_key = store().LoadReleaseWorkflowOperationByIdempotency(ctx_, "cli", api::WorkflowID("wf-a"), "prepare", "");
  ASSERT_FALSE(no_key);
  EXPECT_TRUE(no_key.error().SameAs(api::ErrWorkflowOperationNotFound));

  // Equal update times: the greater operation id is the latest.
  auto latest = store().LoadLatestReleaseWorkflowOperation(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->OperationID.str(), "op-3");
  ASSERT_TRUE(store().SaveReleaseWorkflowOperation(
      ctx_, 2, Advanced(OperationRecord("wf-a", "op-2", "running", 2), "completed")));
  latest = store().LoadLatestReleaseWorkflowOperation(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->OperationID.str(), "op-2");
  auto none = store().LoadLatestReleaseWorkflowOperation(ctx_, "cli", api::WorkflowID("wf-b"));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().SameAs(api::ErrWorkflowOperationNotFound));
}

TEST_F(OperationStoreTest, Lists) {
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-a", "running", 5)));
  ASSERT_TRUE(Create(OperationRecord("wf-b", "op-done", "interrupted", 1)));
  ASSERT_TRUE(Create(OperationRecord("wf-b", "op-b", "queued", 3)));
  EXPECT_EQ(IDs(store().ListActiveReleaseWorkflowOperations(ctx_)), (std::vector<std::string>{"op-b", "op-a"}));

  // Interrupted operations with unfinished work only: op-i1 has open work, op-i2 finished
  // work, op-done none at all.
  db_.CreateState("wf-c");
  for (std::string_view id : {"op-i2", "op-i1"}) ASSERT_TRUE(Create(OperationRecord("wf-c", id, "interrupted", 2)));
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, R"(
    INSERT INTO release_workflow_work VALUES ('cli', 'wf-c', 'op-i1', 'lease', 't', x'7b7d', 't', NULL);
    INSERT INTO release_workflow_work VALUES ('cli', 'wf-c', 'op-i2', 'lease', 't', x'7b7d', 't', 't');
  )"));
  EXPECT_EQ(
      IDs(store().ListInterruptedReleaseWorkflowOperationsWithIncompleteWork(ctx_, " cli ", api::WorkflowID("wf-c"))),
      std::vector<std::string>{"op-i1"});
  EXPECT_TRUE(
      IDs(store().ListInterruptedReleaseWorkflowOperationsWithIncompleteWork(ctx_, "cli", api::WorkflowID("wf-b")))
          .empty());

  // A document that does not decode fails every read that meets it.
  ASSERT_TRUE(db_.raw().ExecScript(ctx_,
                                   "UPDATE release_workflow_operations SET operation_json = x'7b' "
                                   "WHERE operation_id IN ('op-a', 'op-i1')"));
  const std::string payload_error = "db load release workflow operation payload: ";
  auto load = Load("wf-a", "op-a");
  ASSERT_FALSE(load);
  EXPECT_TRUE(HasPrefix(load.error().message(), payload_error)) << load.error().message();
  auto active = store().ListActiveReleaseWorkflowOperations(ctx_);
  ASSERT_FALSE(active);
  EXPECT_TRUE(HasPrefix(active.error().message(), payload_error)) << active.error().message();
  auto interrupted =
      store().ListInterruptedReleaseWorkflowOperationsWithIncompleteWork(ctx_, "cli", api::WorkflowID("wf-c"));
  ASSERT_FALSE(interrupted);
  EXPECT_TRUE(HasPrefix(interrupted.error().message(), payload_error)) << interrupted.error().message();
}

TEST_F(OperationStoreTest, WritesPassTheActiveInputGuard) {
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-1", "queued")));
  auto input = ActiveInputFor("wf-a", 2);
  input.State = api::ActiveInputSwitchPending;
  input.ReservationID = "reservation_1";
  input.RequestedPath = "/media/Other.mkv";
  input.IdempotencyKey = "k";
  db_.SetActiveInput(input);
  Context held = WithAuthority(ctx_, 2);
  // Creation needs the input "active" for the workflow; a save is admitted while it switches.
  auto created = store().CreateReleaseWorkflowOperation(held, OperationRecord("wf-a", "op-2", "completed"));
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().SameAs(api::ErrActiveInputChanged));
  const auto running = Advanced(OperationRecord("wf-a", "op-1", "queued"), "running");
  EXPECT_TRUE(store().SaveReleaseWorkflowOperation(held, 1, running));
  // A replaced coordinator writes nothing.
  Context replaced = WithAuthority(ctx_, 1);
  auto stale = store().SaveReleaseWorkflowOperation(replaced, 2, Advanced(running, "completed"));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().SameAs(api::ErrActiveInputLeaseLost));
  // Another workflow than the bound one.
  auto other = store().SaveReleaseWorkflowOperation(held, 0, OperationRecord("wf-b", "op-1"));
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().SameAs(api::ErrActiveInputChanged));
}

TEST_F(OperationStoreTest, TerminalPurgeKeepsUnfinishedWorkAndOpenEffects) {
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-old", "completed")));
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-work", "failed")));
  ASSERT_TRUE(Create(OperationRecord("wf-a", "op-live", "running")));
  ASSERT_TRUE(Create(OperationRecord("wf-b", "op-effect", "interrupted")));
  ASSERT_TRUE(Create(OperationRecord("wf-b", "op-new", "completed", 30)));
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, R"(
    INSERT INTO release_workflow_work VALUES ('cli', 'wf-a', 'op-work', 'lease', 't', x'7b7d', 't', NULL);
    INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, scope_id,
      semantic_fingerprint, status, started_at, updated_at) VALUES
      ('cli', 'wf-b', 'op-effect', 'effect_1', 'image_hosting', 'imgbox', 'fp', 'unknown', 't', 't');
  )"));
  auto removed = store().DeleteTerminalReleaseWorkflowOperationsBefore(ctx_, BaseTime(10));
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(testing::QueryTexts(db_.raw(), "SELECT operation_id FROM release_workflow_operations ORDER BY 1"),
            (std::vector<std::string>{"op-effect", "op-live", "op-new", "op-work"}));
}

TEST(WorkflowStoreWithoutRepositoryTest, EveryNewPortFailsAlike) {
  WorkflowStore store(nullptr);
  Context ctx = Context::Background();
  const api::WorkflowID wf("wf-a");
  const api::WorkflowOperationID op("op-1");
  auto message = [](const auto& got) { return got ? std::string("ok") : got.error().message(); };
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"create operation", message(store.CreateReleaseWorkflowOperation(ctx, OperationRecord("wf-a", "op-1")))},
      {"load operation", message(store.LoadReleaseWorkflowOperation(ctx, "cli", wf, op))},
      {"list active", message(store.ListActiveReleaseWorkflowOperations(ctx))},
      {"load work", message(store.LoadReleaseWorkflowWork(ctx, "cli", wf, op))},
      {"load events", message(store.LoadReleaseWorkflowEvents(ctx, "cli", wf, 0, 10))},
      {"compare and swap", message(store.CompareAndSwapActiveInput(ctx, {}, {}, BaseTime()))},
      {"relinquish", message(store.RelinquishActiveInput(ctx, "process_x", 1, BaseTime()))},
      {"load input record", message(store.LoadInputRecord(ctx, "/media/Film.mkv"))},
  };
  for (const auto& [name, got] : calls) EXPECT_EQ(got, "db: repository not initialized") << name;
}

}  // namespace workflow_operations_test
}  // namespace strev::db
