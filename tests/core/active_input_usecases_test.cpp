// The active-input use cases over the real engine and store: the public snapshot (a record
// held by another process, the legacy reservation, the public source version), opening an
// input, cancelling an open whose verification is still running, and the requests refused
// before the engine is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "api/failure.h"
#include "base/context.h"
#include "releaseworkflow/errors.h"
#include "services/db/workflow_fixture.h"
#include "usecase_fixture.h"

namespace strev::core {
namespace active_input_usecases_test {

using usecase_fixture::CoreUseCaseTest;
using usecase_fixture::kOwner;

// The store as the engine's active-input port, with a hook run after each record read.
class HookedInputs final : public api::ActiveInputRepository {
 public:
  explicit HookedInputs(std::shared_ptr<api::ActiveInputRepository> inner) : inner_(std::move(inner)) {}
  void SetAfterLoad(std::function<void(const api::ActiveInputRecord&)> hook) {
    std::lock_guard lock(mu_);
    after_load_ = std::move(hook);
  }

  Result<void> CloseIdleActiveInput(Context& ctx, const api::ActiveInputRecord& expected, const Time& now) override {
    return inner_->CloseIdleActiveInput(ctx, expected, now);
  }
  Result<void> CompareAndSwapActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                         const api::ActiveInputRecord& next, const Time& now) override {
    return inner_->CompareAndSwapActiveInput(ctx, expected, next, now);
  }
  Result<void> FinalizeActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                   const api::ActiveInputRecord& next, const api::InputRecord& input,
                                   const std::optional<api::ReleaseWorkflowStateRecord>& state, const Time& now,
                                   const std::optional<api::ActiveInputRetention>& retention) override {
    return inner_->FinalizeActiveInput(ctx, expected, next, input, state, now, retention);
  }
  Result<api::ActiveInputRecord> LoadActiveInput(Context& ctx) override {
    auto record = inner_->LoadActiveInput(ctx);
    std::function<void(const api::ActiveInputRecord&)> hook;
    {
      std::lock_guard lock(mu_);
      hook = after_load_;
    }
    if (record && hook) hook(*record);
    return record;
  }
  Result<api::InputRecord> LoadInputRecord(Context& ctx, std::string_view canonical_path) override {
    return inner_->LoadInputRecord(ctx, canonical_path);
  }
  Result<api::InputRecord> LoadInputRecordByID(Context& ctx, std::string_view input_id) override {
    return inner_->LoadInputRecordByID(ctx, input_id);
  }
  Result<api::InputWorkflowAssociation> LoadInputWorkflowAssociation(Context& ctx, std::string_view canonical_path,
                                                                     std::string_view owner_id,
                                                                     std::string_view source_version) override {
    return inner_->LoadInputWorkflowAssociation(ctx, canonical_path, owner_id, source_version);
  }
  Result<void> RelinquishActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence,
                                     const Time& now) override {
    return inner_->RelinquishActiveInput(ctx, coordinator_id, fence, now);
  }
  Result<void> RenewActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence, const Time& now,
                                const Time& lease_end) override {
    return inner_->RenewActiveInput(ctx, coordinator_id, fence, now, lease_end);
  }
  Result<api::InputRecord> SaveInputRecord(Context& ctx, const api::InputRecord& record) override {
    return inner_->SaveInputRecord(ctx, record);
  }

 private:
  std::shared_ptr<api::ActiveInputRepository> inner_;
  std::mutex mu_;
  std::function<void(const api::ActiveInputRecord&)> after_load_;  // guarded by mu_
};

bool isLowerHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST_F(CoreUseCaseTest, OpenedInputShowsItsSourceAndAPublicVersionOnly) {
  Build({}, config::MetadataConfig{.KeepImages = true});
  auto opened = core_->OpenActiveInput(ctx_, kOwner, OpenRequest(source_, "open-1"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->State, api::ActiveInputActive);
  EXPECT_FALSE(opened->InputID.empty());
  EXPECT_EQ(opened->SourcePath, source_);
  ASSERT_TRUE(opened->Current);
  EXPECT_EQ(coreTestAccess::pendingInputOpens(*core_), 0u);

  // The open's verification saw the configured default.
  {
    std::lock_guard lock(gate_->mu);
    ASSERT_EQ(gate_->seen.size(), 1u);
    EXPECT_TRUE(gate_->seen[0].Policy.KeepImages);
  }

  auto record = engine_->ActiveInput(ctx_, kOwner);
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(opened->Current->Workflow.ID, record->WorkflowID);
  EXPECT_TRUE(isLowerHex64(opened->SourceVersion)) << opened->SourceVersion;
  EXPECT_NE(opened->SourceVersion, record->SourceVersion);

  // Read again: the same token; another input id over the same digest gives another one.
  auto again = core_->GetActiveInput(ctx_, kOwner);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->State, api::ActiveInputActive);
  EXPECT_EQ(again->SourceVersion, opened->SourceVersion);
  EXPECT_EQ(again->InputID, opened->InputID);
  ASSERT_TRUE(again->Current);
  EXPECT_EQ(again->Current->Workflow.ID, record->WorkflowID);
  EXPECT_NE(api::ActiveInputPublicSourceVersion("input_other", record->SourceVersion), again->SourceVersion);
}

// A record that moves on while its workflow is read is reported as a change rather than
// paired with a workflow it may no longer name.
TEST_F(CoreUseCaseTest, RecordChangedWhileItsWorkflowIsReadIsAChange) {
  auto inputs = std::make_shared<HookedInputs>(db_.shared_store());
  Build({}, {}, inputs);
  auto opened = core_->OpenActiveInput(ctx_, kOwner, OpenRequest(source_, "open-1"));
  ASSERT_TRUE(opened) << opened.error().message();

  std::atomic<bool> bumped = false;
  inputs->SetAfterLoad([&](const api::ActiveInputRecord& record) {
    if (bumped.exchange(true)) return;
    api::ActiveInputRecord next = record;
    ++next.Revision;
    db_.SetActiveInput(next);
  });
  auto changed = core_->GetActiveInput(ctx_, kOwner);
  inputs->SetAfterLoad(nullptr);
  ASSERT_TRUE(bumped);
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().SameAs(api::ErrActiveInputChanged)) << changed.error().message();

  // Read again, the moved record is shown.
  auto latest = core_->GetActiveInput(ctx_, kOwner);
  ASSERT_TRUE(latest) << latest.error().message();
  EXPECT_EQ(latest->Revision, opened->Revision + 1);
}

// A record this process does not hold is reported without its input or workflow.
TEST_F(CoreUseCaseTest, RecordHeldElsewhereReadsAsRecovering) {
  Build();
  db_.CreateState("workflow_legacy");
  const std::string here = engine_->coordinator().ProcessEpoch();

  api::ActiveInputRecord foreign = db::testing::ActiveInputFor("workflow_legacy", 3);
  api::ActiveInputRecord unfenced = db::testing::ActiveInputFor("workflow_legacy", 0);
  unfenced.CoordinatorID = here;
  api::ActiveInputRecord reservation = db::testing::ActiveInputFor("workflow_legacy", 4);
  reservation.State = api::ActiveInputRecovering;
  reservation.InputID.clear();
  reservation.SourceVersion.clear();
  api::ActiveInputRecord other_recovery = reservation;
  other_recovery.RequestedPath = "/media/Other.mkv";
  struct Case {
    const char* name;
    api::ActiveInputRecord record;
    std::vector<api::WorkflowID> want_recovery;
  };
  const Case cases[] = {
      {"another coordinator's lease", foreign, {}},
      {"this process without a fence", unfenced, {}},
      {"a legacy-recovery reservation", reservation, {api::WorkflowID("workflow_legacy")}},
      {"a recovery that names a requested path", other_recovery, {}},
  };
  for (const auto& c : cases) {
    db_.SetActiveInput(c.record);
    auto snapshot = core_->GetActiveInput(ctx_, kOwner);
    ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error().message();
    EXPECT_EQ(snapshot->State, api::ActiveInputRecovering) << c.name;
    EXPECT_EQ(snapshot->Revision, c.record.Revision) << c.name;
    EXPECT_EQ(snapshot->InputID, "") << c.name;
    EXPECT_EQ(snapshot->SourceVersion, "") << c.name;
    EXPECT_FALSE(snapshot->Current) << c.name;
    EXPECT_EQ(snapshot->RecoveryWorkflowIDs, c.want_recovery) << c.name;
  }
}

// Requests that cannot be right fail before the engine is asked: the engine would have
// answered "active input: busy" for a record another owner holds.
TEST_F(CoreUseCaseTest, RequestsRefusedBeforeTheEngine) {
  Build();
  api::ActiveInputRecord others = db::testing::ActiveInputFor("workflow_other", 2);
  others.OwnerID = "web-user";
  db_.SetActiveInput(others);
  auto busy = core_->GetActiveInput(ctx_, kOwner);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Is(api::ErrActiveInputBusy)) << busy.error().message();
  ASSERT_TRUE(api::AsOperationFailure(busy.error()));
  EXPECT_EQ(api::AsOperationFailure(busy.error())->Operation, api::OperationKindPreparation);

  api::ReconcileActiveInputRequest reconcile;
  reconcile.Authority = {api::WorkflowID("workflow_other"), 3};
  reconcile.Answer.ActionID = api::RequiredActionID("action_1");
  reconcile.Answer.WorkflowRevision = 2;  // not the authority's revision
  reconcile.IdempotencyKey = "reconcile-1";

  struct Case {
    const char* name;
    std::optional<Error> err;
    std::string want_message;
  };
  auto failure = [](const auto& result) -> std::optional<Error> {
    if (result) return std::nullopt;
    return result.error();
  };
  const Case cases[] = {
      {"blank source path", failure(core_->GetActiveInputForSource(ctx_, kOwner, " \t ")),
       "preparation source path is required"},
      {"open of a blank path", failure(core_->OpenActiveInput(ctx_, kOwner, OpenRequest("  ", "open-1"))),
       "validate active input request: preparation source path is required"},
      {"open under a workflow authority",
       failure(core_->OpenActiveInput(ctx_, kOwner, [&] {
         auto open = OpenRequest(source_, "open-2");
         open.Request.Authority = api::WorkflowAuthority{api::WorkflowID("workflow_other"), 2};
         return open;
       }())),
       "validate active input request: open input requires preparation without workflow authority"},
      {"cancellation without a key",
       failure(core_->CancelActiveInputOpen(ctx_, kOwner, api::CancelActiveInputOpenRequest{"   "})),
       "validate input open cancellation: input open cancellation requires its idempotency key"},
      {"reconciliation at another revision", failure(core_->ReconcileActiveInput(ctx_, kOwner, reconcile)),
       "validate input reconciliation request: input reconciliation requires exact workflow authority, action "
       "answer, and idempotency key"},
      {"legacy recovery without a workflow",
       failure(core_->RecoverLegacyActiveInput(ctx_, kOwner, api::RecoverLegacyActiveInputRequest{api::WorkflowID(" ")})),
       "validate legacy recovery request: legacy recovery workflow is required"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.err) << c.name;
    EXPECT_EQ(c.err->message(), c.want_message) << c.name;
    EXPECT_FALSE(c.err->Is(api::ErrActiveInputBusy)) << c.name;
  }
  EXPECT_TRUE(cases[0].err->Is(api::ErrPreparationSourcePathRequired));
  EXPECT_TRUE(cases[1].err->Is(api::ErrPreparationSourcePathRequired));
}

// An open whose verification is still running is cancelled by its key alone: another key
// (even one that differs only by spaces) or another owner finds nothing.
TEST_F(CoreUseCaseTest, PendingOpenIsCancelledByItsExactKey) {
  Build();
  {
    std::lock_guard lock(gate_->mu);
    gate_->hold = true;
  }
  std::optional<Result<api::ActiveInputSnapshot>> opened;
  std::thread open([&] {
    Context ctx = Context::Background();
    opened = core_->OpenActiveInput(ctx, kOwner, OpenRequest(source_, "open-1"));
  });
  ASSERT_TRUE(gate_->WaitEntered(1));
  EXPECT_EQ(coreTestAccess::pendingInputOpens(*core_), 1u);

  const std::pair<std::string, std::string> misses[] = {
      {std::string(kOwner), "open-9"},
      {std::string(kOwner), " open-1 "},
      {"web-user", "open-1"},
  };
  for (const auto& [owner, key] : misses) {
    auto missed = core_->CancelActiveInputOpen(ctx_, owner, api::CancelActiveInputOpenRequest{key});
    ASSERT_FALSE(missed) << owner << " " << key;
    EXPECT_TRUE(missed.error().Is(releaseworkflow::ErrNotFound)) << missed.error().message();
  }

  auto cancelled = core_->CancelActiveInputOpen(ctx_, kOwner, api::CancelActiveInputOpenRequest{"open-1"});
  open.join();
  ASSERT_TRUE(cancelled) << cancelled.error().message();
  EXPECT_EQ(cancelled->State, api::ActiveInputEmpty);
  EXPECT_EQ(cancelled->InputID, "");
  EXPECT_EQ(coreTestAccess::pendingInputOpens(*core_), 0u);

  ASSERT_TRUE(opened);
  ASSERT_FALSE(*opened);
  const Error& err = opened->error();
  EXPECT_TRUE(err.Is(ErrCanceled)) << err.message();
  ASSERT_TRUE(api::AsOperationFailure(err)) << err.message();
  EXPECT_EQ(api::AsOperationFailure(err)->Operation, api::OperationKindPreparation);

  // Nothing is pending any more.
  auto again = core_->CancelActiveInputOpen(ctx_, kOwner, api::CancelActiveInputOpenRequest{"open-1"});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(releaseworkflow::ErrNotFound));
}

// A cancellation whose caller gives up while the open is still finishing reports the wait;
// the open's record stays registered until the open itself finishes.
TEST_F(CoreUseCaseTest, CancellationWaitEndsWithItsCaller) {
  Build();
  {
    std::lock_guard lock(gate_->mu);
    gate_->hold = true;
    gate_->linger = true;
  }
  std::optional<Result<api::ActiveInputSnapshot>> opened;
  std::thread open([&] {
    Context ctx = Context::Background();
    opened = core_->OpenActiveInput(ctx, kOwner, OpenRequest(source_, "open-1"));
  });
  ASSERT_TRUE(gate_->WaitEntered(1));

  Context caller = Context::Background().WithCancel();
  caller.Cancel(Error::New("caller went away"));
  auto waited = core_->CancelActiveInputOpen(caller, kOwner, api::CancelActiveInputOpenRequest{"open-1"});
  EXPECT_EQ(coreTestAccess::pendingInputOpens(*core_), 1u);
  gate_->lingered.Close();
  open.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message(), "wait for input verification cancellation: caller went away");
  EXPECT_EQ(coreTestAccess::pendingInputOpens(*core_), 0u);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(*opened);
}

TEST_F(CoreUseCaseTest, ReleaseClosesTheInputAtItsRevision) {
  Build();
  auto opened = core_->OpenActiveInput(ctx_, kOwner, OpenRequest(source_, "open-1"));
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->Current);
  SettledView(*engine_, *opened->Current);

  auto stale = core_->ReleaseActiveInput(ctx_, kOwner, api::ReleaseActiveInputRequest{opened->Revision + 5});
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().message().starts_with("release active input: ")) << stale.error().message();
  EXPECT_TRUE(stale.error().Is(api::ErrActiveInputChanged)) << stale.error().message();

  auto released = core_->ReleaseActiveInput(ctx_, kOwner, api::ReleaseActiveInputRequest{opened->Revision});
  ASSERT_TRUE(released) << released.error().message();
  EXPECT_EQ(released->State, api::ActiveInputEmpty);
  EXPECT_GT(released->Revision, opened->Revision);
  EXPECT_EQ(released->InputID, "");
  EXPECT_FALSE(released->Current);
  EXPECT_TRUE(released->RecoveryWorkflowIDs.empty());
}

// A workflow an earlier version left with an open external effect is offered for recovery
// while nothing is open, narrowed to its source when one is asked for; taking it over makes
// the record "recovering" here, and only that recovery may be entered again.
TEST_F(CoreUseCaseTest, LegacyWorkflowIsListedRecoveredAndReentered) {
  Build();
  const api::WorkflowID legacy = CreateWorkflow(*engine_, "create-legacy").Workflow.ID;  // of /media/Film.2001.mkv
  ASSERT_FALSE(legacy.empty());
  ASSERT_TRUE(db_.raw().ExecScript(Context::Background(), fmt::format(R"(
    INSERT INTO release_workflow_effects VALUES ('cli', '{}', 'op-0', 'effect_1', 'image_hosting',
      'imgbox', 'fp', 'started', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', NULL, 0);
  )", legacy.str())));

  struct Case {
    const char* name;
    std::optional<std::string> source;
    std::vector<api::WorkflowID> want;
  };
  const Case cases[] = {
      {"every source", std::nullopt, {legacy}},
      {"its own source", "/media/Film.2001.mkv", {legacy}},
      {"another source", "/media/Other.2002.mkv", {}},
  };
  for (const auto& c : cases) {
    auto snapshot = c.source ? core_->GetActiveInputForSource(ctx_, kOwner, *c.source) : core_->GetActiveInput(ctx_, kOwner);
    ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error().message();
    EXPECT_EQ(snapshot->State, api::ActiveInputEmpty) << c.name;
    EXPECT_EQ(snapshot->RecoveryWorkflowIDs, c.want) << c.name;
  }

  auto recovered = core_->RecoverLegacyActiveInput(ctx_, kOwner, api::RecoverLegacyActiveInputRequest{legacy});
  ASSERT_TRUE(recovered) << recovered.error().message();
  EXPECT_EQ(recovered->State, api::ActiveInputRecovering);
  EXPECT_EQ(recovered->InputID, "");
  ASSERT_TRUE(recovered->Current);
  EXPECT_EQ(recovered->Current->Workflow.ID, legacy);
  EXPECT_TRUE(recovered->RecoveryWorkflowIDs.empty());

  // No longer listed: the same workflow re-enters its recovery, any other is a change.
  auto reentered = core_->RecoverLegacyActiveInput(ctx_, kOwner, api::RecoverLegacyActiveInputRequest{legacy});
  ASSERT_TRUE(reentered) << reentered.error().message();
  EXPECT_EQ(reentered->State, api::ActiveInputRecovering);
  ASSERT_TRUE(reentered->Current);
  auto other = core_->RecoverLegacyActiveInput(ctx_, kOwner,
                                               api::RecoverLegacyActiveInputRequest{api::WorkflowID("workflow_other")});
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().SameAs(api::ErrActiveInputChanged)) << other.error().message();
  auto foreign = core_->RecoverLegacyActiveInput(ctx_, "web-user", api::RecoverLegacyActiveInputRequest{legacy});
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().Is(api::ErrActiveInputBusy)) << foreign.error().message();

  // Answering the one open effect ends the recovery: the record is empty again and nothing
  // awaits recovery.
  ASSERT_EQ(recovered->Current->Workflow.RequiredActions.size(), 1u);
  const api::RequiredAction action = recovered->Current->Workflow.RequiredActions[0];
  api::ReconcileActiveInputRequest reconcile;
  reconcile.Authority = {legacy, reentered->Current->Workflow.Revision};
  reconcile.Answer.ActionID = action.ID;
  reconcile.Answer.WorkflowRevision = reentered->Current->Workflow.Revision;
  reconcile.Answer.SelectedValues = {"not_completed"};
  reconcile.IdempotencyKey = "reconcile-1";
  auto reconciled = core_->ReconcileActiveInput(ctx_, kOwner, reconcile);
  ASSERT_TRUE(reconciled) << reconciled.error().message();
  EXPECT_EQ(reconciled->State, api::ActiveInputEmpty);
  EXPECT_TRUE(reconciled->RecoveryWorkflowIDs.empty());

  // The same answer again is stale.
  auto stale = core_->ReconcileActiveInput(ctx_, kOwner, [&] {
    auto again = reconcile;
    again.IdempotencyKey = "reconcile-2";
    return again;
  }());
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().message().starts_with("reconcile input: ")) << stale.error().message();
}

// Fields confirmed against the input held before mean nothing for another one: the open of
// another source drops the confirming patch instead of continuing with it.
TEST_F(CoreUseCaseTest, ConfirmingPatchIsDroppedForAnotherInput) {
  Build();
  auto first = core_->OpenActiveInput(ctx_, kOwner, OpenRequest(source_, "open-1"));
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->Current);
  SettledView(*engine_, *first->Current);

  const std::string other = dir_.File("Other.2002.1080p.WEB-DL.mkv");
  std::ofstream(other) << std::string(1024, 'w');
  auto request = OpenRequest(other, "open-2", first->Revision);
  request.Request.Intent.CorrectionPatch.emplace();
  request.Request.Intent.CorrectionPatch->ConfirmFields =
      std::vector<api::CorrectionFieldRef>{{api::CorrectionFieldMetadataTitle, ""}};
  request.Request.Intent.CorrectionPatch->ExpectedRevision = 1;
  auto second = core_->OpenActiveInput(ctx_, kOwner, request);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->State, api::ActiveInputActive);
  EXPECT_NE(second->InputID, first->InputID);
  EXPECT_EQ(second->SourcePath, other);
}

// An open retried under its key with its correction patch has continued its workflow once
// already: the retry answers the opened record with the workflow as it stands.
TEST_F(CoreUseCaseTest, RetriedOpenWithACorrectionPatchDoesNotContinueAgain) {
  Build();
  auto request = OpenRequest(source_, "open-1");
  request.Request.Intent.CorrectionPatch.emplace();
  request.Request.Intent.CorrectionPatch->Values.Metadata.Distributor = "Criterion";
  request.Request.Intent.CorrectionPatch->ExpectedRevision = 1;
  auto intents = [&] { return db::testing::QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_intents"); };

  auto first = core_->OpenActiveInput(ctx_, kOwner, request);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->Current);
  const api::ReleaseWorkflowCurrent settled = SettledView(*engine_, *first->Current);
  const int64_t accepted = intents();
  EXPECT_GT(accepted, 0);

  auto retried = core_->OpenActiveInput(ctx_, kOwner, request);
  ASSERT_TRUE(retried) << retried.error().message();
  EXPECT_EQ(retried->State, api::ActiveInputActive);
  EXPECT_EQ(retried->Revision, first->Revision);
  ASSERT_TRUE(retried->Current);
  EXPECT_EQ(retried->Current->Workflow.ID, settled.Workflow.ID);
  EXPECT_EQ(retried->Current->Workflow.Revision, settled.Workflow.Revision);
  SettledView(*engine_, *retried->Current);
  EXPECT_EQ(intents(), accepted);
}

TEST_F(CoreUseCaseTest, LegacyRecoveryOfAnUnlistedWorkflowIsAChange) {
  Build();
  auto recovered = core_->RecoverLegacyActiveInput(ctx_, kOwner,
                                                   api::RecoverLegacyActiveInputRequest{api::WorkflowID("workflow_1")});
  ASSERT_FALSE(recovered);
  EXPECT_TRUE(recovered.error().SameAs(api::ErrActiveInputChanged)) << recovered.error().message();
}

}  // namespace active_input_usecases_test
}  // namespace strev::core
