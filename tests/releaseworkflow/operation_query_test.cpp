// The read side: an operation's events, paged past other operations' events, and the events
// the current view shows of a long-lived workflow.
#include <gtest/gtest.h>

#include "operation_fixture.h"
#include "releaseworkflow/continuation.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace operation_query_test {

using testing::kOwner;
using testing::OperationTest;

class QueryTest : public OperationTest {
 protected:
  // Appends `count` events, alternating between operations A and B, numbered from 1.
  void AppendAlternating(int count) {
    std::vector<api::WorkflowEvent> events;
    for (int i = 1; i <= count; ++i) {
      api::WorkflowEvent e;
      e.Sequence = static_cast<uint64_t>(i);
      e.WorkflowID = id_;
      e.OperationID = api::WorkflowOperationID(i % 2 == 1 ? "operation_a" : "operation_b");
      e.Command = "check_duplicates";
      e.Scope = api::WorkflowEventScopeWorkflow;
      e.ScopeID = id_.str();
      e.State = api::StageStatusRunning;
      e.Message = std::to_string(i);
      e.Timestamp = clock_->Now();
      events.push_back(std::move(e));
    }
    ASSERT_TRUE(repo_->AppendEvents(ctx_, kOwner, id_, events));
  }
  // Plants a settled operation record so that its events can be queried.
  void PlantOperation(std::string_view id) {
    api::ReleaseWorkflowOperationRecord r;
    r.OwnerID = std::string(kOwner);
    r.WorkflowID = id_;
    r.OperationID = api::WorkflowOperationID(id);
    r.ExpectedRevision = 1;
    r.CommandFingerprint = api::WorkflowFingerprint("fp");
    r.ProcessEpoch = module_->coordinator().ProcessEpoch();
    r.Status.ID = r.OperationID;
    r.Status.WorkflowID = id_;
    r.Status.Revision = 1;
    r.Status.Sequence = 1;
    r.Status.Command = "check_duplicates";
    r.Status.Operation = api::OperationKindDuplicateCheck;
    r.Status.Status = api::StageStatusFailed;
    r.Status.StartedAt = clock_->Now();
    r.Status.UpdatedAt = clock_->Now();
    r.Status.CompletedAt = clock_->Now();
    auto created = repo_->CreateOperation(ctx_, r);
    ASSERT_TRUE(created) << created.error().message();
  }
  std::vector<std::string> Messages(const std::vector<api::WorkflowEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.Message);
    return out;
  }
};

struct LimitCase {
  int64_t limit;
  uint64_t after;
  size_t want;
  std::string first;
};

TEST_F(QueryTest, OperationEventsSkipOtherOperationsAndCapTheLimit) {
  PlantOperation("operation_a");
  AppendAlternating(2400);  // 1200 events of each operation, over three pages
  for (const LimitCase& c : {LimitCase{3, 0, 3, "1"}, LimitCase{3, 4, 3, "5"}, LimitCase{0, 0, 1000, "1"},
                             LimitCase{-1, 0, 1000, "1"}, LimitCase{5000, 0, 1000, "1"}, LimitCase{1000, 2000, 200, "2001"}}) {
    auto events = module_->OperationEvents(ctx_, kOwner, id_, api::WorkflowOperationID("operation_a"), c.after, c.limit);
    ASSERT_TRUE(events) << events.error().message();
    EXPECT_EQ(events->size(), c.want) << "limit " << c.limit << " after " << c.after;
    ASSERT_FALSE(events->empty());
    EXPECT_EQ(events->front().Message, c.first);
    for (const auto& e : *events) EXPECT_EQ(e.OperationID.str(), "operation_a");
  }
  // Events of an operation that has no record are not answered.
  auto unknown = module_->OperationEvents(ctx_, kOwner, id_, api::WorkflowOperationID("operation_b"), 0, 3);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(ErrNotFound));
  EXPECT_EQ(unknown.error().message(), "release workflow operation events query: release workflow not found");
}

// A workflow with a long history shows where it stands now: its latest events, in order.
TEST_F(QueryTest, TheCurrentViewShowsTheLatestThousandEvents) {
  AppendAlternating(1005);
  auto current = module_->Current(ctx_, kOwner, id_);
  ASSERT_TRUE(current) << current.error().message();
  const auto& events = current->Continuation.Events;
  ASSERT_EQ(events.size(), 1000u);
  EXPECT_EQ(events.front().Message, "6");
  EXPECT_EQ(events.back().Message, "1005");
}

TEST_F(QueryTest, TheCurrentViewListsTheTenGoalsWithWhyTheyWait) {
  auto current = module_->Current(ctx_, kOwner, id_);
  ASSERT_TRUE(current) << current.error().message();
  std::vector<std::string> rows;
  for (const auto& g : current->Continuation.AvailableGoals) {
    rows.push_back(g.Goal.str() + " " + (g.Available ? "yes" : "no") + " " + g.ReasonCode);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "prepared yes available", "input_ready no preparation_required",
                      "trackers_projected no preparation_required", "trackers_assessed no preparation_required",
                      "duplicates_decided no preparation_required", "media_ready no trackers_required",
                      "descriptions_ready no trackers_required", "upload_reviewed no trackers_required",
                      "dry_run no trackers_required", "uploaded no trackers_required"}));
  EXPECT_EQ(current->Continuation.Lifecycle, api::OperationLifecycleReady);
  EXPECT_EQ(current->Continuation.Disposition, api::WorkflowDispositionNone);
}

struct OutcomeCase {
  std::string name;
  std::string workflow_status;
  std::string operation_status;  // empty: none
  std::string lifecycle, disposition;
};

TEST(ContinuationTest, TheWorkflowOutcomeWithoutLanes) {
  for (const OutcomeCase& c : {OutcomeCase{"fresh", "draft", "", "ready", "none"},
                               OutcomeCase{"canceled_while_running", "canceled", "running", "terminal", "canceled"},
                               OutcomeCase{"running", "active", "running", "running", "none"},
                               OutcomeCase{"settled_operation_is_ignored", "active", "failed", "ready", "none"},
                               OutcomeCase{"completed", "completed", "completed", "terminal", "succeeded"}}) {
    api::ReleaseWorkflowCurrent view;
    view.Workflow.Status = api::WorkflowStatus(c.workflow_status);
    if (!c.operation_status.empty()) {
      view.Operation = api::WorkflowOperationStatus{};
      view.Operation->Status = api::StageStatus(c.operation_status);
    }
    auto [lifecycle, disposition] = reduceWorkflowOutcome({}, view);
    EXPECT_EQ(lifecycle.str(), c.lifecycle) << c.name;
    EXPECT_EQ(disposition.str(), c.disposition) << c.name;
    auto goals = projectAvailableGoals(Time(), view);
    ASSERT_EQ(goals.size(), 10u);
    if (c.workflow_status == "canceled") {
      EXPECT_EQ(goals[9].ReasonCode, "workflow_canceled") << c.name;
    }
    if (c.operation_status == "running" && c.workflow_status != "canceled") {
      EXPECT_EQ(goals[0].ReasonCode, "operation_active") << c.name;
    }
  }
}

}  // namespace operation_query_test
}  // namespace strev::releaseworkflow
