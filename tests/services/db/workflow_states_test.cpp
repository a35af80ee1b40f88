// Workflow state rows against a real database file: create with creation-key idempotency,
// save under revision compare-and-swap, checkpoint, reads, deletes and their guards.
#include <gtest/gtest.h>

#include <limits>

#include "api/workflow_repository.h"
#include "services/db/workflow_storage.h"
#include "services/db/workflow_store.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace workflow_states_test {

using testing::ActiveInputFor;
using testing::BaseTime;
using testing::QueryInt;
using testing::QueryText;
using testing::StatePayload;
using testing::StateRecord;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;

class WorkflowStatesTest : public ::testing::Test {
 protected:
  WorkflowStatesTest() : db_(dir_.File("db.sqlite")) {}
  WorkflowStore& store() { return db_.store(); }

  TempDir dir_;
  WorkflowDB db_;
  Context ctx_ = Context::Background();
};

TEST_F(WorkflowStatesTest, CreateStoresTheRowAndLoadsItBack) {
  auto record = StateRecord("wf-a", 1);
  record.CreationKey = "create-1";
  record.CreationFingerprint = api::WorkflowFingerprint("fp-create");
  auto created = store().CreateReleaseWorkflowState(ctx_, record);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_FALSE(created->Replayed);
  EXPECT_EQ(created->Record, record);

  auto loaded = store().LoadReleaseWorkflowState(ctx_, "  cli ", api::WorkflowID("wf-a"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Payload, record.Payload);
  EXPECT_EQ(loaded->CreationKey, "create-1");
  EXPECT_TRUE(loaded->CreatedAt.Equal(record.CreatedAt));
  EXPECT_TRUE(loaded->UpdatedAt.Equal(record.UpdatedAt));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT updated_at FROM release_workflow_states"), "2026-03-14T12:00:01.000000000Z");
  // The ownership index follows the row in the same transaction.
  EXPECT_EQ(QueryText(db_.raw(), "SELECT source_path FROM release_workflow_sources"), "/media/Film.2001.mkv");
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT revision FROM release_workflow_ownership"), 1);
}

TEST_F(WorkflowStatesTest, CreationKeyReplaysOrConflicts) {
  auto first = StateRecord("wf-a", 1);
  first.CreationKey = "key";
  first.CreationFingerprint = api::WorkflowFingerprint("fp-1");
  ASSERT_TRUE(store().CreateReleaseWorkflowState(ctx_, first));

  // The same key and fingerprint hand back the stored row, even under another workflow id.
  auto again = first;
  again.WorkflowID = api::WorkflowID("wf-other");
  again.Payload = StatePayload("wf-other");
  auto replayed = store().CreateReleaseWorkflowState(ctx_, again);
  ASSERT_TRUE(replayed) << replayed.error().message();
  EXPECT_TRUE(replayed->Replayed);
  EXPECT_EQ(replayed->Record.WorkflowID, api::WorkflowID("wf-a"));
  EXPECT_EQ(replayed->Record.Payload, first.Payload);

  auto other = first;
  other.CreationFingerprint = api::WorkflowFingerprint("fp-2");
  other.WorkflowID = api::WorkflowID("wf-b");
  auto conflict = store().CreateReleaseWorkflowState(ctx_, other);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().SameAs(api::ErrWorkflowIdempotencyConflict));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_states"), 1);

  // Without a key an existing id is a revision conflict.
  auto duplicate = StateRecord("wf-a", 1);
  auto refused = store().CreateReleaseWorkflowState(ctx_, duplicate);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrWorkflowRevisionConflict));
}

TEST_F(WorkflowStatesTest, SaveAdvancesUnderCompareAndSwap) {
  db_.CreateState("wf-a");
  auto next = StateRecord("wf-a", 2, StatePayload("wf-a", "/media/Other.mkv"));
  next.Status = api::WorkflowStatus("active");
  ASSERT_TRUE(store().SaveReleaseWorkflowState(ctx_, 1, next));
  auto loaded = store().LoadReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Revision, 2u);
  EXPECT_EQ(loaded->Status, api::WorkflowStatus("active"));
  EXPECT_EQ(loaded->Payload, next.Payload);
  // The dropped path left the index; the new one is there.
  EXPECT_EQ(testing::QueryTexts(db_.raw(), "SELECT source_path FROM release_workflow_sources"),
            std::vector<std::string>{"/media/Other.mkv"});

  // A second saver that read revision 1 loses and writes nothing.
  auto stale = StateRecord("wf-a", 2, StatePayload("wf-a", "/media/Stale.mkv"));
  auto lost = store().SaveReleaseWorkflowState(ctx_, 1, stale);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().SameAs(api::ErrWorkflowRevisionConflict));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT revision FROM release_workflow_states"), 2);

  auto missing = store().SaveReleaseWorkflowState(ctx_, 1, StateRecord("wf-none", 2));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().SameAs(api::ErrWorkflowStateNotFound));

  auto skipped = store().SaveReleaseWorkflowState(ctx_, 2, StateRecord("wf-a", 2));
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message(), "db: release workflow revision must advance by one");
}

TEST_F(WorkflowStatesTest, ValidationRefusesBrokenRecords) {
  struct Row {
    std::string name;
    std::function<void(api::ReleaseWorkflowStateRecord&)> change;
    std::string want;  // empty: valid
  };
  const std::vector<Row> rows = {
      {"blank owner", [](auto& r) { r.OwnerID = "  "; }, "db: release workflow owner and id are required"},
      {"zero revision", [](auto& r) { r.Revision = 0; }, "db: release workflow revision is invalid"},
      {"revision 2^63", [](auto& r) { r.Revision = uint64_t{1} << 63; }, "db: release workflow revision is invalid"},
      {"no payload", [](auto& r) { r.Payload.clear(); },
       "db: release workflow status, payload, and timestamps are required"},
      {"updated before created", [](auto& r) { r.UpdatedAt = r.CreatedAt.Add(-std::chrono::seconds(1)); },
       "db: release workflow status, payload, and timestamps are required"},
      {"updated equals created", [](auto& r) { r.UpdatedAt = r.CreatedAt; }, ""},
      {"key without fingerprint", [](auto& r) { r.CreationKey = "k"; },
       "db: release workflow creation fingerprint is required with creation key"},
      {"fingerprint without key", [](auto& r) { r.CreationFingerprint = api::WorkflowFingerprint("fp"); }, ""},
      {"invalid reusable description", [](auto& r) { r.DescriptionReuse = api::ReusableDescriptionRecord{}; },
       "db: release workflow reusable description is invalid"},
  };
  for (const Row& row : rows) {
    auto record = StateRecord("wf-a", 1);
    row.change(record);
    auto valid = validateWorkflowStateRecord(record);
    if (row.want.empty()) {
      EXPECT_TRUE(valid) << row.name << ": " << valid.error().message();
    } else {
      ASSERT_FALSE(valid) << row.name;
      EXPECT_EQ(valid.error().message(), row.want) << row.name;
    }
  }
}

TEST_F(WorkflowStatesTest, LoadOfBlankWorkflowIsNotFound) {
  auto loaded = store().LoadReleaseWorkflowState(ctx_, "cli", api::WorkflowID("   "));
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().SameAs(api::ErrWorkflowStateNotFound));
}

TEST_F(WorkflowStatesTest, WritesNeedTheActiveInputLease) {
  db_.CreateState("wf-a");
  db_.CreateState("wf-b");
  db_.SetActiveInput(ActiveInputFor("wf-a"));
  // No authority, a stale fence, and another coordinator are all refused.
  for (const Context& ctx : {Context::Background(), WithAuthority(ctx_, 0), WithAuthority(ctx_, 1, "process_other")}) {
    Context c = ctx;
    auto saved = store().SaveReleaseWorkflowState(c, 1, StateRecord("wf-a", 2));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().SameAs(api::ErrActiveInputLeaseLost)) << saved.error().message();
  }
  Context held = WithAuthority(ctx_);
  ASSERT_TRUE(store().SaveReleaseWorkflowState(held, 1, StateRecord("wf-a", 2)));

  // A workflow the input is not bound to is "changed".
  auto other = store().SaveReleaseWorkflowState(held, 1, StateRecord("wf-b", 2));
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().SameAs(api::ErrActiveInputChanged));
}

TEST_F(WorkflowStatesTest, CreateUnderALeaseNeedsAnOpeningInput) {
  auto input = ActiveInputFor("");
  db_.SetActiveInput(input);
  Context held = WithAuthority(ctx_);
  auto refused = store().CreateReleaseWorkflowState(held, StateRecord("wf-a", 1));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrActiveInputLeaseLost));

  input.State = api::ActiveInputOpening;
  input.ReservationID = "reservation_1";
  db_.SetActiveInput(input);
  EXPECT_TRUE(store().CreateReleaseWorkflowState(held, StateRecord("wf-a", 1)));
  Context stranger = WithAuthority(ctx_, 2);
  auto lost = store().CreateReleaseWorkflowState(stranger, StateRecord("wf-b", 1));
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().SameAs(api::ErrActiveInputLeaseLost));
}

TEST_F(WorkflowStatesTest, DeleteRefusesHeldFencedOrOpenWorkflows) {
  db_.CreateState("wf-a");
  db_.SetActiveInput(ActiveInputFor("wf-a"));
  auto busy = store().DeleteReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().SameAs(api::ErrActiveInputBusy));

  api::ActiveInputRecord empty;
  empty.State = api::ActiveInputEmpty;
  db_.SetActiveInput(empty);
  // A fence stays with the workflow's history: the delete is refused and deletes nothing.
  ASSERT_TRUE(db_.raw().Exec(ctx_,
                             "INSERT INTO submission_fences VALUES ('v', 'd', 'single_file', x'7b7d', 'SITE', 'cli', "
                             "'wf-a', 'op', 'ef', 'succeeded', 't', 't', 't')"));
  auto fenced = store().DeleteReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_FALSE(fenced);
  EXPECT_TRUE(fenced.error().SameAs(api::ErrExternalEffectConflict));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_states"), 1);

  db_.CreateState("wf-b");
  ASSERT_TRUE(db_.raw().Exec(ctx_,
                             "INSERT INTO release_workflow_effects VALUES ('cli', 'wf-b', 'op', 'ef', 'image_hosting', "
                             "'host', 'fp', 'unknown', 't', 't', 't', 0)"));
  auto open = store().DeleteReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-b"));
  ASSERT_FALSE(open);
  EXPECT_TRUE(open.error().Is(api::ErrExternalEffectOutcomeUnknown)) << open.error().message();

  db_.CreateState("wf-c");
  ASSERT_TRUE(store().DeleteReleaseWorkflowState(ctx_, " cli ", api::WorkflowID("wf-c")));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_ownership WHERE workflow_id = 'wf-c'"), 0);
  auto gone = store().DeleteReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-c"));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().SameAs(api::ErrWorkflowStateNotFound));
}

TEST_F(WorkflowStatesTest, TerminalPurgeComparesTimesAsInstantsAndKeepsOpenWork) {
  for (std::string_view wf : {"wf-old", "wf-new", "wf-open", "wf-draft"}) db_.CreateState(wf);
  // Older builds wrote times without a fixed fraction: "…00Z" is later than "…00.5Z" as text
  // but earlier as an instant.
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, R"(
    UPDATE release_workflow_states SET status = 'completed', updated_at = '2026-01-01T00:00:00Z' WHERE workflow_id = 'wf-old';
    UPDATE release_workflow_states SET status = 'completed', updated_at = '2026-01-01T00:00:00.9Z' WHERE workflow_id = 'wf-new';
    UPDATE release_workflow_states SET status = 'failed', updated_at = '2025-01-01T00:00:00Z' WHERE workflow_id = 'wf-open';
    UPDATE release_workflow_states SET status = 'draft', updated_at = '2025-01-01T00:00:00Z' WHERE workflow_id = 'wf-draft';
    INSERT INTO release_workflow_effects VALUES ('cli', 'wf-open', 'op', 'ef', 'tracker_submission', 'PTP', 'fp',
      'started', 't', 't', NULL, 0);
  )"));
  auto removed = store().DeleteTerminalReleaseWorkflowStatesBefore(
      ctx_, Time::FromCivil(2026, 1, 1, 0, 0, 0, 500'000'000));
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(testing::QueryTexts(db_.raw(), "SELECT workflow_id FROM release_workflow_states ORDER BY workflow_id"),
            (std::vector<std::string>{"wf-draft", "wf-new", "wf-open"}));
}

TEST_F(WorkflowStatesTest, CheckpointReplacesThePayloadAtItsRevision) {
  db_.CreateState("wf-a");
  auto checkpoint = StateRecord("wf-a", 1, StatePayload("wf-a", "/media/Checkpointed.mkv"));
  ASSERT_TRUE(store().CheckpointReleaseWorkflowResources(ctx_, checkpoint));
  auto loaded = store().LoadReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Payload, checkpoint.Payload);
  EXPECT_EQ(loaded->Revision, 1u);
  auto moved = store().CheckpointReleaseWorkflowResources(ctx_, StateRecord("wf-a", 5));
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().SameAs(api::ErrWorkflowRevisionConflict));
}

TEST_F(WorkflowStatesTest, SaveRetainsTheHDRAnalysisAssociation) {
  db_.CreateState("wf-a");
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, R"(
    INSERT INTO input_records VALUES ('in1', '/media/Film.2001.mkv', 'v1', x'00', 't');
    INSERT INTO input_workflow_associations (canonical_path, owner_id, source_version, workflow_id, updated_at)
      VALUES ('/media/Film.2001.mkv', 'cli', 'v1', 'wf-a', 't');
  )"));
  auto next = StateRecord(
      "wf-a", 2, R"({"SourcePath":"/media/Film.2001.mkv","Workflow":{"id":"wf-a","hdrAnalysis":{"id":"hdr_1"}}})");
  ASSERT_TRUE(store().SaveReleaseWorkflowState(ctx_, 1, next));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT hdr_analysis_id FROM input_workflow_associations"), "hdr_1");
  // A payload that is not JSON clears it rather than failing the save.
  ASSERT_TRUE(store().SaveReleaseWorkflowState(ctx_, 2, StateRecord("wf-a", 3, "not json")));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT hdr_analysis_id FROM input_workflow_associations"), "<null>");
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT ambiguous FROM release_workflow_ownership"), 1);
}

TEST_F(WorkflowStatesTest, ClosedRepositoryIsRefused) {
  WorkflowStore detached(nullptr);
  auto loaded = detached.LoadReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "db: repository not initialized");
}

}  // namespace workflow_states_test
}  // namespace strev::db
