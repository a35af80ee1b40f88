// Every pair of the active input's state machine through CompareAndSwapActiveInput on a real
// database file, with the refused ones: lease rules, shapes, and the gate of unfinished
// effects and work read from the other tables in the same transaction.
#include <gtest/gtest.h>

#include "workflow_records.h"

namespace strev::db {
namespace active_input_transitions_test {

using testing::BaseTime;
using testing::kCoordinator;
using testing::TempDir;
using testing::WorkflowDB;

constexpr std::string_view kOtherCoordinator = "process_fedcba9876543210fedcba9876543210";

// The caller's time in every row; leases end a minute later (live) or a second before (free).
const Time kNow = BaseTime(0);
const Time kLive = BaseTime(60);
const Time kExpired = BaseTime(-1);

// What a row puts into the other tables first.
enum Setup : unsigned {
  kNone = 0,
  kOpenEffectA = 1 << 0,          // a "started" image upload of wf-a
  kOpenEffectB = 1 << 1,          // a "started" image upload of wf-b
  kRunningOperationA = 1 << 2,    // a "running" operation of wf-a
  kLiveWork = 1 << 3,             // unfinished work of wf-b leased past now
  kSettledSubmissionB = 1 << 4,   // an "unknown" tracker submission of wf-b whose fence succeeded
  kUnfencedSubmissionB = 1 << 5,  // the same without a fence
  kOpenSubmissionA = 1 << 6,      // a "started" fenced tracker submission of wf-a
};

constexpr std::string_view kEffectColumns =
    "INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, scope_id, "
    "semantic_fingerprint, status, started_at, updated_at) VALUES ";

std::string SetupSQL(unsigned setup) {
  std::string sql;
  auto effect = [&](std::string_view values) { sql += fmt::format("{}{};\n", kEffectColumns, values); };
  auto operation = [&](std::string_view workflow, std::string_view id, std::string_view status) {
    sql += fmt::format(
        "INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, expected_revision, "
        "command_fingerprint, command_name, process_epoch, status, sequence, operation_json, started_at, updated_at) "
        "VALUES ('cli', '{}', '{}', 1, 'fp', 'prepare', 'process_x', '{}', 1, x'7b7d', 't', 't');\n",
        workflow, id, status);
  };
  auto fence = [&](std::string_view workflow, std::string_view op, std::string_view effect_id,
                   std::string_view status) {
    sql += fmt::format(
        "INSERT INTO submission_fences VALUES ('v', 'd-{}', 'single_file', x'7b7d', 'SITE', 'cli', '{}', '{}', '{}', "
        "'{}', 't', 't', NULL);\n",
        effect_id, workflow, op, effect_id, status);
  };
  if (setup & kOpenEffectA)
    effect("('cli', 'wf-a', 'op-0', 'effect_a', 'image_hosting', 'imgbox', 'fp', 'started', 't', 't')");
  if (setup & kOpenEffectB)
    effect("('cli', 'wf-b', 'op-0', 'effect_b', 'image_hosting', 'imgbox', 'fp', 'started', 't', 't')");
  if (setup & kRunningOperationA) operation("wf-a", "op-run", "running");
  if (setup & kLiveWork) {
    operation("wf-b", "op-work", "interrupted");
    sql += fmt::format(
        "INSERT INTO release_workflow_work VALUES ('cli', 'wf-b', 'op-work', 'process_x', '{}', "
        "x'7b7d', 't', NULL);\n",
        FormatWorkflowStateTime(kLive));
  }
  if (setup & (kSettledSubmissionB | kUnfencedSubmissionB)) {
    effect("('cli', 'wf-b', 'op-s', 'effect_s', 'tracker_submission', 'PTP', 'fp', 'unknown', 't', 't')");
  }
  if (setup & kSettledSubmissionB) fence("wf-b", "op-s", "effect_s", "succeeded");
  if (setup & kOpenSubmissionA) {
    effect("('cli', 'wf-a', 'op-t', 'effect_t', 'tracker_submission', 'PTP', 'fp', 'started', 't', 't')");
    fence("wf-a", "op-t", "effect_t", "started");
  }
  return sql;
}

// A stored record of `state` held by kCoordinator under fence 2 until `lease`, with the shape
// its state asks for.
api::ActiveInputRecord Stored(const api::ActiveInputState& state, const Time& lease = kLive) {
  api::ActiveInputRecord r;
  r.State = state;
  r.Revision = 7;
  r.Fence = 2;
  r.OwnerID = "cli";
  r.CoordinatorID = std::string(kCoordinator);
  r.LeaseExpiresAt = lease;
  if (state != api::ActiveInputEmpty && state != api::ActiveInputOpening) {
    r.InputID = "input_1";
    r.SourceVersion = "v1";
    r.WorkflowID = api::WorkflowID("wf-a");
  }
  if (state == api::ActiveInputOpening || state == api::ActiveInputSwitchPending) {
    r.ReservationID = "reservation_1";
    r.RequestedPath = "/media/Next.mkv";
    r.IdempotencyKey = "open-1";
  }
  return r;
}

using Change = std::function<void(api::ActiveInputRecord&)>;

// Next record builders: the stored one at the next revision, then changed.
Change To(const api::ActiveInputState& state) {
  return [state](api::ActiveInputRecord& n) { n.State = state; };
}
Change Bind(std::string_view input, std::string_view workflow) {
  return [input = std::string(input), workflow = std::string(workflow)](api::ActiveInputRecord& n) {
    n.InputID = input;
    n.SourceVersion = input == "input_1" ? "v1" : "v2";
    n.WorkflowID = api::WorkflowID(workflow);
  };
}
Change Unbind() {
  return [](api::ActiveInputRecord& n) {
    n.InputID.clear();
    n.SourceVersion.clear();
    n.WorkflowID = api::WorkflowID("");
  };
}
Change Unreserve() {
  return [](api::ActiveInputRecord& n) {
    n.ReservationID.clear();
    n.RequestedPath.clear();
  };
}
Change Reserve() {
  return [](api::ActiveInputRecord& n) {
    n.ReservationID = "reservation_2";
    n.RequestedPath = "/media/Other.mkv";
    n.IdempotencyKey = "switch-1";
  };
}
// A new coordinator taking the lease: fence + 1, its own id, a lease past now.
Change Take() {
  return [](api::ActiveInputRecord& n) {
    n.Fence += 1;
    n.CoordinatorID = std::string(kOtherCoordinator);
    n.LeaseExpiresAt = kLive;
  };
}
Change All(std::vector<Change> changes) {
  return [changes = std::move(changes)](api::ActiveInputRecord& n) {
    for (const auto& c : changes) c(n);
  };
}

struct Row {
  std::string name;
  api::ActiveInputRecord stored;
  Change next;
  const Error* want;  // nullptr: the next record is stored
  unsigned setup = kNone;
  Change expected = nullptr;  // how the caller's expectation differs from the stored record
};

std::vector<Row> Rows() {
  using api::ActiveInputActive;
  using api::ActiveInputEmpty;
  using api::ActiveInputOpening;
  using api::ActiveInputRecovering;
  using api::ActiveInputSwitchPending;
  const Error* ok = nullptr;
  const Error* changed = &api::ErrActiveInputChanged;
  const Error* busy = &api::ErrActiveInputBusy;
  const Error* lost = &api::ErrActiveInputLeaseLost;
  const Error* unknown = &api::ErrExternalEffectOutcomeUnknown;
  const Error* missing = &api::ErrWorkflowStateNotFound;
  const auto empty = Stored(ActiveInputEmpty, kExpired);
  const auto opening = Stored(ActiveInputOpening);
  const auto active = Stored(ActiveInputActive);
  const auto switching = Stored(ActiveInputSwitchPending);
  const auto recovering = Stored(ActiveInputRecovering);
  const auto expired = Stored(ActiveInputActive, kExpired);
  auto legacy_recovery = Stored(ActiveInputRecovering);
  Unbind()(legacy_recovery);
  legacy_recovery.WorkflowID = api::WorkflowID("wf-a");
  const Change open = All({To(ActiveInputOpening), Reserve(), Take()});
  const Change legacy =
      All({To(ActiveInputRecovering), Take(), [](auto& n) { n.WorkflowID = api::WorkflowID("wf-a"); }});
  const Change take_over = All({To(ActiveInputRecovering), Take()});

  return {
      // from "empty": a free lease, taken with fence + 1
      {"empty to opening", empty, open, ok, kSettledSubmissionB | kLiveWork},
      {"empty to opening while an operation runs", empty, open, busy, kRunningOperationA},
      {"empty to opening keeping the fence", empty, All({open, [](auto& n) { n.Fence -= 1; }}), lost},
      {"empty to opening without a lease past now", empty, All({open, [](auto& n) { n.LeaseExpiresAt = kNow; }}), lost},
      {"empty to opening without an owner", empty, All({open, [](auto& n) { n.OwnerID.clear(); }}), lost},
      {"empty to opening without a reservation", empty, All({open, Unreserve()}), changed},
      {"empty to opening with unsettled effects", empty, open, unknown, kOpenEffectB},
      {"empty to active", empty, All({To(ActiveInputActive), Bind("input_1", "wf-a"), Take()}), changed},
      {"empty to empty", empty, Take(), changed},
      {"legacy claim of a workflow with an open effect", empty, legacy, ok, kOpenEffectA | kRunningOperationA},
      {"legacy claim of a workflow without open effects", empty, legacy, changed, kOpenEffectB},
      {"legacy claim of a missing workflow", empty,
       All({legacy, [](auto& n) { n.WorkflowID = api::WorkflowID("wf-gone"); }}), missing},
      {"legacy claim binding an input", empty, All({legacy, Bind("input_1", "wf-a")}), changed, kOpenEffectA},
      {"legacy claim while work holds a live lease", empty, legacy, busy, kOpenEffectA | kLiveWork},
      // from "opening"
      {"opening to active", opening, All({To(ActiveInputActive), Bind("input_1", "wf-a"), Unreserve()}), ok},
      {"opening to active with an operation running", opening,
       All({To(ActiveInputActive), Bind("input_1", "wf-a"), Unreserve()}), busy, kRunningOperationA},
      {"opening to switch_pending", opening, To(ActiveInputSwitchPending), changed},
      {"opening to recovering under a live lease", opening, To(ActiveInputRecovering), changed},
      {"opening cancelled", opening, All({To(ActiveInputEmpty), Unreserve()}), ok},
      {"opening taken by another coordinator while live", opening, Take(), busy},
      // from "active"
      {"active to switch_pending while an operation runs", active, All({To(ActiveInputSwitchPending), Reserve()}), ok,
       kRunningOperationA | kLiveWork},
      {"active to switch_pending past a settled submission elsewhere", active,
       All({To(ActiveInputSwitchPending), Reserve()}), ok, kSettledSubmissionB},
      {"active to switch_pending past an unfenced submission elsewhere", active,
       All({To(ActiveInputSwitchPending), Reserve()}), unknown, kUnfencedSubmissionB},
      {"active to switch_pending with its own fenced submission open", active,
       All({To(ActiveInputSwitchPending), Reserve()}), unknown, kOpenSubmissionA},
      {"active to empty while an operation runs", active, All({To(ActiveInputEmpty), Unbind()}), busy,
       kRunningOperationA},
      {"active to empty with an unsettled effect elsewhere", active, All({To(ActiveInputEmpty), Unbind()}), unknown,
       kOpenEffectB},
      {"active to empty", active, All({To(ActiveInputEmpty), Unbind()}), ok, kSettledSubmissionB | kLiveWork},
      {"active rebinding", active, Bind("input_2", "wf-b"), ok},
      {"active rebinding onto a workflow whose fenced submission is unknown", active, Bind("input_2", "wf-b"), unknown,
       kSettledSubmissionB},
      {"active to opening", active, All({To(ActiveInputOpening), Reserve()}), changed},
      {"active to recovering under a live lease", active, To(ActiveInputRecovering), changed},
      {"active taken by another coordinator while live", active, take_over, busy},
      {"active kept by another owner", active, [](auto& n) { n.OwnerID = "web"; }, busy},
      // from "switch_pending"
      {"switch_pending to active", switching, All({To(ActiveInputActive), Bind("input_2", "wf-b"), Unreserve()}), ok},
      {"switch_pending to switch_pending", switching, Reserve(), changed},
      // a lease that ran out: only "recovering", with fence + 1
      {"expired to recovering over open effects and work", expired, take_over, ok,
       kOpenEffectA | kRunningOperationA | kLiveWork},
      {"expired to recovering keeping the fence", expired, All({take_over, [](auto& n) { n.Fence -= 1; }}), lost},
      {"expired to recovering without a coordinator", expired,
       All({take_over, [](auto& n) { n.CoordinatorID.clear(); }}), lost},
      {"expired to recovering moving the input", expired, All({take_over, Bind("input_2", "wf-a")}), changed},
      {"expired to active", expired, Take(), lost},
      {"expired to empty", expired, All({To(ActiveInputEmpty), Unbind(), Take()}), lost},
      // from "recovering"
      {"recovering rebinds what it holds over open effects", recovering, To(ActiveInputActive), ok,
       kOpenEffectA | kRunningOperationA},
      {"recovering to another input over open effects", recovering,
       All({To(ActiveInputActive), Bind("input_2", "wf-b")}), unknown, kOpenEffectA},
      {"recovering with an input lets go over open effects", recovering, All({To(ActiveInputEmpty), Unbind()}), unknown,
       kOpenEffectA},
      {"a legacy recovery lets go over open effects", legacy_recovery, All({To(ActiveInputEmpty), Unbind()}), ok,
       kOpenEffectA | kRunningOperationA},
      // the caller's expectation
      {"stale expected revision", active, Bind("input_2", "wf-b"), changed, kNone, [](auto& e) { e.Revision -= 1; }},
      {"stale expected fence", active, Bind("input_2", "wf-b"), changed, kNone, [](auto& e) { e.Fence -= 1; }},
      {"stale expected coordinator", active, Bind("input_2", "wf-b"), changed, kNone,
       [](auto& e) { e.CoordinatorID = "process_x"; }},
      {"next revision skips one", active, [](auto& n) { n.Revision += 1; }, changed},
      {"other members of the expectation are not compared", active, Bind("input_2", "wf-b"), ok, kNone,
       [](auto& e) {
         e.State = api::ActiveInputEmpty;
         e.OwnerID = "web";
       }},
  };
}

class ActiveInputTransitionTest : public ::testing::Test {
 protected:
  ActiveInputTransitionTest() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    db_.CreateState("wf-b");
  }
  TempDir dir_;
  WorkflowDB db_;
  Context ctx_ = Context::Background();
};

TEST_F(ActiveInputTransitionTest, EveryPairAndEveryRefusal) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.raw().ExecScript(ctx_,
                                     "DELETE FROM release_workflow_effects; DELETE FROM submission_fences; "
                                     "DELETE FROM release_workflow_work; DELETE FROM release_workflow_operations;"));
    ASSERT_TRUE(db_.raw().ExecScript(ctx_, SetupSQL(row.setup)));
    db_.SetActiveInput(row.stored);
    api::ActiveInputRecord expected = row.stored;
    if (row.expected) row.expected(expected);
    api::ActiveInputRecord next = row.stored;
    next.Revision += 1;
    row.next(next);

    auto got = db_.store().CompareAndSwapActiveInput(ctx_, expected, next, kNow);
    auto stored = db_.store().LoadActiveInput(ctx_);
    ASSERT_TRUE(stored);
    if (row.want == nullptr) {
      EXPECT_TRUE(got) << got.error().message();
      EXPECT_EQ(*stored, next);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(*row.want)) << got.error().message();
      EXPECT_EQ(*stored, row.stored);  // nothing changed
    }
  }
}

}  // namespace active_input_transitions_test
}  // namespace strev::db
