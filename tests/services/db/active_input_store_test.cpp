// Finalising an open, the idle close, lease renewal and release, and the input records, on a
// real database file.
#include <gtest/gtest.h>

#include <limits>

#include "api/corrections.h"
#include "workflow_records.h"

namespace strev::db {
namespace active_input_store_test {

using testing::BaseTime;
using testing::kCoordinator;
using testing::kOwner;
using testing::QueryInt;
using testing::QueryText;
using testing::StateRecord;
using testing::TempDir;
using testing::WorkflowDB;

constexpr std::string_view kPath = "/media/Film.2001.mkv";
constexpr std::string_view kOtherCoordinator = "process_fedcba9876543210fedcba9876543210";
const Time kNow = BaseTime(0);

api::ActiveInputRecord Held(const api::ActiveInputState& state, uint64_t revision = 7) {
  api::ActiveInputRecord r;
  r.State = state;
  r.Revision = revision;
  r.Fence = 2;
  r.OwnerID = std::string(kOwner);
  r.CoordinatorID = std::string(kCoordinator);
  r.LeaseExpiresAt = BaseTime(60);
  if (state == api::ActiveInputOpening) {
    r.ReservationID = "reservation_1";
    r.RequestedPath = std::string(kPath);
    r.IdempotencyKey = "open-1";
  } else if (state != api::ActiveInputEmpty) {
    r.InputID = "input_1";
    r.SourceVersion = "v1";
    r.WorkflowID = api::WorkflowID("wf-a");
  }
  return r;
}

// The record an open finalises into.
api::ActiveInputRecord Opened(const api::ActiveInputRecord& opening) {
  api::ActiveInputRecord n = opening;
  n.State = api::ActiveInputActive;
  n.Revision += 1;
  n.InputID = "input_1";
  n.SourceVersion = "v1";
  n.WorkflowID = api::WorkflowID("wf-a");
  n.ReservationID.clear();
  n.RequestedPath.clear();
  return n;
}

api::InputRecord Input(std::string_view id = "input_1", std::string_view version = "v1") {
  return {std::string(id), std::string(kPath), std::string(version), R"({"files":1})", BaseTime(0)};
}

api::ActiveInputRetention Retention(uint64_t generation = 3, uint64_t corrections = 0) {
  return {{std::string(kPath), generation}, corrections};
}

class ActiveInputStoreTest : public ::testing::Test {
 protected:
  ActiveInputStoreTest() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    db_.CreateState("wf-b");
    EXPECT_TRUE(db_.raw().ExecScript(ctx_, fmt::format("INSERT INTO prepared_release_current VALUES ('{}', 3, 'sf', "
                                                       "'fi', 'pf', 'v1', '{{}}', '{{}}', '{{}}', '{{}}', '{{}}', "
                                                       "'{{}}', 't')",
                                                       kPath)));
  }
  WorkflowStore& store() { return db_.store(); }
  api::ActiveInputRecord Stored() {
    auto stored = store().LoadActiveInput(ctx_);
    EXPECT_TRUE(stored) << stored.error().message();
    return stored ? *stored : api::ActiveInputRecord{};
  }
  std::string Association() {
    return QueryText(db_.raw(),
                     "SELECT canonical_path || ' ' || owner_id || ' ' || source_version || ' ' || "
                     "workflow_id || ' [' || audio_analysis_id || '] ' || COALESCE(hdr_analysis_id, '<null>') "
                     "|| ' ' || updated_at FROM input_workflow_associations");
  }

  TempDir dir_;
  WorkflowDB db_;
  Context ctx_ = Context::Background();
};

TEST_F(ActiveInputStoreTest, FinalizeBindsInputAssociationAndWorkflowState) {
  const auto opening = Held(api::ActiveInputOpening);
  db_.SetActiveInput(opening);
  const auto next = Opened(opening);
  auto finalized = store().FinalizeActiveInput(ctx_, opening, next, Input(), StateRecord("wf-a", 2), kNow, Retention());
  ASSERT_TRUE(finalized) << finalized.error().message();
  EXPECT_EQ(Stored(), next);
  auto input = store().LoadInputRecordByID(ctx_, "input_1");
  ASSERT_TRUE(input) << input.error().message();
  EXPECT_EQ(*input, Input());
  EXPECT_EQ(Association(), fmt::format("{} cli v1 wf-a [] <null> 2026-03-14T12:00:00.000000000Z", kPath));
  auto state = store().LoadReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-a"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Revision, 2u);

  // Finalising the same path for the same owner again replaces the association and clears
  // its analyses; the input record keeps its id and takes the new version.
  ASSERT_TRUE(db_.raw().ExecScript(ctx_,
                                   "UPDATE input_workflow_associations SET audio_analysis_id = 'audio_1', "
                                   "hdr_analysis_id = 'hdr_1'"));
  auto reopening = Held(api::ActiveInputOpening, 20);
  db_.SetActiveInput(reopening);
  auto again = Opened(reopening);
  again.SourceVersion = "v2";
  again.WorkflowID = api::WorkflowID("wf-b");
  auto refinalized = store().FinalizeActiveInput(ctx_, reopening, again, Input("input_1", "v2"), std::nullopt,
                                                 BaseTime(5), std::nullopt);
  ASSERT_TRUE(refinalized) << refinalized.error().message();
  EXPECT_EQ(Association(), fmt::format("{} cli v2 wf-b [] <null> 2026-03-14T12:00:05.000000000Z", kPath));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT id || ' ' || source_version FROM input_records"), "input_1 v2");
}

TEST_F(ActiveInputStoreTest, FinalizeRefusals) {
  ASSERT_TRUE(db_.repo().CompareAndSwapReleaseCorrections(ctx_, "/media/Other.mkv", 0, [] {
    api::StoredReleaseCorrectionsV1 c;
    c.Version = 1;
    c.ReleaseName.Category = "movie";
    return c;
  }()));
  const auto opening = Held(api::ActiveInputOpening);
  struct Row {
    std::string name;
    std::function<void(api::ActiveInputRecord& next, api::InputRecord& input,
                       std::optional<api::ReleaseWorkflowStateRecord>& state,
                       std::optional<api::ActiveInputRetention>& retention)>
        change;
    const Error* want;
    std::string sql = "";  // run first
  };
  const Error* changed = &api::ErrActiveInputChanged;
  const std::vector<Row> rows = {
      {"next is not active", [](auto& n, auto&, auto&, auto&) { n.State = api::ActiveInputOpening; }, changed},
      {"input record of another id", [](auto&, auto& i, auto&, auto&) { i.ID = "input_2"; }, changed},
      {"input record of another version", [](auto&, auto& i, auto&, auto&) { i.SourceVersion = "v9"; }, changed},
      {"input record without a manifest", [](auto&, auto& i, auto&, auto&) { i.Manifest.clear(); }, changed},
      {"input record without a time", [](auto&, auto& i, auto&, auto&) { i.UpdatedAt = Time(); }, changed},
      {"retention of another path", [](auto&, auto&, auto&, auto& r) { r->Release.SourcePath = "/media/Other.mkv"; },
       changed},
      {"retention of generation 0", [](auto&, auto&, auto&, auto& r) { r->Release.Generation = 0; }, changed},
      {"retention of a superseded generation", [](auto&, auto&, auto&, auto& r) { r->Release.Generation = 2; },
       changed},
      {"retention without a prepared release", [](auto&, auto&, auto&, auto&) {}, changed,
       "DELETE FROM prepared_release_current"},
      {"corrections moved", [](auto&, auto&, auto&, auto&) {}, nullptr,
       "UPDATE release_overrides SET source_path = '/media/Film.2001.mkv'"},
      {"path known under another id", [](auto&, auto&, auto&, auto&) {}, changed,
       "INSERT INTO input_records VALUES ('input_9', '/media/Film.2001.mkv', 'v0', x'7b7d', 't')"},
      {"state of another workflow", [](auto&, auto&, auto& s, auto&) { s->WorkflowID = api::WorkflowID("wf-b"); },
       changed},
      {"state at revision 0", [](auto&, auto&, auto& s, auto&) { s->Revision = 0; }, changed},
      {"state moved meanwhile", [](auto&, auto&, auto& s, auto&) { *s = StateRecord("wf-a", 3); },
       &api::ErrWorkflowRevisionConflict},
      {"stale expectation", [](auto& n, auto&, auto&, auto&) { n.Revision += 1; }, changed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.sql.empty()) {
      ASSERT_TRUE(db_.raw().ExecScript(ctx_, row.sql));
    }
    db_.SetActiveInput(opening);
    auto next = Opened(opening);
    auto input = Input();
    std::optional<api::ReleaseWorkflowStateRecord> state = StateRecord("wf-a", 2);
    std::optional<api::ActiveInputRetention> retention = Retention();
    row.change(next, input, state, retention);
    const int64_t inputs_before = QueryInt(db_.raw(), "SELECT COUNT(*) FROM input_records");
    auto got = store().FinalizeActiveInput(ctx_, opening, next, input, state, kNow, retention);
    ASSERT_FALSE(got);
    if (row.want == nullptr) {
      const auto* conflict = got.error().As<api::CorrectionRevisionConflictError>();
      ASSERT_NE(conflict, nullptr) << got.error().message();
      EXPECT_EQ(conflict->Expected, 0u);
      EXPECT_EQ(conflict->Actual, 1u);
    } else {
      EXPECT_TRUE(got.error().Is(*row.want)) << got.error().message();
    }
    EXPECT_EQ(Stored(), opening);
    EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM input_records"), inputs_before);
    EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM input_workflow_associations"), 0);
    EXPECT_EQ(QueryInt(db_.raw(), "SELECT revision FROM release_workflow_states WHERE workflow_id = 'wf-a'"), 1);
    // Undo the row's own change of the other tables.
    ASSERT_TRUE(db_.raw().ExecScript(
        ctx_,
        fmt::format(
            "DELETE FROM input_records; UPDATE release_overrides SET source_path = '/media/Other.mkv'; "
            "INSERT OR IGNORE INTO prepared_release_current VALUES ('{}', 3, 'sf', 'fi', 'pf', 'v1', '{{}}', '{{}}', "
            "'{{}}', '{{}}', '{{}}', '{{}}', 't')",
            kPath)));
  }
}

TEST_F(ActiveInputStoreTest, CloseIdle) {
  const auto active = Held(api::ActiveInputActive);
  struct Row {
    std::string name;
    std::string sql;  // other tables
    std::function<void(api::ActiveInputRecord& expected)> stale;
    const Error* want;
  };
  const std::string work =
      "INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, "
      "expected_revision, command_fingerprint, command_name, process_epoch, status, sequence, "
      "operation_json, started_at, updated_at) VALUES ('cli', 'wf-b', 'op-1', 1, 'fp', 'prepare', "
      "'process_x', '{}', 1, x'7b7d', 't', 't'); "
      "INSERT INTO release_workflow_work VALUES ('cli', 'wf-b', 'op-1', 'process_x', '{}', x'7b7d', "
      "'t', NULL);";
  const std::vector<Row> rows = {
      {"an operation is queued", fmt::format(fmt::runtime(work), "queued", "2026-03-14T11:00:00.000000000Z"), nullptr,
       &api::ErrActiveInputBusy},
      {"unfinished work leased past now", fmt::format(fmt::runtime(work), "interrupted", "2026-03-14T12:00:01Z"),
       nullptr, &api::ErrActiveInputBusy},
      {"the caller expects another owner", "", [](auto& e) { e.OwnerID = "web"; }, &api::ErrActiveInputChanged},
      {"the caller expects another state", "", [](auto& e) { e.State = api::ActiveInputSwitchPending; },
       &api::ErrActiveInputChanged},
      {"the caller's revision is exhausted", "", [](auto& e) { e.Revision = std::numeric_limits<int64_t>::max() - 1; },
       &api::ErrActiveInputChanged},
      // A lease of an older build that ended at 12:00:00 sorts after "12:00:00.5…" as text.
      {"work whose lease ended, stored in a shorter form",
       fmt::format(fmt::runtime(work), "interrupted", "2026-03-14T12:00:00Z"), nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.raw().ExecScript(ctx_,
                                     "DELETE FROM release_workflow_work; "
                                     "DELETE FROM release_workflow_operations;"));
    if (!row.sql.empty()) {
      ASSERT_TRUE(db_.raw().ExecScript(ctx_, row.sql));
    }
    db_.SetActiveInput(active);
    auto expected = active;
    if (row.stale) row.stale(expected);
    auto got = store().CloseIdleActiveInput(ctx_, expected, BaseTime(0).Add(std::chrono::milliseconds(500)));
    if (row.want != nullptr) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().SameAs(*row.want)) << got.error().message();
      EXPECT_EQ(Stored(), active);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    api::ActiveInputRecord closed;
    closed.State = api::ActiveInputEmpty;
    closed.Revision = active.Revision + 1;
    closed.Fence = active.Fence;
    closed.OwnerID = active.OwnerID;
    closed.CoordinatorID = active.CoordinatorID;
    closed.LeaseExpiresAt = active.LeaseExpiresAt;
    EXPECT_EQ(Stored(), closed);  // the fence stays
  }
}

TEST_F(ActiveInputStoreTest, ALegacyClaimComparesWorkLeasesAsInstants) {
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, R"(
    INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, scope_id,
      semantic_fingerprint, status, started_at, updated_at) VALUES
      ('cli', 'wf-a', 'op-1', 'effect_1', 'image_hosting', 'imgbox', 'fp', 'unknown', 't', 't');
    INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, expected_revision,
      command_fingerprint, command_name, process_epoch, status, sequence, operation_json, started_at, updated_at)
      VALUES ('cli', 'wf-a', 'op-1', 1, 'fp', 'prepare', 'process_x', 'interrupted', 1, x'7b7d', 't', 't');
    INSERT INTO release_workflow_work VALUES ('cli', 'wf-a', 'op-1', 'process_x', '2026-03-14T12:00:00Z', x'7b7d',
      't', NULL);
  )"));
  auto empty = Held(api::ActiveInputEmpty);
  empty.LeaseExpiresAt = BaseTime(-10);
  db_.SetActiveInput(empty);
  auto claim = empty;
  claim.State = api::ActiveInputRecovering;
  claim.Revision += 1;
  claim.Fence += 1;
  claim.CoordinatorID = std::string(kOtherCoordinator);
  claim.LeaseExpiresAt = BaseTime(60);
  claim.WorkflowID = api::WorkflowID("wf-a");
  // Half a second before the stored end the work is live; half a second after it is not.
  auto early = store().CompareAndSwapActiveInput(ctx_, empty, claim, BaseTime(-1).Add(std::chrono::milliseconds(500)));
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().SameAs(api::ErrActiveInputBusy));
  auto late = store().CompareAndSwapActiveInput(ctx_, empty, claim, BaseTime(0).Add(std::chrono::milliseconds(500)));
  ASSERT_TRUE(late) << late.error().message();
  EXPECT_EQ(Stored(), claim);
}

TEST_F(ActiveInputStoreTest, RenewAndRelinquishBelongToTheHolder) {
  const auto active = Held(api::ActiveInputActive);  // lease to t+60 s
  struct Row {
    std::string name;
    std::string_view coordinator;
    uint64_t fence;
    int64_t now;
    int64_t lease_end;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"the holder renews", kCoordinator, 2, 10, 90, true},
      {"a new end equal to the stored one", kCoordinator, 2, 10, 60, false},
      {"a new end before the stored one", kCoordinator, 2, 10, 50, false},
      {"another coordinator", kOtherCoordinator, 2, 10, 90, false},
      {"a stale fence", kCoordinator, 1, 10, 90, false},
      {"a lease that ended", kCoordinator, 2, 60, 90, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    db_.SetActiveInput(active);
    auto renewed =
        store().RenewActiveInput(ctx_, row.coordinator, row.fence, BaseTime(row.now), BaseTime(row.lease_end));
    auto want = active;
    if (row.ok) {
      ASSERT_TRUE(renewed) << renewed.error().message();
      want.LeaseExpiresAt = BaseTime(row.lease_end);  // revision and fence stay
    } else {
      ASSERT_FALSE(renewed);
      EXPECT_TRUE(renewed.error().SameAs(api::ErrActiveInputLeaseLost));
    }
    EXPECT_EQ(Stored(), want);
    if (!row.ok) {
      auto released = store().RelinquishActiveInput(ctx_, row.coordinator, row.fence, BaseTime(row.now));
      if (row.name.starts_with("a new end")) {
        EXPECT_TRUE(released);  // the holder checks pass; only renewal needs a later end
        db_.SetActiveInput(active);
      } else {
        ASSERT_FALSE(released);
        EXPECT_TRUE(released.error().SameAs(api::ErrActiveInputLeaseLost));
      }
    }
  }
  auto empty = Held(api::ActiveInputEmpty);
  db_.SetActiveInput(empty);
  auto renew_empty = store().RenewActiveInput(ctx_, kCoordinator, 2, BaseTime(10), BaseTime(90));
  ASSERT_FALSE(renew_empty);
  EXPECT_TRUE(renew_empty.error().SameAs(api::ErrActiveInputLeaseLost));
}

TEST_F(ActiveInputStoreTest, ARelinquishedInputIsTakenOnlyThroughRecovering) {
  const auto active = Held(api::ActiveInputActive);
  db_.SetActiveInput(active);
  // While the lease is live a second process cannot open.
  auto second = active;
  second.Revision += 1;
  second.Fence += 1;
  second.CoordinatorID = std::string(kOtherCoordinator);
  second.State = api::ActiveInputRecovering;
  auto busy = store().CompareAndSwapActiveInput(ctx_, active, second, BaseTime(10));
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().SameAs(api::ErrActiveInputBusy));

  ASSERT_TRUE(store().RelinquishActiveInput(ctx_, kCoordinator, 2, BaseTime(10)));
  auto released = active;
  released.LeaseExpiresAt = BaseTime(10);  // state, revision and fence stay
  EXPECT_EQ(Stored(), released);
  auto renew = store().RenewActiveInput(ctx_, kCoordinator, 2, BaseTime(11), BaseTime(90));
  ASSERT_FALSE(renew);
  EXPECT_TRUE(renew.error().SameAs(api::ErrActiveInputLeaseLost));
  // The former holder too must go through "recovering".
  auto reclaim = released;
  reclaim.Revision += 1;
  reclaim.Fence += 1;
  reclaim.LeaseExpiresAt = BaseTime(90);
  auto direct = store().CompareAndSwapActiveInput(ctx_, released, reclaim, BaseTime(11));
  ASSERT_FALSE(direct);
  EXPECT_TRUE(direct.error().SameAs(api::ErrActiveInputLeaseLost));
  second.LeaseExpiresAt = BaseTime(90);
  ASSERT_TRUE(store().CompareAndSwapActiveInput(ctx_, released, second, BaseTime(11)));
  EXPECT_EQ(Stored(), second);
}

TEST_F(ActiveInputStoreTest, InputRecordsAndAssociations) {
  auto saved = store().SaveInputRecord(ctx_, Input());
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*saved, Input());
  // The same path under a new id keeps its first id and takes the new version.
  auto resaved = store().SaveInputRecord(ctx_, Input("input_2", "v2"));
  ASSERT_TRUE(resaved) << resaved.error().message();
  EXPECT_EQ(resaved->ID, "input_1");
  auto loaded = store().LoadInputRecord(ctx_, kPath);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, Input("input_1", "v2"));
  // An id that names another path already.
  auto clash = Input("input_1");
  clash.CanonicalPath = "/media/Other.mkv";
  auto refused = store().SaveInputRecord(ctx_, clash);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("db save input record: ")) << refused.error().message();

  for (auto got : {store().LoadInputRecord(ctx_, "/media/Unknown.mkv"), store().LoadInputRecordByID(ctx_, "input_9")}) {
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().SameAs(api::ErrInputRecordNotFound));
  }
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, "UPDATE input_records SET updated_at = 'yesterday'"));
  auto unreadable = store().LoadInputRecordByID(ctx_, "input_1");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message().starts_with("db parse input update: ")) << unreadable.error().message();

  auto none = store().LoadInputWorkflowAssociation(ctx_, "/media/Unknown.mkv", "cli", "v1");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, api::InputWorkflowAssociation{});
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, fmt::format("INSERT INTO input_workflow_associations VALUES ('{}', 'cli', "
                                                     "'v2', 'wf-a', 'audio_1', 't', NULL)",
                                                     kPath)));
  auto association = store().LoadInputWorkflowAssociation(ctx_, kPath, "cli", "v2");
  ASSERT_TRUE(association);
  EXPECT_EQ(*association, (api::InputWorkflowAssociation{api::WorkflowID("wf-a"), api::AudioAnalysisResultID("audio_1"),
                                                         api::HDRAnalysisResultID("")}));
  auto other_version = store().LoadInputWorkflowAssociation(ctx_, kPath, "cli", "v1");
  ASSERT_TRUE(other_version);
  EXPECT_EQ(*other_version, api::InputWorkflowAssociation{});
}

}  // namespace active_input_store_test
}  // namespace strev::db
