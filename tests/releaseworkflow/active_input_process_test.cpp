// The active input between real processes over one database file: this test binary is run
// again as a child (with a filter) that opens or works on the input and is then killed, and
// the parent checks what the next process finds and how it recovers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "api/external_effects.h"
#include "engine_fixture.h"
#include "json/codec.h"
#include "releaseworkflow/errors.h"
#include "services/db/repository.h"
#include "services/db/test_support.h"
#include "services/db/workflow_store.h"

namespace strev::releaseworkflow {
namespace active_input_process_test {

using db::testing::ChildEnv;
using db::testing::ChildProcess;
using testing::kOwner;

constexpr char kEnvDB[] = "STREV_ACTIVE_INPUT_DB";
constexpr char kEnvPath[] = "STREV_ACTIVE_INPUT_PATH";
constexpr char kEnvRevision[] = "STREV_ACTIVE_INPUT_REVISION";

std::shared_ptr<const Clock> RealClock() { return {&SystemClock(), [](const Clock*) {}}; }

// Any path verifies as itself at one fixed version.
Result<api::InputRecord> VerifyAsIs(Context&, const api::PrepareInput& input) {
  api::VerifiedInputSource source;
  source.Manifest.SourcePath = input.SourcePath;
  source.Identity.Digest = std::string(64, 'b');
  api::InputRecord record;
  record.CanonicalPath = input.SourcePath;
  record.SourceVersion = source.Identity.Digest;
  record.Manifest = json::Marshal(source).value();
  return record;
}

// Short leases, so that a killed child's lease runs out within seconds.
struct Engine {
  explicit Engine(const std::string& path, InputVerifier verifier = VerifyAsIs, StageOperations stages = {},
                  Duration foreign_wait = std::chrono::seconds(20)) {
    auto opened = db::OpenContext(Context::Background(), path);
    if (!opened) throw std::runtime_error(opened.error().message());
    sqlite = std::move(*opened);
    auto store = std::make_shared<db::WorkflowStore>(sqlite.get());
    auto repo = PersistentRepository::New(store);
    if (!repo) throw std::runtime_error(repo.error().message());
    OperationTimings operations;
    operations.LeaseRenewal = std::chrono::milliseconds(300);
    operations.LeaseLength = std::chrono::seconds(2);
    operations.StartupRecoveryBound = std::chrono::seconds(15);
    ActiveInputTimings inputs;
    inputs.LeaseLength = std::chrono::seconds(2);
    inputs.HeartbeatPeriod = std::chrono::milliseconds(300);
    inputs.RenewalRetry = std::chrono::milliseconds(200);
    inputs.StartupForeignWait = foreign_wait;
    inputs.StartupIdleWait = std::chrono::seconds(10);
    inputs.StartupIdleRetry = std::chrono::milliseconds(100);
    auto made = Module::New(*repo, std::make_shared<MemoryPrivateResourceStore>(),
                            std::make_shared<ReleasePreparerFunc>(),
                            {WithClock(RealClock()), WithLogger(logger), WithStageOperations(std::move(stages)),
                             WithOperationTimings(operations), WithActiveInputTimings(inputs),
                             WithActiveInputs(store, std::move(verifier))});
    if (!made) throw std::runtime_error(made.error().message());
    module = std::move(*made);
  }
  ~Engine() {
    Context ctx = Context::Background().WithTimeout(std::chrono::seconds(10));
    (void)module->Shutdown(ctx);
  }
  api::ActiveInputRecord Load() {
    Context ctx = Context::Background();
    return module->activeInputs()->LoadActiveInput(ctx).value();
  }
  bool Logged(std::string_view text) const {
    auto lines = logger->Texts(api::LogLevel::kDebug);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }

  std::shared_ptr<db::testing::RecordingLogger> logger = std::make_shared<db::testing::RecordingLogger>();
  std::unique_ptr<db::SQLiteRepository> sqlite;
  std::unique_ptr<Module> module;
};

OpenInputRequest Request(std::string path, std::string key, uint64_t expected) {
  OpenInputRequest r;
  r.Input.SourcePath = std::move(path);
  r.IdempotencyKey = std::move(key);
  r.ExpectedRevision = expected;
  return r;
}

void Announce(std::string_view line) {
  std::printf("\n%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

void Hang() { (void)Context::Background().Sleep(std::chrono::minutes(10)); }

uint64_t ChildRevision() { return std::stoull(ChildEnv(kEnvRevision)); }

// ---- children ----

// Reserves the input and hangs inside the verification.
TEST(DISABLED_ActiveInputChild, ReserveAndHang) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  Engine engine(path, [](Context&, const api::PrepareInput&) -> Result<api::InputRecord> {
    Announce("CHILD-RESERVED");
    Hang();
    return Error::New("never");
  });
  Context ctx = Context::Background();
  (void)engine.module->OpenInput(ctx, kOwner, Request(ChildEnv(kEnvPath), "child-open", ChildRevision()));
}

// Opens the input and keeps it open (the heartbeat renews the lease).
TEST(DISABLED_ActiveInputChild, HoldOpen) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  Engine engine(path);
  Context ctx = Context::Background();
  auto opened = engine.module->OpenInput(ctx, kOwner, Request(ChildEnv(kEnvPath), "child-open", ChildRevision()));
  ASSERT_TRUE(opened) << opened.error().message();
  Announce("CHILD-OPEN");
  Hang();
}

// Opens the input and starts a duplicate check on its workflow whose stage either begins a
// fenced tracker submission ("effect") or just keeps working ("work"), then hangs.
void OpenAndWork(bool begin_effect) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  StageOperations stages;
  stages.checkDuplicates = [begin_effect](StageCall& call,
                                          const CheckDuplicatesCommand&) -> Result<api::ReleaseWorkflowCurrent> {
    if (begin_effect) {
      auto begun = api::BeginWorkflowExternalEffect(
          call.ctx, {api::EffectKindTrackerSubmission, "ABC", api::WorkflowFingerprint("fp-submit"), std::nullopt});
      if (!begun) return begun.error();
    }
    Announce("CHILD-WORKING");
    Hang();
    return Error::New("never");
  };
  Engine engine(path, VerifyAsIs, stages);
  Context ctx = Context::Background();
  auto opened = engine.module->OpenInput(ctx, kOwner, Request(ChildEnv(kEnvPath), "child-open", ChildRevision()));
  ASSERT_TRUE(opened) << opened.error().message();
  CheckDuplicatesCommand check;
  check.WorkflowID = opened->WorkflowID;
  check.ExpectedRevision = 1;
  check.IdempotencyKey = "check";
  auto started = engine.module->Start(ctx, kOwner, check);
  ASSERT_TRUE(started) << started.error().message();
  Hang();
}

TEST(DISABLED_ActiveInputChild, BeginEffectAndHang) { OpenAndWork(true); }
TEST(DISABLED_ActiveInputChild, WorkAndHang) { OpenAndWork(false); }

// ---- parent ----

class ActiveInputProcessTest : public ::testing::Test {
 protected:
  ActiveInputProcessTest() : db_(dir_.File("db.sqlite")) {}

  std::unique_ptr<ChildProcess> Child(std::string_view test, std::string_view source, uint64_t revision,
                                      std::string_view ready) {
    auto child = std::make_unique<ChildProcess>(
        std::string("DISABLED_ActiveInputChild.") + std::string(test),
        std::vector<std::pair<std::string, std::string>>{{kEnvDB, dir_.File("db.sqlite")},
                                                         {kEnvPath, std::string(source)},
                                                         {kEnvRevision, std::to_string(revision)}});
    EXPECT_TRUE(child->WaitForLine(ready, std::chrono::seconds(30))) << test;
    return child;
  }

  static void Kill(ChildProcess& child) {
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
  }

  db::testing::TempDir dir_;
  db::testing::WorkflowDB db_;
};

TEST_F(ActiveInputProcessTest, AnotherProcessSeesTheInputBusyWhileItsLeaseIsLive) {
  auto child = Child("HoldOpen", "/media/Film.2001.mkv", 0, "CHILD-OPEN");
  Engine engine(dir_.File("db.sqlite"));
  Context ctx = Context::Background();
  const auto held = engine.Load();
  ASSERT_EQ(held.State, api::ActiveInputActive);

  struct Case {
    std::string name;
    std::string owner;
  };
  for (const auto& c : {Case{"another owner", "web:5f1c"}, Case{"the same owner in another process", "cli"}}) {
    auto refused = engine.module->OpenInput(ctx, c.owner, Request("/media/Other.mkv", "open-2", held.Revision));
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().SameAs(api::ErrActiveInputBusy)) << c.name << ": " << refused.error().message();
  }
  auto seen = engine.module->ActiveInput(ctx, "web:5f1c");
  ASSERT_FALSE(seen);
  EXPECT_TRUE(seen.error().SameAs(api::ErrActiveInputBusy));
  EXPECT_EQ(engine.Load(), held);
  Kill(*child);
}

// A process killed between its reservation and its commit: the next start-up reset takes the
// lease over and restores what was committed before ("opening" to "empty", "switch_pending"
// to the open input), then closes the idle slot.
TEST_F(ActiveInputProcessTest, StartupResetRestoresAnOpenKilledAfterItsReservation) {
  struct Case {
    std::string name;
    bool open_first;
    std::string recovered_state;
  };
  for (const auto& c : {Case{"opening", false, "empty"}, Case{"switch_pending", true, "active"}}) {
    SCOPED_TRACE(c.name);
    api::ActiveInputRecord before;
    {
      Engine first(dir_.File("db.sqlite"));
      Context ctx = Context::Background();
      ASSERT_TRUE(first.module->ResetIdleInputOnStartup(ctx));
      before = first.Load();
      if (c.open_first) {
        auto opened =
            first.module->OpenInput(ctx, kOwner, Request("/media/Film.2001.mkv", "open-" + c.name, before.Revision));
        ASSERT_TRUE(opened) << opened.error().message();
        before = *opened;
      }
    }
    // A clean shutdown gave the lease up: the child recovers the open input before it reserves.
    const uint64_t expected = before.Revision;
    auto child = Child("ReserveAndHang", "/media/Next.2002.mkv", expected, "CHILD-RESERVED");
    Engine probe(dir_.File("db.sqlite"));
    const auto reserved = probe.Load();
    EXPECT_EQ(reserved.State.str(), c.name);
    EXPECT_FALSE(reserved.IdempotencyKey.empty());
    Kill(*child);

    Engine next(dir_.File("db.sqlite"));
    Context ctx = Context::Background();
    auto reset = next.module->ResetIdleInputOnStartup(ctx);
    ASSERT_TRUE(reset) << reset.error().message();
    EXPECT_TRUE(next.Logged("startup reset decision=recovered input_state=" + c.recovered_state));
    const auto after = next.Load();
    EXPECT_EQ(after.State, api::ActiveInputEmpty);
    EXPECT_EQ(after.Fence, reserved.Fence + 1);
    EXPECT_TRUE(after.ReservationID.empty());
    EXPECT_TRUE(after.IdempotencyKey.empty());
  }
}

// The input taken over by the ordinary recovery of its owner: an interrupted switch goes back
// to the input that was open.
TEST_F(ActiveInputProcessTest, AnInterruptedSwitchGoesBackToTheOpenInput) {
  api::ActiveInputRecord open;
  {
    Engine first(dir_.File("db.sqlite"));
    Context ctx = Context::Background();
    auto opened = first.module->OpenInput(ctx, kOwner, Request("/media/Film.2001.mkv", "open-1", 0));
    ASSERT_TRUE(opened) << opened.error().message();
    open = *opened;
  }
  auto child = Child("ReserveAndHang", "/media/Next.2002.mkv", open.Revision, "CHILD-RESERVED");
  Kill(*child);
  Engine next(dir_.File("db.sqlite"));
  Context ctx = Context::Background();
  // Wait for the child's lease to run out; the mutation context then recovers the input.
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(20));
  while (next.Load().LeaseExpiresAt.After(Time::Now())) ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(100)));
  auto fenced = next.module->activeMutationContext(ctx, kOwner, open.WorkflowID);
  ASSERT_TRUE(fenced) << fenced.error().message();
  const auto restored = next.Load();
  EXPECT_EQ(restored.State, api::ActiveInputActive);
  EXPECT_EQ(restored.InputID, open.InputID);
  EXPECT_EQ(restored.WorkflowID, open.WorkflowID);
  EXPECT_TRUE(restored.IdempotencyKey.empty());
  EXPECT_EQ(restored.CoordinatorID, next.module->coordinator().ProcessEpoch());
}

// A process killed after it began a fenced tracker submission: the effect's outcome is
// unknown, so the source may not be opened again until the user answered the reconcile
// action the legacy recovery publishes.
TEST_F(ActiveInputProcessTest, AnUnknownEffectBlocksTheSourceUntilReconciled) {
  const std::string source = "/media/Film.2001.mkv";
  auto child = Child("BeginEffectAndHang", source, 0, "CHILD-WORKING");
  Kill(*child);

  Engine next(dir_.File("db.sqlite"));
  Context ctx = Context::Background();
  auto reset = next.module->ResetIdleInputOnStartup(ctx);
  ASSERT_TRUE(reset) << reset.error().message();
  const auto emptied = next.Load();
  ASSERT_EQ(emptied.State, api::ActiveInputEmpty);

  auto refused = next.module->OpenInput(ctx, kOwner, Request(source, "open-again", emptied.Revision));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrExternalEffectOutcomeUnknown)) << refused.error().message();
  auto listed = next.module->LegacyRecoveryWorkflowIDs(ctx, kOwner);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  const api::WorkflowID workflow = listed->front();
  // Another source is not held up by it (its own source is known).
  auto other = next.module->LegacyRecoveryWorkflowIDsForSource(ctx, kOwner, "/media/Other.mkv");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());

  auto slot = next.module->RecoverLegacyInput(ctx, kOwner, workflow);
  ASSERT_TRUE(slot) << slot.error().message();
  EXPECT_TRUE(IsLegacyRecoverySlot(*slot));
  auto view = next.module->Current(ctx, kOwner, workflow);
  ASSERT_TRUE(view) << view.error().message();
  ASSERT_EQ(view->Workflow.RequiredActions.size(), 1u);
  const api::RequiredAction action = view->Workflow.RequiredActions.front();
  EXPECT_EQ(action.Kind.str(), "reconcile_submission");
  EXPECT_EQ(action.TrackerID.str(), "ABC");
  EXPECT_EQ(view->Workflow.Status, api::WorkflowStatusBlocked);
  // Again: the live slot is reused and the action found, nothing new is published.
  ASSERT_TRUE(next.module->RecoverLegacyInput(ctx, kOwner, workflow));
  EXPECT_EQ(next.module->Current(ctx, kOwner, workflow)->Workflow.RequiredActions.size(), 1u);

  // Only the answer to the action may change the workflow during the recovery.
  SetAudioAnalysisEnabledCommand toggle;
  toggle.WorkflowID = workflow;
  toggle.ExpectedRevision = view->Workflow.Revision;
  toggle.Enabled = true;
  toggle.IdempotencyKey = "toggle";
  auto busy = next.module->Execute(ctx, kOwner, toggle);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().SameAs(api::ErrActiveInputBusy));

  ResolveActionCommand answer;
  answer.WorkflowID = workflow;
  answer.ExpectedRevision = view->Workflow.Revision;
  answer.Answer.ActionID = action.ID;
  answer.Answer.WorkflowRevision = view->Workflow.Revision;
  answer.Answer.SelectedValues = {"not_completed"};
  answer.IdempotencyKey = "reconcile";
  auto resolved = next.module->Execute(ctx, kOwner, answer);
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_TRUE(resolved->Workflow.RequiredActions.empty());
  EXPECT_EQ(next.Load().State, api::ActiveInputEmpty);
  auto none = next.module->LegacyRecoveryWorkflowIDs(ctx, kOwner);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto reopened = next.module->OpenInput(ctx, kOwner, Request(source, "open-again", next.Load().Revision));
  EXPECT_TRUE(reopened) << reopened.error().message();
}

// Another process works on its input: the start-up reset waits (bounded) and reports busy.
TEST_F(ActiveInputProcessTest, StartupResetWhileAnotherProcessWorksIsBusy) {
  auto child = Child("WorkAndHang", "/media/Film.2001.mkv", 0, "CHILD-WORKING");
  Engine next(dir_.File("db.sqlite"), VerifyAsIs, {}, std::chrono::seconds(1));
  Context ctx = Context::Background();
  auto reset = next.module->ResetIdleInputOnStartup(ctx);
  ASSERT_FALSE(reset);
  EXPECT_TRUE(reset.error().Is(api::ErrActiveInputBusy)) << reset.error().message();
  EXPECT_EQ(next.Load().State, api::ActiveInputActive);
  Kill(*child);
}

}  // namespace active_input_process_test
}  // namespace strev::releaseworkflow
