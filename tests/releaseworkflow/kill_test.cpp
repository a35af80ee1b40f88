// A fenced tracker submission begun by a process that is killed with SIGKILL before it could
// complete it: no later process may submit the same content to the same site blindly. Every
// process here is a real one (this test binary, run again with a filter), and the database
// is a real file they share.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "api/external_effects.h"
#include "base/strings.h"
#include "releaseworkflow/effect_reporter.h"
#include "releaseworkflow/sqlite_effects.h"
#include "services/db/workflow_fixture.h"

namespace strev::releaseworkflow {
namespace kill_test {

using db::testing::ActiveInputFor;
using db::testing::ChildEnv;
using db::testing::ChildProcess;
using db::testing::ContentIdentity;
using db::testing::kCoordinator;
using db::testing::QueryText;
using db::testing::QueryTexts;
using db::testing::StateRecord;
using db::testing::TempDir;
using db::testing::WithAuthority;
using db::testing::WorkflowDB;

constexpr char kEnvDB[] = "STREV_KILL_TEST_DB";
constexpr char kEnvOut[] = "STREV_KILL_TEST_OUT";
constexpr char kEnvCoordinator[] = "STREV_KILL_TEST_COORDINATOR";
constexpr char kEnvFence[] = "STREV_KILL_TEST_FENCE";
constexpr char kEnvWorkflow[] = "STREV_KILL_TEST_WORKFLOW";
constexpr std::string_view kSite = "https://tracker.example";
constexpr std::string_view kNewCoordinator = "process_fedcba9876543210fedcba9876543210";

api::WorkflowExternalEffect Submission(std::string_view coordinator, uint64_t fence) {
  return {api::EffectKindTrackerSubmission, "PTP", api::WorkflowFingerprint("fp-upload"),
          api::SubmissionFenceAuthority{ContentIdentity(7), std::string(kSite), std::string(coordinator), fence}};
}

// The reporter of one operation over an already migrated database, and the context that
// carries it with the given active-input authority.
struct OperationRun {
  OperationRun(const std::string& path, std::string_view workflow, std::string_view operation, std::string_view coordinator,
      uint64_t fence) {
    auto opened = db::OpenContext(Context::Background(), path);
    if (!opened) throw std::runtime_error(opened.error().message());
    repo = std::move(*opened);
    auto store = std::make_shared<db::WorkflowStore>(repo.get());
    reporter = std::make_shared<DurableExternalEffectReporter>(
        std::make_shared<SQLiteEffectDurability>(store), api::WorkflowScope{"cli", api::WorkflowID(workflow)},
        api::WorkflowOperationID(operation), SystemClock());
    ctx = api::WithWorkflowExternalEffectReporter(WithAuthority(Context::Background(), fence, coordinator), reporter);
  }
  std::unique_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<DurableExternalEffectReporter> reporter;
  Context ctx = Context::Background();
};

// How a begin answered, as one line: "started <id>", "already <id>", "unknown <id>" or
// "error <message>".
std::string Answer(const Result<api::WorkflowExternalEffectReceipt>& begun) {
  if (begun) return fmt::format("{} {}", begun->AlreadySucceeded ? "already" : "started", begun->EffectID);
  if (begun.error().Is(api::ErrExternalEffectOutcomeUnknown)) {
    auto receipt = api::OutcomeUnknownReceipt(begun.error());
    return fmt::format("unknown {}", receipt ? receipt->EffectID : "?");
  }
  return "error " + begun.error().message();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// Child: begins the submission and then "waits for the tracker" until it is killed.
TEST(DISABLED_KillChild, BeginSubmissionAndHang) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  OperationRun run(path, "wf-a", "op-1", kCoordinator, 1);
  auto begun = api::BeginWorkflowExternalEffect(run.ctx, Submission(kCoordinator, 1));
  WriteFile(ChildEnv(kEnvOut), Answer(begun));
  std::printf("\nCHILD-BEGUN\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::minutes(10));
}

// Child: a fresh process that tries the same submission and reports how it was answered.
TEST(DISABLED_KillChild, BeginSubmissionAgain) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  const std::string coordinator = ChildEnv(kEnvCoordinator);
  const uint64_t fence = std::stoull(ChildEnv(kEnvFence));
  OperationRun run(path, ChildEnv(kEnvWorkflow), "op-2", coordinator, fence);
  WriteFile(ChildEnv(kEnvOut), Answer(api::BeginWorkflowExternalEffect(run.ctx, Submission(coordinator, fence))));
  std::printf("\nCHILD-ANSWERED\n");
  std::fflush(stdout);
}

class KillTest : public ::testing::Test {
 protected:
  KillTest() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    db_.CreateState("wf-b");
    db_.SetActiveInput(ActiveInputFor("wf-a"));
  }

  // Runs a new process that begins the submission for `workflow` under the given authority.
  std::string AnswerOfNewProcess(std::string_view workflow, std::string_view coordinator, uint64_t fence) {
    const std::string out = dir_.File("answer.txt");
    std::remove(out.c_str());
    ChildProcess child("DISABLED_KillChild.BeginSubmissionAgain",
                       {{kEnvDB, dir_.File("db.sqlite")},
                        {kEnvOut, out},
                        {kEnvCoordinator, std::string(coordinator)},
                        {kEnvFence, std::to_string(fence)},
                        {kEnvWorkflow, std::string(workflow)}});
    EXPECT_TRUE(child.WaitForLine("CHILD-ANSWERED", std::chrono::seconds(30)));
    EXPECT_EQ(child.Wait(), 0);
    return ReadFile(out);
  }

  TempDir dir_;
  WorkflowDB db_;
};

TEST_F(KillTest, AKilledSubmissionIsReconciledNeverRepeated) {
  // 1. A process begins the submission and dies before it learns the outcome.
  std::string child_effect;
  {
    ChildProcess child("DISABLED_KillChild.BeginSubmissionAndHang",
                       {{kEnvDB, dir_.File("db.sqlite")}, {kEnvOut, dir_.File("begun.txt")}});
    ASSERT_TRUE(child.WaitForLine("CHILD-BEGUN", std::chrono::seconds(30)));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
    const std::string begun = ReadFile(dir_.File("begun.txt"));
    ASSERT_TRUE(HasPrefix(begun, "started effect_")) << begun;
    child_effect = begun.substr(std::string_view("started ").size());
  }
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status || ' ' || effect_id FROM submission_fences"), "started " + child_effect);
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM release_workflow_effects"), "started");

  // 2. A new coordinator takes the input over once the dead one's lease is gone; the dead
  //    one's fence number is now stale.
  auto taken = ActiveInputFor("wf-a", 2);
  taken.CoordinatorID = std::string(kNewCoordinator);
  db_.SetActiveInput(taken);

  // 3. A new process trying the same submission is refused and told which attempt is open.
  EXPECT_EQ(AnswerOfNewProcess("wf-a", kNewCoordinator, 2), "unknown " + child_effect);
  // The dead coordinator's authority is no good any more.
  EXPECT_EQ(AnswerOfNewProcess("wf-a", kCoordinator, 1), "error workflow external effect begin: release workflow "
                                                          "fence external effect: active input: coordinator lease lost");
  // Another workflow submitting the same content to the same site is refused too, without
  // being handed the other workflow's effect.
  auto for_b = ActiveInputFor("wf-b", 3);
  for_b.CoordinatorID = std::string(kNewCoordinator);
  db_.SetActiveInput(for_b);
  EXPECT_EQ(AnswerOfNewProcess("wf-b", kNewCoordinator, 3), "unknown ");
  taken.Fence = 4;
  taken.Revision = 4;
  db_.SetActiveInput(taken);

  // 4. Recovery marks the dead operation's effects unknown: still refused.
  Context held = WithAuthority(Context::Background(), 4, kNewCoordinator);
  ASSERT_TRUE(db_.store().MarkReleaseWorkflowOperationEffectsUnknown(
      held, "cli", api::WorkflowID("wf-a"), api::WorkflowOperationID("op-1"), Time::Now()));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT status FROM submission_fences UNION ALL "
                                  "SELECT status FROM release_workflow_effects"),
            (std::vector<std::string>{"unknown", "unknown"}));
  EXPECT_EQ(AnswerOfNewProcess("wf-a", kNewCoordinator, 4), "unknown " + child_effect);
  EXPECT_EQ(QueryText(db_.raw(), "SELECT COUNT(*) FROM release_workflow_effects"), "1");

  // 5. Only the user's confirmation that it did not happen, saved with the workflow, gives
  //    the content back; then the submission may begin afresh.
  auto confirmation = StateRecord("wf-a", 2);
  confirmation.EffectResolution = api::ReleaseWorkflowEffectResolution{
      api::EffectKindTrackerSubmission, "PTP", {{child_effect, api::WorkflowOperationID("op-1"), false}}};
  ASSERT_TRUE(db_.store().SaveReleaseWorkflowState(held, 1, confirmation));
  const std::string again = AnswerOfNewProcess("wf-a", kNewCoordinator, 4);
  EXPECT_TRUE(HasPrefix(again, "started effect_")) << again;
  EXPECT_NE(again, "started " + child_effect);
}

TEST_F(KillTest, ConcurrentProcessesObtainTheFenceOnce) {
  // Several processes of the lease holder race to submit the same content.
  constexpr int kRacers = 4;
  std::vector<std::unique_ptr<ChildProcess>> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.push_back(std::make_unique<ChildProcess>(
        "DISABLED_KillChild.BeginSubmissionAgain",
        std::vector<std::pair<std::string, std::string>>{{kEnvDB, dir_.File("db.sqlite")},
                                                         {kEnvOut, dir_.File(fmt::format("race-{}.txt", i))},
                                                         {kEnvCoordinator, std::string(kCoordinator)},
                                                         {kEnvFence, "1"},
                                                         {kEnvWorkflow, "wf-a"}}));
  }
  for (auto& racer : racers) {
    EXPECT_TRUE(racer->WaitForLine("CHILD-ANSWERED", std::chrono::seconds(60)));
    EXPECT_EQ(racer->Wait(), 0);
  }
  std::vector<std::string> started;
  std::vector<std::string> refused;
  for (int i = 0; i < kRacers; ++i) {
    const std::string answer = ReadFile(dir_.File(fmt::format("race-{}.txt", i)));
    if (HasPrefix(answer, "started ")) {
      started.push_back(answer.substr(8));
    } else {
      refused.push_back(answer);
    }
  }
  ASSERT_EQ(started.size(), 1u) << Join(refused, "; ");
  for (const std::string& answer : refused) EXPECT_EQ(answer, "unknown " + started[0]);
  EXPECT_EQ(QueryText(db_.raw(), "SELECT COUNT(*) || ' ' || effect_id FROM submission_fences"), "1 " + started[0]);
}

}  // namespace kill_test
}  // namespace strev::releaseworkflow
