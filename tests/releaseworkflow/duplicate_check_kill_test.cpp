// A durable duplicate check whose process is killed (SIGKILL) while the builder searches: no
// part of an assessment reaches the database, the next process interrupts the operation, and a
// new check then publishes normally. The child is this test binary run again with a filter,
// over the same database file.
#include <gtest/gtest.h>

#include "duplicate_stage_fixture.h"
#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/operation_events.h"
#include "services/db/repository.h"
#include "services/db/test_support.h"
#include "services/db/workflow_store.h"

namespace strev::releaseworkflow {
namespace duplicate_check_kill_test {

using namespace dupe_stage_testing;
using db::testing::ChildEnv;
using db::testing::ChildProcess;
using testing::kOwner;

constexpr char kEnvDB[] = "STREV_DUPE_KILL_DB";
constexpr char kEnvWorkflow[] = "STREV_DUPE_KILL_WORKFLOW";

// Searches forever once it has said so: the process is killed inside the build.
class HangingBuilder final : public DupeAssessmentBuilder {
 public:
  Result<BuiltDupeAssessment> Build(Context&, const api::DuplicateSubject&, const api::TrackerReleaseProjectionSet&,
                                    const api::TrackerPreflightAssessment&, const Time&, bool) const override {
    std::printf("\nCHILD-BUILDING\n");
    std::fflush(stdout);
    (void)Context::Background().Sleep(std::chrono::minutes(10));
    return Errorf("never");
  }
};

OperationTimings ShortLeases() {
  OperationTimings t;
  t.LeaseRenewal = std::chrono::milliseconds(300);
  t.LeaseLength = std::chrono::seconds(2);
  t.StartupRecoveryBound = std::chrono::seconds(15);
  return t;
}

struct Process {
  Process(const std::string& path, std::shared_ptr<DupeAssessmentBuilder> builder) {
    auto opened = db::OpenContext(Context::Background(), path);
    if (!opened) throw std::runtime_error(opened.error().message());
    sqlite = std::move(*opened);
    auto made_repo = PersistentRepository::New(std::make_shared<db::WorkflowStore>(sqlite.get()));
    if (!made_repo) throw std::runtime_error(made_repo.error().message());
    repo = *made_repo;
    auto preparer = std::make_shared<ReleasePreparerFunc>();
    preparer->DuplicateFunc = [](Context&, const api::DuplicateCheckInput&) -> Result<api::DuplicateSubject> {
      return api::DuplicateSubject{};
    };
    std::shared_ptr<const Clock> clock(&SystemClock(), [](const Clock*) {});
    auto made = Module::New(repo, std::make_shared<MemoryPrivateResourceStore>(), preparer,
                            {WithClock(clock), WithOperationTimings(ShortLeases()),
                             builder ? WithDupeAssessmentBuilder(std::move(builder)) : Option()});
    if (!made) throw std::runtime_error(made.error().message());
    module = std::move(*made);
  }
  ~Process() { (void)module->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10))); }

  State Load(const api::WorkflowID& id) {
    Context ctx = Context::Background();
    auto state = repo->Load(ctx, kOwner, id);
    if (!state) throw std::runtime_error(state.error().message());
    return *state;
  }

  std::unique_ptr<db::SQLiteRepository> sqlite;
  std::shared_ptr<PersistentRepository> repo;
  std::unique_ptr<Module> module;
};

CheckDuplicatesCommand Check(const api::WorkflowID& workflow, api::WorkflowRevision expected, std::string key) {
  CheckDuplicatesCommand c;
  c.WorkflowID = workflow;
  c.ExpectedRevision = expected;
  c.IdempotencyKey = std::move(key);
  return c;
}

// Seeds an assessable workflow in this process (so that no restart repair moves its revision).
void SeedWorkflow(Process& process, const api::WorkflowID& id) {
  CreateWorkflowCommand create;
  create.WorkflowID = id;
  create.SourcePath = kReleaseRef.SourcePath;
  create.IdempotencyKey = "create";
  Context ctx = Context::Background();
  auto created = process.module->Execute(ctx, kOwner, create);
  ASSERT_TRUE(created) << created.error().message();
  State s = process.Load(id);
  MakeAssessable(s, Time::Now(), {"AAA", "BBB"});
  s.ProcessEpoch = process.module->coordinator().ProcessEpoch();
  s.Workflow.Revision += 1;
  ASSERT_TRUE(process.repo->Save(ctx, kOwner, s.Workflow.Revision - 1, s));
}

// Starts a check at the stored revision; a process that first repairs the workflow after a
// restart moves that revision once, so a conflict is retried once.
Result<api::WorkflowOperationStatus> StartCheck(Process& process, const api::WorkflowID& id, const std::string& key) {
  Context ctx = Context::Background();
  auto started = process.module->Start(ctx, kOwner, Check(id, process.Load(id).Workflow.Revision, key));
  if (!started && started.error().Is(ErrRevisionConflict)) {
    started = process.module->Start(ctx, kOwner, Check(id, process.Load(id).Workflow.Revision, key + "-again"));
  }
  return started;
}

// Child: seeds the workflow, starts the check as a durable operation and waits to be killed.
TEST(DISABLED_DupeCheckKillChild, StartAndHang) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  Process child(path, std::make_shared<HangingBuilder>());
  const api::WorkflowID id(ChildEnv(kEnvWorkflow));
  SeedWorkflow(child, id);
  auto started = StartCheck(child, id, "child");
  ASSERT_TRUE(started) << started.error().message();
  (void)Context::Background().Sleep(std::chrono::minutes(10));
}

TEST(DuplicateCheckKill, AKilledCheckPublishesNothingAndTheNextCheckSucceeds) {
  db::testing::TempDir dir;
  const std::string path = dir.File("db.sqlite");
  db::testing::WorkflowDB db(path);

  const api::WorkflowID id("workflow_killed_check");

  {
    ChildProcess child("DISABLED_DupeCheckKillChild.StartAndHang", {{kEnvDB, path}, {kEnvWorkflow, id.str()}});
    ASSERT_TRUE(child.WaitForLine("CHILD-BUILDING", std::chrono::seconds(30)));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
  }
  // Nothing of the check was committed: the row is the one the child seeded.
  EXPECT_EQ(db::testing::QueryInt(db.raw(), "SELECT revision FROM release_workflow_states"), 2);

  Process next(path, std::make_shared<ScriptedDupeBuilder>());
  Context ctx = Context::Background();
  auto recovered = next.module->recoverOperationsOnce(ctx, true, Duration::zero());
  ASSERT_TRUE(recovered) << recovered.error().message();
  auto interrupted = next.module->Current(ctx, kOwner, id);
  ASSERT_TRUE(interrupted) << interrupted.error().message();
  ASSERT_TRUE(interrupted->Operation);
  EXPECT_EQ(interrupted->Operation->Status, api::StageStatusInterrupted);
  EXPECT_FALSE(interrupted->Workflow.Dupes);
  EXPECT_TRUE(next.Load(id).Dupes.empty());

  auto started = StartCheck(next, id, "after-kill");
  ASSERT_TRUE(started) << started.error().message();
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(30));
  api::WorkflowOperationStatus status;
  for (;;) {
    auto current = next.module->Operation(ctx, kOwner, id, started->ID);
    ASSERT_TRUE(current) << current.error().message();
    status = *current;
    if (isTerminalProgressStatus(status.Status)) break;
    ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(20))) << "the new check did not settle";
  }
  EXPECT_EQ(status.Status, api::StageStatusCompleted) << status.Message;
  const State after = next.Load(id);
  ASSERT_TRUE(after.Workflow.Dupes);
  EXPECT_EQ(after.Dupes.size(), 1u);
  EXPECT_EQ(after.Dupes.at(after.Workflow.Dupes->ID).Results.size(), 2u);
}

}  // namespace duplicate_check_kill_test
}  // namespace strev::releaseworkflow
