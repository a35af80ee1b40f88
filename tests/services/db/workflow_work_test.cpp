// Work leases on a real database file: the claim table, the holder-only writes, completion
// turning open effects "unknown", and two real processes racing for one expired lease.
#include <gtest/gtest.h>

#include <fstream>

#include "base/strings.h"
#include "process_gate.h"
#include "workflow_records.h"

namespace strev::db {
namespace workflow_work_test {

using testing::ActiveInputFor;
using testing::BaseTime;
using testing::ChildEnv;
using testing::ChildProcess;
using testing::kOwner;
using testing::OperationRecord;
using testing::ProcessGate;
using testing::QueryText;
using testing::QueryTexts;
using testing::SubmissionEffect;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;
using testing::WorkRecord;

constexpr std::string_view kHolder = "process_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr std::string_view kOther = "process_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

Time At(int64_t seconds) { return BaseTime(seconds); }

class WorkStoreTest : public ::testing::Test {
 protected:
  WorkStoreTest() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    Context ctx = Context::Background();
    EXPECT_TRUE(db_.store().CreateReleaseWorkflowOperation(ctx, OperationRecord("wf-a", "op-1")));
    db_.SetActiveInput(ActiveInputFor("wf-a"));
  }
  WorkflowStore& store() { return db_.store(); }
  // The holder's lease over op-1, written at `at`, running 60 seconds.
  api::ReleaseWorkflowWorkRecord Lease(std::string_view owner, int64_t at) {
    return WorkRecord("wf-a", "op-1", owner, At(at), At(at + 60));
  }
  api::ReleaseWorkflowWorkRecord Completion(std::string_view owner, int64_t at) {
    auto work = Lease(owner, at);
    work.CompletedAt = At(at);
    return work;
  }
  std::string StoredLease() {
    return QueryText(db_.raw(),
                     "SELECT lease_owner || ' ' || lease_expires_at || ' ' || "
                     "COALESCE(completed_at, 'open') FROM release_workflow_work");
  }

  TempDir dir_;
  WorkflowDB db_;
  Context held_ = WithAuthority(Context::Background());
};

// How a write answered: "ok", "conflict" or the error text.
std::string Outcome(const Result<void>& got) {
  if (got) return "ok";
  if (got.error().SameAs(api::ErrWorkflowOperationConflict)) return "conflict";
  return got.error().message();
}

TEST_F(WorkStoreTest, ClaimTable) {
  enum class Row0 { kAbsent, kOpen, kCompleted };
  struct Row {
    std::string name;
    Row0 state;  // open: held by kHolder until At(60)
    std::string_view claimer;
    int64_t at;
    std::string want;
    std::string stored;  // lease owner after the claim
  };
  const std::vector<Row> rows = {
      {"absent, any owner creates it", Row0::kAbsent, kOther, 0, "ok", std::string(kOther)},
      {"open, the holder takes it again early", Row0::kOpen, kHolder, 10, "ok", std::string(kHolder)},
      {"open, another owner before the end", Row0::kOpen, kOther, 59, "conflict", std::string(kHolder)},
      {"open, another owner at the end", Row0::kOpen, kOther, 60, "ok", std::string(kOther)},
      {"open, another owner after the end", Row0::kOpen, kOther, 61, "ok", std::string(kOther)},
      {"completed, the holder", Row0::kCompleted, kHolder, 100, "conflict", std::string(kHolder)},
      {"completed, another owner", Row0::kCompleted, kOther, 100, "conflict", std::string(kHolder)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.raw().ExecScript(held_, "DELETE FROM release_workflow_work"));
    if (row.state != Row0::kAbsent) {
      ASSERT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(kHolder, 0))), "ok");
    }
    if (row.state == Row0::kCompleted) {
      ASSERT_EQ(Outcome(store().CompleteReleaseWorkflowWork(held_, Completion(kHolder, 30))), "ok");
    }
    EXPECT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(row.claimer, row.at))), row.want);
    EXPECT_TRUE(HasPrefix(StoredLease(), row.stored + " ")) << StoredLease();
  }
}

TEST_F(WorkStoreTest, HolderOnlyWritesTable) {
  using Write = std::function<Result<void>(WorkflowStore&, Context&, std::string_view owner)>;
  const std::vector<std::pair<std::string, Write>> writes = {
      {"renew", [&](auto& s, auto& c, auto o) { return s.RenewReleaseWorkflowWork(c, Lease(o, 20)); }},
      {"checkpoint", [&](auto& s, auto& c, auto o) { return s.CheckpointReleaseWorkflowWork(c, Lease(o, 20)); }},
      {"complete", [&](auto& s, auto& c, auto o) { return s.CompleteReleaseWorkflowWork(c, Completion(o, 20)); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(db_.raw().ExecScript(held_, "DELETE FROM release_workflow_work"));
    EXPECT_EQ(Outcome(write(store(), held_, kHolder)), "conflict");  // no row yet
    ASSERT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(kHolder, 0))), "ok");
    EXPECT_EQ(Outcome(write(store(), held_, kOther)), "conflict");
    // The holder writes even after its lease ran out, while nobody claimed the row.
    auto late = [&] {
      auto work = name == "complete" ? Completion(kHolder, 90) : Lease(kHolder, 90);
      work.Checkpoint = R"({"step":2})";
      if (name == "complete") return store().CompleteReleaseWorkflowWork(held_, work);
      return name == "renew" ? store().RenewReleaseWorkflowWork(held_, work)
                             : store().CheckpointReleaseWorkflowWork(held_, work);
    }();
    EXPECT_EQ(Outcome(late), "ok");
    EXPECT_EQ(StoredLease(), fmt::format("{} 2026-03-14T12:02:30.000000000Z {}", kHolder,
                                         name == "complete" ? "2026-03-14T12:01:30.000000000Z" : "open"));
    // A renewal keeps the checkpoint; a checkpoint and a completion store theirs.
    EXPECT_EQ(QueryText(db_.raw(), "SELECT CAST(checkpoint_json AS TEXT) FROM release_workflow_work"),
              name == "renew" ? R"({"step":1})" : R"({"step":2})");
  }
  // Nothing changes a completed row.
  for (const auto& [name, write] : writes) EXPECT_EQ(Outcome(write(store(), held_, kHolder)), "conflict") << name;
}

TEST_F(WorkStoreTest, TakenOverLeaseRefusesTheFormerHolder) {
  ASSERT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(kHolder, 0))), "ok");
  ASSERT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(kOther, 60))), "ok");
  EXPECT_EQ(Outcome(store().RenewReleaseWorkflowWork(held_, Lease(kHolder, 61))), "conflict");
  EXPECT_EQ(Outcome(store().CompleteReleaseWorkflowWork(held_, Completion(kHolder, 61))), "conflict");
  auto loaded =
      store().LoadReleaseWorkflowWork(held_, " cli ", api::WorkflowID("wf-a"), api::WorkflowOperationID("op-1"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, Lease(kOther, 60));
}

TEST_F(WorkStoreTest, IncompleteRecordsAndMissingRows) {
  const std::string incomplete = "db: release workflow work lease and checkpoint are incomplete";
  auto same_time = Lease(kHolder, 0);
  same_time.LeaseExpiresAt = same_time.UpdatedAt;
  EXPECT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, same_time)), incomplete);
  auto no_checkpoint = Lease(kHolder, 0);
  no_checkpoint.Checkpoint.clear();
  EXPECT_EQ(Outcome(store().RenewReleaseWorkflowWork(held_, no_checkpoint)), incomplete);
  auto blank_owner = Lease(" ", 0);
  EXPECT_EQ(Outcome(store().CheckpointReleaseWorkflowWork(held_, blank_owner)), incomplete);
  EXPECT_EQ(Outcome(store().CompleteReleaseWorkflowWork(held_, Lease(kHolder, 0))),
            "db: release workflow work completion timestamp is required");

  auto orphan = WorkRecord("wf-a", "op-missing", kHolder, At(0), At(60));
  EXPECT_TRUE(
      HasPrefix(Outcome(store().ClaimReleaseWorkflowWork(held_, orphan)), "db claim release workflow work insert: "));
  for (std::string_view owner : {"", "cli"}) {
    auto missing = store().LoadReleaseWorkflowWork(held_, owner, api::WorkflowID("wf-a"),
                                                   api::WorkflowOperationID(owner.empty() ? "op-1" : "op-9"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().SameAs(api::ErrWorkflowOperationNotFound));
  }
}

TEST_F(WorkStoreTest, ClaimsNeedTheInputOrALegacyRecovery) {
  Context replaced = WithAuthority(Context::Background(), 7);
  auto refused = store().ClaimReleaseWorkflowWork(replaced, Lease(kHolder, 0));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrActiveInputLeaseLost));

  // A legacy recovery of the workflow holds the input without binding an input record.
  auto recovering = ActiveInputFor("wf-a", 2);
  recovering.State = api::ActiveInputRecovering;
  recovering.InputID.clear();
  recovering.SourceVersion.clear();
  db_.SetActiveInput(recovering);
  Context recovery = WithAuthority(Context::Background(), 2);
  EXPECT_EQ(Outcome(store().ClaimReleaseWorkflowWork(recovery, Lease(kHolder, 0))), "ok");
  // A recovery that binds an input is not a legacy one: the strict guard's refusal stands.
  recovering.InputID = "input_1";
  recovering.SourceVersion = "v1";
  db_.SetActiveInput(recovering);
  auto bound = store().ClaimReleaseWorkflowWork(recovery, Lease(kHolder, 1));
  ASSERT_FALSE(bound);
  EXPECT_TRUE(bound.error().SameAs(api::ErrActiveInputChanged));
  // The holder's renewal passes under the lenient guard.
  EXPECT_EQ(Outcome(store().RenewReleaseWorkflowWork(recovery, Lease(kHolder, 1))), "ok");
}

TEST_F(WorkStoreTest, CompletionTurnsTheOperationsOpenEffectsUnknown) {
  ASSERT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(kHolder, 0))), "ok");
  auto begun = store().BeginReleaseWorkflowEffect(held_, SubmissionEffect("wf-a", "op-1", "effect_1", true));
  ASSERT_TRUE(begun) << begun.error().message();
  ASSERT_TRUE(db_.raw().ExecScript(held_, R"(
    INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, scope_id,
      semantic_fingerprint, status, started_at, updated_at, completed_at) VALUES
      ('cli', 'wf-a', 'op-1', 'effect_2', 'image_hosting', 'imgbox', 'fp', 'succeeded', 't', 't', 't'),
      ('cli', 'wf-a', 'op-0', 'effect_3', 'image_hosting', 'ptpimg', 'fp', 'started', 't', 't', NULL);
  )"));
  ASSERT_EQ(Outcome(store().CompleteReleaseWorkflowWork(held_, Completion(kHolder, 45))), "ok");
  const std::string at = "2026-03-14T12:00:45.000000000Z";
  EXPECT_EQ(QueryTexts(db_.raw(),
                       "SELECT effect_id || ' ' || status || ' ' || updated_at FROM release_workflow_effects "
                       "ORDER BY effect_id"),
            (std::vector<std::string>{"effect_1 unknown " + at, "effect_2 succeeded t", "effect_3 started t"}));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status || ' ' || updated_at FROM submission_fences"), "unknown " + at);
}

TEST_F(WorkStoreTest, AFailedMarkRollsTheCompletionBack) {
  ASSERT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(kHolder, 0))), "ok");
  ASSERT_TRUE(store().BeginReleaseWorkflowEffect(held_, SubmissionEffect("wf-a", "op-1", "effect_1", false)));
  ASSERT_TRUE(db_.raw().ExecScript(held_, R"(
    CREATE TRIGGER refuse_unknown BEFORE UPDATE OF status ON release_workflow_effects
    BEGIN SELECT RAISE(ABORT, 'refused'); END;
  )"));
  auto completed = store().CompleteReleaseWorkflowWork(held_, Completion(kHolder, 45));
  ASSERT_FALSE(completed);
  EXPECT_EQ(completed.error().message(), "db mark release workflow effects unknown: refused");
  EXPECT_EQ(StoredLease(), fmt::format("{} 2026-03-14T12:01:00.000000000Z open", kHolder));
}

// ---- two processes racing for one expired lease ----

constexpr char kEnvDB[] = "STREV_WORK_RACE_DB";
constexpr char kEnvGate[] = "STREV_WORK_RACE_GATE";
constexpr char kEnvOwner[] = "STREV_WORK_RACE_OWNER";
constexpr char kEnvOut[] = "STREV_WORK_RACE_OUT";

// Child: claims op-1 at t+61 s under its own lease owner once the gate opens, and writes
// how the claim answered.
TEST(DISABLED_WorkRaceChild, Claim) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  auto repo = OpenContext(Context::Background(), path);
  ASSERT_TRUE(repo) << repo.error().message();
  WorkflowStore store(repo->get());
  Context held = WithAuthority(Context::Background());
  std::printf("\nCHILD-READY\n");
  std::fflush(stdout);
  ProcessGate::WaitOpen(ChildEnv(kEnvGate));
  const std::string owner = ChildEnv(kEnvOwner);
  const std::string answer =
      Outcome(store.ClaimReleaseWorkflowWork(held, WorkRecord("wf-a", "op-1", owner, At(61), At(121))));
  std::ofstream(ChildEnv(kEnvOut)) << answer;
  std::printf("\nCHILD-DONE\n");
  std::fflush(stdout);
}

TEST_F(WorkStoreTest, TwoProcessesRaceForOneExpiredLeaseAndOneWins) {
  ASSERT_EQ(Outcome(store().ClaimReleaseWorkflowWork(held_, Lease(kHolder, 0))), "ok");  // ends at t+60 s
  ProcessGate gate(dir_.File("gate"));
  const std::vector<std::string> owners = {"process_11111111111111111111111111111111",
                                           "process_22222222222222222222222222222222"};
  std::vector<std::unique_ptr<ChildProcess>> racers;
  for (size_t i = 0; i < owners.size(); ++i) {
    racers.push_back(std::make_unique<ChildProcess>(
        "DISABLED_WorkRaceChild.Claim",
        std::vector<std::pair<std::string, std::string>>{{kEnvDB, dir_.File("db.sqlite")},
                                                         {kEnvGate, gate.path()},
                                                         {kEnvOwner, owners[i]},
                                                         {kEnvOut, dir_.File(fmt::format("race-{}.txt", i))}}));
  }
  for (auto& racer : racers) ASSERT_TRUE(racer->WaitForLine("CHILD-READY", std::chrono::seconds(30)));
  gate.Open();
  for (auto& racer : racers) {
    EXPECT_TRUE(racer->WaitForLine("CHILD-DONE", std::chrono::seconds(30)));
    EXPECT_EQ(racer->Wait(), 0);
  }
  std::vector<std::string> answers;
  std::string winner;
  for (size_t i = 0; i < owners.size(); ++i) {
    std::ifstream in(dir_.File(fmt::format("race-{}.txt", i)));
    std::string answer;
    std::getline(in, answer);
    answers.push_back(answer);
    if (answer == "ok") winner = owners[i];
  }
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"conflict", "ok"}));
  EXPECT_EQ(StoredLease(), winner + " 2026-03-14T12:02:01.000000000Z open");
}

}  // namespace workflow_work_test
}  // namespace strev::db
