// A durable operation whose process is killed with SIGKILL while its command runs: another
// process refuses to start work on the workflow while the dead one's lease is live, and
// settles the operation once the lease has run out. Every process here is a real one (this
// test binary run again with a filter) over one database file.
#include <gtest/gtest.h>

#include <fstream>

#include "api/external_effects.h"
#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/operation_events.h"
#include "releaseworkflow/request_context.h"
#include "services/db/repository.h"
#include "services/db/test_support.h"
#include "services/db/workflow_store.h"

namespace strev::releaseworkflow {
namespace operation_kill_test {

using db::testing::ChildEnv;
using db::testing::ChildProcess;
using db::testing::QueryText;
using testing::kOwner;

constexpr char kEnvDB[] = "STREV_OPERATION_KILL_DB";
constexpr char kEnvWorkflow[] = "STREV_OPERATION_KILL_WORKFLOW";
constexpr char kEnvKey[] = "STREV_OPERATION_KILL_KEY";
constexpr char kEnvOut[] = "STREV_OPERATION_KILL_OUT";

std::shared_ptr<const Clock> RealClock() { return {&SystemClock(), [](const Clock*) {}}; }

// The child's leases are short so that the parent sees them run out within seconds.
OperationTimings ShortLeases() {
  OperationTimings t;
  t.LeaseRenewal = std::chrono::milliseconds(300);
  t.LeaseLength = std::chrono::seconds(2);
  t.StartupRecoveryBound = std::chrono::seconds(15);
  return t;
}

struct Engine {
  explicit Engine(const std::string& path, StageOperations stages = {}) {
    auto opened = db::OpenContext(Context::Background(), path);
    if (!opened) throw std::runtime_error(opened.error().message());
    sqlite = std::move(*opened);
    auto repo = PersistentRepository::New(std::make_shared<db::WorkflowStore>(sqlite.get()));
    if (!repo) throw std::runtime_error(repo.error().message());
    auto made = Module::New(*repo, std::make_shared<MemoryPrivateResourceStore>(),
                            std::make_shared<ReleasePreparerFunc>(),
                            {WithClock(RealClock()), WithStageOperations(std::move(stages)), WithOperationTimings(ShortLeases())});
    if (!made) throw std::runtime_error(made.error().message());
    module = std::move(*made);
  }
  ~Engine() { (void)module->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10))); }
  std::unique_ptr<db::SQLiteRepository> sqlite;
  std::unique_ptr<Module> module;
};

CheckDuplicatesCommand Check(std::string_view workflow, std::string key) {
  CheckDuplicatesCommand c;
  c.WorkflowID = api::WorkflowID(workflow);
  c.ExpectedRevision = 1;
  c.IdempotencyKey = std::move(key);
  return c;
}

// Child: starts a duplicate check whose stage begins an image upload and then hangs until the
// process is killed.
TEST(DISABLED_OperationKillChild, RunAndHang) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  StageOperations stages;
  stages.checkDuplicates = [](StageCall& call, const CheckDuplicatesCommand&) -> Result<api::ReleaseWorkflowCurrent> {
    auto begun = api::BeginWorkflowExternalEffect(
        call.ctx, {api::EffectKindImageHosting, "imgbox", api::WorkflowFingerprint("fp-images"), std::nullopt});
    if (!begun) return begun.error();
    {
      std::ofstream out(ChildEnv(kEnvOut), std::ios::trunc);
      out << ExecutingOperationFromContext(call.ctx)->str();
    }
    std::printf("\nCHILD-RUNNING\n");
    std::fflush(stdout);
    (void)Context::Background().Sleep(std::chrono::minutes(10));
    return Error::New("never");
  };
  Engine engine(path, stages);
  Context ctx = Context::Background();
  auto started = engine.module->Start(ctx, kOwner, Check(ChildEnv(kEnvWorkflow), ChildEnv(kEnvKey)));
  ASSERT_TRUE(started) << started.error().message();
  (void)Context::Background().Sleep(std::chrono::minutes(10));
}

class OperationKillTest : public ::testing::Test {
 protected:
  OperationKillTest() : db_(dir_.File("db.sqlite")) {}

  void SetUp() override {
    Engine engine(dir_.File("db.sqlite"));
    CreateWorkflowCommand create;
    create.SourcePath = "/media/Film.2001.mkv";
    create.IdempotencyKey = "create";
    Context ctx = Context::Background();
    auto created = engine.module->Execute(ctx, kOwner, create);
    ASSERT_TRUE(created) << created.error().message();
    workflow_ = created->Workflow.ID.str();
  }

  // Runs a child that starts an operation with `key`, kills it once the command runs, and
  // returns the operation's id.
  api::WorkflowOperationID KilledOperation(const std::string& key) {
    const std::string out = dir_.File("operation.txt");
    ChildProcess child("DISABLED_OperationKillChild.RunAndHang",
                       {{kEnvDB, dir_.File("db.sqlite")}, {kEnvWorkflow, workflow_}, {kEnvKey, key}, {kEnvOut, out}});
    EXPECT_TRUE(child.WaitForLine("CHILD-RUNNING", std::chrono::seconds(30)));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
    std::ifstream in(out);
    std::string id;
    std::getline(in, id);
    return api::WorkflowOperationID(id);
  }

  api::WorkflowOperationStatus WaitSettled(Engine& engine, const api::WorkflowOperationID& id) {
    const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(20));
    for (;;) {
      Context ctx = Context::Background();
      auto status = engine.module->Operation(ctx, kOwner, api::WorkflowID(workflow_), id);
      if (status && isTerminalProgressStatus(status->Status)) return *status;
      if (!deadline.Sleep(std::chrono::milliseconds(50))) {
        ADD_FAILURE() << "operation did not settle";
        return status ? *status : api::WorkflowOperationStatus{};
      }
    }
  }

  db::testing::TempDir dir_;
  db::testing::WorkflowDB db_;
  std::string workflow_;
};

TEST_F(OperationKillTest, ALiveLeaseBlocksTheWorkflowAndAnExpiredOneIsRecovered) {
  const auto id = KilledOperation("child-1");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM release_workflow_effects"), "started");

  // Before the dead process's lease runs out, its operation still owns the workflow.
  Engine parent(dir_.File("db.sqlite"));
  Context ctx = Context::Background();
  auto refused = parent.module->Start(ctx, kOwner, Check(workflow_, "parent-1"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrOperationConflict)) << refused.error().message();

  // Once it has run out, the recovery task of that first call settles the operation. The
  // command was retained in the dead process's memory only, so it cannot be resumed.
  const auto settled = WaitSettled(parent, id);
  EXPECT_EQ(settled.Status, api::StageStatusInterrupted);
  EXPECT_EQ(settled.Message, "Operation interrupted by process restart. Retry the stage.");
  ASSERT_EQ(settled.Failures.size(), 1u);
  EXPECT_EQ(settled.Failures[0].Failure.Code, api::FailureStaleReview);
  EXPECT_EQ(settled.Failures[0].Resource, "The retained operation command is unavailable.");
  // The image upload it had begun may or may not have happened.
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM release_workflow_effects"), "unknown");
  // The workflow is free again.
  auto next = parent.module->Start(ctx, kOwner, Check(workflow_, "parent-2"));
  EXPECT_TRUE(next) << next.error().message();
}

TEST_F(OperationKillTest, StartUpRecoveryWaitsForTheLeaseAndInterrupts) {
  const auto id = KilledOperation("child-2");
  ASSERT_FALSE(id.empty());
  Engine restarted(dir_.File("db.sqlite"));
  Context ctx = Context::Background();
  const Time before = Time::Now();
  auto recovered = restarted.module->recoverOperationsOnce(ctx, true, Duration::zero());
  ASSERT_TRUE(recovered) << recovered.error().message();
  EXPECT_GT(Time::Now().Sub(before), std::chrono::milliseconds(200));  // it waited for the lease
  auto record = restarted.module->Operation(ctx, kOwner, api::WorkflowID(workflow_), id);
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(record->Status, api::StageStatusInterrupted);
  ASSERT_EQ(record->Failures.size(), 1u);
  EXPECT_EQ(record->Failures[0].Resource, "Operation interrupted by process restart.");
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM release_workflow_effects"), "unknown");
}

}  // namespace operation_kill_test
}  // namespace strev::releaseworkflow
