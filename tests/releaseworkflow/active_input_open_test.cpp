// Opening, replaying, rolling back, recovering and releasing the active input in one process
// over a real database file, with the engine's clock under the test's control.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "api/active_input.h"
#include "engine_fixture.h"
#include "fake_input_verifier.h"
#include "json/codec.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/input_source_path.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace active_input_open_test {

using testing::EngineTest;
using testing::FakeVerifier;
using testing::kOwner;

OpenInputRequest Request(std::string path, std::string key, uint64_t expected) {
  OpenInputRequest r;
  r.Input.SourcePath = std::move(path);
  r.IdempotencyKey = std::move(key);
  r.ExpectedRevision = expected;
  return r;
}

class ActiveInputOpenTest : public EngineTest {
 protected:
  void SetUp() override {
    // The store checks leases against the wall clock: the engine's clock starts there too.
    clock_->Set(Time::Now());
    ActiveInputTimings timings;
    timings.RollbackWorkerWait = std::chrono::milliseconds(500);
    module_ = NewModule({WithActiveInputs(db_.shared_store(), verifier_.Func()), WithActiveInputTimings(timings)});
  }
  void TearDown() override { (void)module_->Shutdown(ctx_); }

  api::ActiveInputRecord Load() { return db_.store().LoadActiveInput(ctx_).value(); }

  api::ActiveInputRecord Open(const OpenInputRequest& request, std::string_view owner = kOwner) {
    auto opened = module_->OpenInput(ctx_, owner, request);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened ? *opened : api::ActiveInputRecord{};
  }

  FakeVerifier verifier_;
  std::unique_ptr<Module> module_;
};

TEST_F(ActiveInputOpenTest, OpensReplaysAndRefusesConflictingRequests) {
  const auto first = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  EXPECT_EQ(first.State, api::ActiveInputActive);
  EXPECT_EQ(first.Revision, 2u);
  EXPECT_EQ(first.Fence, 1u);
  EXPECT_FALSE(first.WorkflowID.empty());
  EXPECT_EQ(first.IdempotencyKey, "open-1");
  EXPECT_TRUE(first.ReservationID.empty());
  EXPECT_EQ(StateRows(), 1);

  // The same key and request (with or without the "load" freshness) replays without a write
  // and without verifying again, whatever revision the caller names.
  OpenInputRequest again = Request("/media/Film.2001.mkv", "open-1", 7);
  again.Input.ExternalFreshness = api::ExternalFreshness("load");
  const int calls = verifier_.calls;
  EXPECT_EQ(Open(again), first);
  EXPECT_EQ(Load(), first);
  EXPECT_EQ(verifier_.calls, calls);

  struct Case {
    std::string name;
    OpenInputRequest request;
    std::string owner;
    Error want;
  };
  OpenInputRequest forced = Request("/media/Film.2001.mkv", "open-1", 2);
  forced.Input.Force = true;
  const std::vector<Case> cases = {
      {"same key, other request", forced, std::string(kOwner), ErrIdempotencyConflict},
      {"stale revision", Request("/media/Other.mkv", "open-2", 1), std::string(kOwner), api::ErrActiveInputChanged},
      {"another owner", Request("/media/Other.mkv", "open-3", 2), "web:5f1c", api::ErrActiveInputBusy},
  };
  for (const auto& c : cases) {
    auto refused = module_->OpenInput(ctx_, c.owner, c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().SameAs(c.want)) << c.name << ": " << refused.error().message();
    EXPECT_EQ(Load(), first) << c.name;
  }
}

TEST_F(ActiveInputOpenTest, IncompleteRequestsAreRefused) {
  for (const auto& request : {Request("  ", "k", 0), Request("/media/Film.mkv", " ", 0)}) {
    auto refused = module_->OpenInput(ctx_, kOwner, request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "release workflow: complete active input request is required");
  }
  EXPECT_FALSE(module_->OpenInput(ctx_, " ", Request("/media/Film.mkv", "k", 0)));
}

TEST_F(ActiveInputOpenTest, FailedVerificationRollsTheReservationBack) {
  // From "empty": back to "empty", the raised fence kept.
  verifier_.failure = Error::New("source unreadable");
  auto failed = module_->OpenInput(ctx_, kOwner, Request("/media/Film.2001.mkv", "open-1", 0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "release workflow verify input: source unreadable");
  api::ActiveInputRecord after = Load();
  EXPECT_EQ(after.State, api::ActiveInputEmpty);
  EXPECT_EQ(after.Revision, 2u);
  EXPECT_EQ(after.Fence, 1u);
  EXPECT_TRUE(after.ReservationID.empty());

  // From "active": back to the input that was open.
  verifier_.failure.reset();
  const auto open = Open(Request("/media/Film.2001.mkv", "open-2", after.Revision));
  verifier_.failure = Error::New("source unreadable");
  ASSERT_FALSE(module_->OpenInput(ctx_, kOwner, Request("/media/Other.mkv", "open-3", open.Revision)));
  after = Load();
  EXPECT_EQ(after.State, api::ActiveInputActive);
  EXPECT_EQ(after.Revision, open.Revision + 2);
  EXPECT_EQ(after.InputID, open.InputID);
  EXPECT_EQ(after.WorkflowID, open.WorkflowID);
  EXPECT_EQ(after.Fence, open.Fence);
}

TEST_F(ActiveInputOpenTest, WebRequestsStayInsideTheBrowseRoots) {
  const std::string root = dir_.File("library");
  const std::string capitals = dir_.File("Films/Library");
  struct Case {
    std::string name;
    std::optional<std::vector<std::string>> roots;
    std::string path;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"outside the roots", std::vector<std::string>{root}, "/etc/passwd", false},
      {"escaping with ..", std::vector<std::string>{root}, root + "/../secret.mkv", false},
      {"no roots configured", std::vector<std::string>{}, root + "/Film.mkv", false},
      {"inside a root", std::vector<std::string>{"/elsewhere", root}, root + "/Film.mkv", true},
      {"inside a root spelled with capitals", std::vector<std::string>{capitals}, capitals + "/Film.mkv", true},
      {"a case-folded spelling of the root", std::vector<std::string>{capitals}, ToLower(capitals) + "/Film.mkv", false},
      {"command line, unconfined", std::nullopt, "/media/Film.mkv", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const api::ActiveInputRecord before = Load();
    OpenInputRequest request = Request(c.path, "open-" + std::to_string(++n), before.Revision);
    request.BrowseRoots = c.roots;
    auto opened = module_->OpenInput(ctx_, kOwner, request);
    EXPECT_EQ(opened.has_value(), c.admitted) << c.name << (opened ? "" : ": " + opened.error().message());
    // A refused path is turned away before anything is reserved.
    if (!c.admitted) {
      EXPECT_EQ(Load(), before) << c.name;
    }
  }
}

TEST_F(ActiveInputOpenTest, ReopeningAnotherSourceMovesToAFreshWorkflow) {
  const auto first = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  const auto second = Open(Request("/media/Other.2002.mkv", "open-2", first.Revision));
  EXPECT_NE(second.WorkflowID, first.WorkflowID);
  EXPECT_NE(second.InputID, first.InputID);
  EXPECT_EQ(second.Fence, first.Fence);
  EXPECT_EQ(StateRows(), 2);

  // Back to the first source: the same input record id; its workflow is a fresh one, since the
  // slot held another input.
  const auto third = Open(Request("/media/Film.2001.mkv", "open-3", second.Revision));
  EXPECT_EQ(third.InputID, first.InputID);
}

TEST_F(ActiveInputOpenTest, ReopeningTheOpenSourceRefreshesItsWorkflow) {
  const auto first = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  const State before = Stored(first.WorkflowID);
  // Nothing was prepared yet, so nothing can be retained: the same workflow prepares again.
  const auto second = Open(Request("/media/Film.2001.mkv", "open-2", first.Revision));
  EXPECT_EQ(second.WorkflowID, first.WorkflowID);
  const State after = Stored(first.WorkflowID);
  EXPECT_EQ(after.Workflow.Revision, before.Workflow.Revision + 1);
  EXPECT_EQ(after.Workflow.Status, api::WorkflowStatusDraft);
  EXPECT_EQ(StateRows(), 1);
}

// A refresh whose correction patch answers the workflow's pending confirmation keeps the
// workflow waiting on it under the new revision; a patch confirming a field the action did not
// ask for refuses the open and leaves the slot as it was.
TEST_F(ActiveInputOpenTest, RefreshCarriesAnAnsweredCorrectionConfirmation) {
  const auto first = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  State blocked = Stored(first.WorkflowID);
  const api::CorrectionField title("metadata.title");
  const api::ContentBinding now_binding{"fp-now", api::CanonicalCategory("movie"), {}};
  api::ReleaseCorrectionsSnapshot corrections;
  corrections.Revision = 2;
  corrections.Corrections.ContentBindings =
      std::map<api::CorrectionField, api::ContentBinding>{{title, api::ContentBinding{"fp-old", {}, {}}}};
  corrections.Corrections.StaleContentFields = std::vector<api::CorrectionField>{title};
  blocked.Corrections = corrections;
  blocked.Workflow.Revision += 1;
  ASSERT_TRUE(module_->blockForCorrectionConfirmation(blocked, blocked.Workflow.Revision, clock_->Now(), now_binding));
  {
    auto fenced = module_->activeMutationContext(ctx_, kOwner, first.WorkflowID);
    ASSERT_TRUE(fenced) << fenced.error().message();
    auto saved = repo_->Save(*fenced, kOwner, blocked.Workflow.Revision - 1, blocked);
    ASSERT_TRUE(saved) << saved.error().message();
  }

  auto request = Request("/media/Film.2001.mkv", "open-2", first.Revision);
  request.CorrectionPatch = api::ReleaseCorrectionPatch{};
  request.CorrectionPatch->ExpectedRevision = 2;
  request.CorrectionPatch->ConfirmFields =
      std::vector<api::CorrectionFieldRef>{api::CorrectionFieldRef{api::CorrectionField("release_name.season"), ""}};
  auto refused = module_->OpenInput(ctx_, kOwner, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "release workflow invalid transition: correction confirmation field is unavailable");
  const auto rolled_back = Load();
  EXPECT_EQ(rolled_back.State, first.State);
  EXPECT_EQ(rolled_back.WorkflowID, first.WorkflowID);
  EXPECT_EQ(Stored(first.WorkflowID).Workflow.Revision, blocked.Workflow.Revision);

  request.IdempotencyKey = "open-3";
  request.ExpectedRevision = rolled_back.Revision;
  request.CorrectionPatch->ConfirmFields = std::vector<api::CorrectionFieldRef>{api::CorrectionFieldRef{title, ""}};
  const auto second = Open(request);
  EXPECT_EQ(second.WorkflowID, first.WorkflowID);
  const State after = Stored(first.WorkflowID);
  EXPECT_EQ(after.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(after.Workflow.RequiredActions.size(), 1u);
  const auto& action = after.Workflow.RequiredActions[0];
  EXPECT_EQ(action.Kind.str(), "confirm_corrections");
  EXPECT_EQ(action.WorkflowRevision, after.Workflow.Revision);
  ASSERT_TRUE(action.CorrectionConfirmation);
  EXPECT_EQ(action.CorrectionConfirmation->CurrentBinding, now_binding);
  EXPECT_EQ(action.CorrectionConfirmation->Fields, std::vector<api::CorrectionField>{title});
}

// The verifier keys an input by its case-folded canonical path; the user's spelling still
// names it on a case-sensitive file system.
TEST(VerifiedInputPathTest, APathNamesTheInputByLocationOrByKey) {
  struct Row {
    std::string canonical, path;
    bool want;
  };
  const std::vector<Row> rows = {
      {"/media/Film.mkv", "/media/Film.mkv", true},
      {"/media/film.2001.bluray", "/media/Film.2001.BluRay", true},
      {"/media/film.2001.bluray", " /media//Film.2001.BluRay/ ", true},
      {"/media/film.2001.bluray", "/media/Other", false},
      {"/media/film.2001.bluray", "  ", false},
  };
  for (const auto& row : rows) EXPECT_EQ(namesVerifiedInput(row.canonical, row.path), row.want) << row.path;
}

TEST_F(ActiveInputOpenTest, PreparationFreshnessForAnOpen) {
  api::PrepareInput input;
  input.SourcePath = "/media/Film.2001.mkv";
  auto empty = module_->PreparationForInputOpen(ctx_, Load(), input);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->ExternalFreshness.str(), "load");

  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  auto same = module_->PreparationForInputOpen(ctx_, open, input);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->ExternalFreshness.str(), "");
  input.SourcePath = "/media/Other.mkv";
  EXPECT_EQ(module_->PreparationForInputOpen(ctx_, open, input)->ExternalFreshness.str(), "load");
  input.ExternalFreshness = api::ExternalFreshness("refresh");
  EXPECT_EQ(module_->PreparationForInputOpen(ctx_, open, input)->ExternalFreshness.str(), "refresh");
}

TEST_F(ActiveInputOpenTest, AttachVerifiedInputHandsTheStageTheOpenedSource) {
  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  api::PrepareInput input;
  input.SourcePath = "/media/Film.2001.mkv";
  ASSERT_TRUE(module_->attachVerifiedInput(ctx_, kOwner, open.WorkflowID, input));
  ASSERT_TRUE(input.VerifiedSource);
  EXPECT_EQ(input.VerifiedSource->Identity.Digest, open.SourceVersion);

  api::PrepareInput other;
  other.SourcePath = "/media/Other.mkv";
  auto moved = module_->attachVerifiedInput(ctx_, kOwner, open.WorkflowID, other);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().SameAs(api::ErrActiveInputChanged));
  auto wrong = module_->attachVerifiedInput(ctx_, kOwner, api::WorkflowID("workflow_other"), input);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().SameAs(api::ErrActiveInputChanged));
}

TEST_F(ActiveInputOpenTest, ReleaseInputClosesAtTheExpectedRevision) {
  auto nothing = module_->ReleaseInput(ctx_, kOwner, 0);
  EXPECT_TRUE(nothing) << nothing.error().message();
  EXPECT_EQ(Load().Revision, 0u);

  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  auto stale = module_->ReleaseInput(ctx_, kOwner, open.Revision - 1);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().SameAs(api::ErrActiveInputChanged));
  auto other = module_->ReleaseInput(ctx_, "web:5f1c", open.Revision);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().SameAs(api::ErrActiveInputBusy));

  ASSERT_TRUE(module_->ReleaseInput(ctx_, kOwner, open.Revision));
  const auto closed = Load();
  EXPECT_EQ(closed.State, api::ActiveInputEmpty);
  EXPECT_EQ(closed.Revision, open.Revision + 1);
  // Empty again: any owner may open.
  EXPECT_EQ(Open(Request("/media/Film.2001.mkv", "open-2", closed.Revision), "web:5f1c").State,
            api::ActiveInputActive);
}

// A record another process left mid-open: its recovery takes the lease over (fence + 1) and
// puts back what was committed before the open, without the open's key.
TEST_F(ActiveInputOpenTest, RecoveryRestoresTheCommittedInput) {
  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  (void)module_->Shutdown(ctx_);
  module_ = NewModule({WithActiveInputs(db_.shared_store(), verifier_.Func())});

  struct Case {
    std::string name;
    api::ActiveInputState interrupted;
    api::ActiveInputState want;
  };
  const std::vector<Case> cases = {
      {"opening goes back to empty", api::ActiveInputOpening, api::ActiveInputEmpty},
      {"switch_pending goes back to the open input", api::ActiveInputSwitchPending, api::ActiveInputActive},
  };
  for (const auto& c : cases) {
    api::ActiveInputRecord left = open;
    left.State = c.interrupted;
    left.CoordinatorID = std::string(db::testing::kCoordinator);
    left.ReservationID = "input_open_dead";
    left.RequestedPath = "/media/Next.mkv";
    left.IdempotencyKey = "open-dead";
    if (c.interrupted == api::ActiveInputOpening) {
      left.InputID.clear();
      left.SourceVersion.clear();
      left.WorkflowID = api::WorkflowID();
    }
    left.Revision = Load().Revision;
    left.LeaseExpiresAt = clock_->Now();
    db_.SetActiveInput(left);
    std::lock_guard lock(module_->coordinator().ActiveMutex());
    auto restored = module_->recoverActiveInput(ctx_, kOwner, false, Load());
    ASSERT_TRUE(restored) << c.name << ": " << restored.error().message();
    EXPECT_EQ(restored->State, c.want) << c.name;
    EXPECT_EQ(restored->Fence, left.Fence + 1) << c.name;
    EXPECT_EQ(restored->CoordinatorID, module_->coordinator().ProcessEpoch()) << c.name;
    EXPECT_EQ(restored->InputID, left.InputID) << c.name;
    EXPECT_TRUE(restored->IdempotencyKey.empty()) << c.name;
    EXPECT_TRUE(restored->ReservationID.empty()) << c.name;
    EXPECT_EQ(Load(), *restored) << c.name;
    module_->stopActiveInputHeartbeat();
  }
}

// The start-up reset: an earlier process's expired input is taken over and closed; a live
// one is waited for within the bound and reported busy.
TEST_F(ActiveInputOpenTest, StartupResetClearsAnExpiredInputAndWaitsForALiveOne) {
  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  api::ActiveInputRecord foreign = open;
  foreign.CoordinatorID = std::string(db::testing::kCoordinator);
  foreign.LeaseExpiresAt = clock_->Now();
  foreign.Revision = open.Revision;
  db_.SetActiveInput(foreign);
  (void)module_->Shutdown(ctx_);
  ActiveInputTimings timings;
  timings.StartupForeignWait = std::chrono::milliseconds(300);
  timings.Sleep = [](const Context& c, Duration) { return c.Sleep(std::chrono::milliseconds(50)); };
  module_ = NewModule({WithActiveInputs(db_.shared_store(), verifier_.Func()), WithActiveInputTimings(timings)});

  auto reset = module_->ResetIdleInputOnStartup(ctx_);
  ASSERT_TRUE(reset) << reset.error().message();
  const auto cleared = Load();
  EXPECT_EQ(cleared.State, api::ActiveInputEmpty);
  EXPECT_EQ(cleared.Fence, open.Fence + 1);
  // Done: a second call writes nothing.
  ASSERT_TRUE(module_->ResetIdleInputOnStartup(ctx_));
  EXPECT_EQ(Load(), cleared);

  // A live foreign "opening" cannot be closed as idle: waited for, then busy.
  (void)module_->Shutdown(ctx_);
  module_ = NewModule({WithActiveInputs(db_.shared_store(), verifier_.Func()), WithActiveInputTimings(timings)});
  api::ActiveInputRecord live = cleared;
  live.State = api::ActiveInputOpening;
  live.Fence = cleared.Fence + 1;
  live.OwnerID = "web:5f1c";
  live.CoordinatorID = std::string(db::testing::kCoordinator);
  live.ReservationID = "input_open_live";
  live.RequestedPath = "/media/Film.2001.mkv";
  live.IdempotencyKey = "open-live";
  live.LeaseExpiresAt = clock_->Now().Add(std::chrono::hours(1));
  db_.SetActiveInput(live);
  auto busy = module_->ResetIdleInputOnStartup(ctx_);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Is(api::ErrActiveInputBusy)) << busy.error().message();
  EXPECT_EQ(Load().State, api::ActiveInputOpening);
}

TEST_F(ActiveInputOpenTest, MutationsRecoverTheOwnersExpiredInput) {
  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  (void)module_->Shutdown(ctx_);
  module_ = NewModule({WithActiveInputs(db_.shared_store(), verifier_.Func())});
  clock_->Advance(std::chrono::minutes(2));
  auto fenced = module_->activeMutationContext(ctx_, kOwner, open.WorkflowID);
  ASSERT_TRUE(fenced) << fenced.error().message();
  auto authority = api::ActiveInputAuthorityFromContext(*fenced);
  ASSERT_TRUE(authority);
  EXPECT_EQ(authority->Fence, open.Fence + 1);
  EXPECT_EQ(Load().State, api::ActiveInputActive);

  // A context still carrying the old fence is refused, though the owner holds the input again.
  Context old = api::WithActiveInputAuthority(ctx_, {open.CoordinatorID, open.Fence});
  auto lost = module_->activeMutationContext(old, kOwner, open.WorkflowID);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().SameAs(api::ErrActiveInputLeaseLost));
}

TEST_F(ActiveInputOpenTest, ShutdownRelinquishesTheLease) {
  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  ASSERT_TRUE(module_->Shutdown(ctx_));
  const auto after = Load();
  EXPECT_EQ(after.State, api::ActiveInputActive);
  EXPECT_EQ(after.Revision, open.Revision);
  EXPECT_FALSE(after.LeaseExpiresAt.After(clock_->Now()));
}

// A legacy recovery claims only an empty slot (or its own run-out one), and only for a
// workflow that exists.
TEST_F(ActiveInputOpenTest, LegacyRecoveryRefusesBeforeClaimingTheSlot) {
  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  struct Case {
    std::string name;
    std::string owner;
    api::WorkflowID workflow;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"blank owner", " ", open.WorkflowID, "release workflow: legacy recovery owner and workflow are required"},
      {"no workflow", std::string(kOwner), api::WorkflowID(),
       "release workflow: legacy recovery owner and workflow are required"},
      {"unknown workflow", std::string(kOwner), api::WorkflowID("workflow_missing"),
       "release workflow load legacy recovery workflow: release workflow not found"},
      {"the slot holds an input", std::string(kOwner), open.WorkflowID, "active input: busy"},
  };
  for (const auto& c : cases) {
    auto refused = module_->RecoverLegacyInput(ctx_, c.owner, c.workflow);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message(), c.want) << c.name;
    EXPECT_EQ(Load(), open) << c.name;
  }
  // While an input is open no legacy workflow is offered.
  auto listed = module_->LegacyRecoveryWorkflowIDs(ctx_, kOwner);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  auto blank = module_->LegacyRecoveryWorkflowIDsForSource(ctx_, kOwner, " ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "release workflow: recovery owner and source are required");
}

// A worker of the previous workflow that ignores its cancellation must not hold the roll-back
// (and with it every active-input transition of the process): the roll-back waits a bounded
// time, then gives the lease up so that the next admission recovers the input.
TEST_F(ActiveInputOpenTest, RollbackWithAStuckWorkerGivesTheLeaseUp) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto entered = std::make_shared<std::promise<void>>();
  std::future<void> running = entered->get_future();
  StageOperations stages;
  stages.checkDuplicates = [released, entered](StageCall&,
                                               const CheckDuplicatesCommand&) -> Result<api::ReleaseWorkflowCurrent> {
    entered->set_value();
    released.wait();
    return Error::New("released");
  };
  auto logger = std::make_shared<db::testing::RecordingLogger>();
  ActiveInputTimings timings;
  timings.RollbackWorkerWait = std::chrono::milliseconds(500);
  (void)module_->Shutdown(ctx_);
  module_ = NewModule({WithActiveInputs(db_.shared_store(), verifier_.Func()), WithActiveInputTimings(timings),
                       WithStageOperations(stages), WithLogger(logger)});
  const auto open = Open(Request("/media/Film.2001.mkv", "open-1", 0));
  CheckDuplicatesCommand check;
  check.WorkflowID = open.WorkflowID;
  check.ExpectedRevision = 1;
  check.IdempotencyKey = "check";
  ASSERT_TRUE(module_->Start(ctx_, kOwner, check));
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  Context bounded = ctx_.WithTimeout(std::chrono::milliseconds(300));
  const auto started = std::chrono::steady_clock::now();
  auto failed = module_->OpenInput(bounded, kOwner, Request("/media/Other.mkv", "open-2", open.Revision));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("release workflow wait for input cleanup"), std::string::npos)
      << failed.error().message();
  EXPECT_LT(took, std::chrono::seconds(5));
  const auto after = Load();
  EXPECT_EQ(after.State, api::ActiveInputSwitchPending);
  EXPECT_FALSE(after.LeaseExpiresAt.After(clock_->Now()));
  auto lines = logger->Texts(api::LogLevel::kWarn);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("active input: rollback failed state=recovery_required action=reload") != l.npos;
  }));
  release.set_value();
}

}  // namespace active_input_open_test
}  // namespace strev::releaseworkflow
