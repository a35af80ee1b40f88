// Operation progress: how one update changes a status, how a burst of updates is written, and
// the events an operation status stands for.
#include <gtest/gtest.h>

#include "api/progress.h"
#include "operation_fixture.h"
#include "releaseworkflow/operation_events.h"
#include "releaseworkflow/operation_records.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {
namespace progress_test {

using testing::Gate;
using testing::kOwner;
using testing::OperationTest;
using testing::ProduceDupes;

api::WorkflowProgressUpdate Update(std::string item, std::string status, int64_t completed, int64_t total,
                                   std::string message = "", bool item_only = false) {
  api::WorkflowProgressUpdate u;
  u.Phase = "dupes";
  u.ItemID = std::move(item);
  u.Kind = "tracker";
  u.Label = u.ItemID;
  u.Status = api::StageStatus(std::move(status));
  u.Completed = completed;
  u.Total = total;
  u.Message = std::move(message);
  u.ItemOnly = item_only;
  return u;
}

api::WorkflowOperationItem Item(std::string id, std::string status, int64_t completed, int64_t total,
                                std::string message, std::string kind = "tracker") {
  api::WorkflowOperationItem i;
  i.ID = id;
  i.Kind = std::move(kind);
  i.Label = std::move(id);
  i.Phase = "dupes";
  i.Status = api::StageStatus(std::move(status));
  i.Completed = completed;
  i.Total = total;
  i.Message = std::move(message);
  return i;
}

struct ProgressCase {
  std::string name;
  api::WorkflowOperationStatus before;
  api::WorkflowProgressUpdate update;
  std::vector<api::WorkflowOperationItem> items;  // after
  int64_t completed, total, progress;
  std::string message;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

api::WorkflowOperationStatus With(std::vector<api::WorkflowOperationItem> items, int64_t completed = 0,
                                  int64_t total = 0, int64_t progress = 0) {
  api::WorkflowOperationStatus s;
  s.Phase = "old";
  s.Message = "old";
  s.Items = std::move(items);
  s.Completed = completed;
  s.Total = total;
  s.Progress = progress;
  return s;
}

class ApplyProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ApplyProgressTest, Applies) {
  api::WorkflowOperationStatus status = GetParam().before;
  applyWorkflowProgress(status, GetParam().update);
  EXPECT_EQ(status.Items, GetParam().items);
  EXPECT_EQ(status.Completed, GetParam().completed);
  EXPECT_EQ(status.Total, GetParam().total);
  EXPECT_EQ(status.Progress, GetParam().progress);
  EXPECT_EQ(status.Message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Updates, ApplyProgressTest,
    ::testing::Values(
        ProgressCase{"new_item_moves_the_counters", With({}), Update(" PTP ", "running", 1, 4, " checking "),
                     {Item("PTP", "running", 1, 4, "checking")}, 1, 4, 25, "checking"},
        ProgressCase{"settled_item_ignores_a_late_running_update",
                     With({Item("PTP", "completed", 4, 4, "done")}, 4, 4, 100), Update("PTP", "running", 1, 8, "again"),
                     {Item("PTP", "completed", 4, 4, "done")}, 4, 4, 100, "old"},
        ProgressCase{"settled_item_takes_a_failure", With({Item("PTP", "completed", 4, 4, "done")}, 4, 4, 100),
                     Update("PTP", "failed", 4, 4, "lost"), {Item("PTP", "failed", 4, 4, "lost")}, 4, 4, 100, "lost"},
        ProgressCase{"weaker_settled_status_keeps_the_failure_but_takes_counters",
                     With({Item("PTP", "failed", 1, 4, "lost")}), Update("PTP", "completed", 3, 4, "fine"),
                     {Item("PTP", "failed", 3, 4, "lost")}, 3, 4, 75, "fine"},
        ProgressCase{"negative_counters_count_as_zero_and_progress_never_drops", With({}, 5, 10, 50),
                     Update("", "running", -3, 40, "more"), {}, 5, 40, 50, "more"},
        ProgressCase{"item_only_update_leaves_operation_counters", With({}, 1, 2, 50),
                     Update("PTP", "running", 7, 9, "", true), {Item("PTP", "running", 7, 9, "")}, 1, 2, 50, ""},
        ProgressCase{"items_sort_by_kind_label_id_bytewise", With({Item("b", "running", 0, 0, "", "trackers")}),
                     Update("a", "running", 0, 0),
                     {Item("a", "running", 0, 0, ""), Item("b", "running", 0, 0, "", "trackers")}, 0, 0, 0, ""}),
    [](const auto& info) { return info.param.name; });

TEST(OperationEventsTest, EventsAreNumberedFromTheOperationSequence) {
  api::WorkflowOperationStatus s;
  s.ID = api::WorkflowOperationID("operation_1");
  s.WorkflowID = api::WorkflowID("workflow_1");
  s.Sequence = 3;
  s.Status = api::StageStatusRunning;
  s.Items = {Item("A", "failed", 0, 1, ""), Item("B", "completed", 1, 1, "")};
  s.Failures = {api::WorkflowFailure{{api::FailureInternal, {}, {}, {}, "x", api::RecoveryRetry}, api::TrackerID("A"), ""}};
  auto events = projectOperationEvents(s);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Sequence, 3000u);
  EXPECT_EQ(events[1].Sequence, 3001u);
  EXPECT_EQ(events[2].Sequence, 3002u);
  EXPECT_EQ(events[0].FailureCode, api::FailureInternal);  // the operation takes the first failure
  EXPECT_EQ(events[1].FailureCode, api::FailureInternal);  // the failure names tracker A
  EXPECT_TRUE(events[2].FailureCode.empty());              // not B
  EXPECT_EQ(events[1].Severity, api::WorkflowEventSeverityError);
  EXPECT_EQ(events[2].Severity, api::WorkflowEventSeverityDebug);

  // Only what changed is appended again.
  api::WorkflowOperationStatus next = s;
  next.Sequence = 4;
  EXPECT_TRUE(projectOperationEventChanges(s, next).empty());
  next.Items[1].Message = "uploaded";
  auto changed = projectOperationEventChanges(s, next);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].ScopeID, "B");
  EXPECT_EQ(changed[0].Sequence, 4002u);
}

TEST(OperationEventsTest, AFailedImageHostWithoutItsOwnFailureAsksForARetry) {
  api::WorkflowOperationStatus s;
  s.Sequence = 1;
  s.Status = api::StageStatusRunning;
  s.Items = {Item("attempt-1", "failed", 0, 3, "", "image_host")};
  auto events = projectOperationEvents(s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Scope, api::WorkflowEventScopeHost);
  EXPECT_EQ(events[1].FailureCode, api::FailureImageHostUnavailable);
  EXPECT_EQ(events[1].Recovery, api::RecoveryRetry);
  EXPECT_EQ(events[1].Severity, api::WorkflowEventSeverityWarn);
}

// ---- the durable reporter ----

class ProgressReporterTest : public OperationTest {
 protected:
  // The reporter's window is measured on a clock that stands still, so a slow machine cannot
  // make a burst look like updates a window apart; only the reporter's own timer ends it.
  void SetUp() override {
    OperationTest::SetUp();
    module_ = NewOperationModule({WithProgressClock(progress_clock_)});
    ASSERT_TRUE(module_);
  }

  std::shared_ptr<FakeClock> progress_clock_ = std::make_shared<FakeClock>(Time::Now());
  // Runs a check whose stage calls `body` with its context, then waits at the gate.
  api::WorkflowOperationID StartWith(std::function<void(const Context&)> body) {
    stage_ = [this, body](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
      body(call.ctx);
      TRY(gate_.Wait(call.ctx));
      return ProduceDupes(call);
    };
    auto started = module_->Start(ctx_, kOwner, Check("k1"));
    EXPECT_TRUE(started) << started.error().message();
    return started ? started->ID : api::WorkflowOperationID();
  }
  uint64_t Sequence(const api::WorkflowOperationID& id) { return StoredOperation(id).Status.Sequence; }

  Gate gate_;
};

TEST_F(ProgressReporterTest, ABurstIsOneWriteOneWindowAfterTheFirst) {
  std::atomic<uint64_t> after_first{0}, after_burst{0};
  std::atomic<bool> reported{false};
  Time first_at;
  const auto id = StartWith([&](const Context& ctx) {
    api::EmitWorkflowProgress(ctx, Update("PTP", "running", 0, 50));
    first_at = Time::Now();
    after_first = Sequence(*ExecutingOperationFromContext(ctx));
    for (int i = 1; i <= 50; ++i) api::EmitWorkflowProgress(ctx, Update("PTP", "running", i, 50));
    after_burst = Sequence(*ExecutingOperationFromContext(ctx));
    reported = true;
  });
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(5));
  while (!reported) ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(1)));
  EXPECT_EQ(after_first.load(), 3u);  // queued, running, the first update at once
  EXPECT_EQ(after_burst.load(), 3u);  // the burst waits for the window
  while (Sequence(id) == 3u) ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(2)));
  const Duration waited = Time::Now().Sub(first_at);
  EXPECT_GE(waited, std::chrono::milliseconds(90));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  ASSERT_TRUE(ctx_.Sleep(std::chrono::milliseconds(150)));
  const auto stored = StoredOperation(id).Status;
  EXPECT_EQ(stored.Sequence, 4u);  // the whole burst in one write
  EXPECT_EQ(stored.Completed, 50);
  ASSERT_EQ(stored.Items.size(), 1u);
  EXPECT_EQ(stored.Items[0].Completed, 50);
  gate_.Open();
  WaitSettled(*module_, id);
}

TEST_F(ProgressReporterTest, ASettledItemIsWrittenAtOnceWithWhatIsPending) {
  std::atomic<uint64_t> after_settled{0};
  std::atomic<bool> reported{false};
  const auto id = StartWith([&](const Context& ctx) {
    api::EmitWorkflowProgress(ctx, Update("PTP", "running", 0, 2));
    api::EmitWorkflowProgress(ctx, Update("BTN", "running", 0, 2));
    api::EmitWorkflowProgress(ctx, Update("PTP", "completed", 2, 2));
    after_settled = Sequence(*ExecutingOperationFromContext(ctx));
    reported = true;
  });
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(5));
  while (!reported) ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(1)));
  EXPECT_EQ(after_settled.load(), 4u);
  const auto stored = StoredOperation(id).Status;
  ASSERT_EQ(stored.Items.size(), 2u);
  EXPECT_EQ(stored.Items[0].ID, "BTN");
  EXPECT_EQ(stored.Items[1].Status, api::StageStatusCompleted);
  gate_.Open();
  WaitSettled(*module_, id);
}

TEST_F(ProgressReporterTest, PendingProgressIsWrittenBeforeTheCompletion) {
  const auto id = StartWith([&](const Context& ctx) {
    api::EmitWorkflowProgress(ctx, Update("PTP", "running", 0, 2));
    api::EmitDupeProgress(ctx, {"", " btn ", "searching", "looking", 1, 3, {}});
  });
  gate_.Open();
  const auto settled = WaitSettled(*module_, id);
  ASSERT_EQ(settled.Items.size(), 2u);
  EXPECT_EQ(settled.Items[0].ID, "BTN");
  EXPECT_EQ(settled.Items[0].Status, api::StageStatusRunning);
  EXPECT_EQ(settled.Items[0].Message, "looking");
  EXPECT_EQ(settled.Status, api::StageStatusCompleted);
}

}  // namespace progress_test
}  // namespace strev::releaseworkflow
