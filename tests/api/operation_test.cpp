#include "api/operation.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace operation_test {

WorkflowOperationStatus validOperation() {
  WorkflowOperationStatus s;
  s.ID = WorkflowOperationID("operation_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 3;
  s.Sequence = 1;
  s.Command = "composite_upload";
  s.Operation = OperationKindUploadExecute;
  s.Status = StageStatusRunning;
  s.StartedAt = Time::FromCivil(2024, 5, 6, 7, 8, 9);
  s.UpdatedAt = Time::FromCivil(2024, 5, 6, 7, 9, 0);
  return s;
}

TEST(WorkflowOperationStatusTest, RuleOrder) {
  struct Case {
    std::string name;
    std::function<void(WorkflowOperationStatus&)> change;
    std::string want;  // empty: valid
  } cases[] = {
      {"valid", [](auto&) {}, ""},
      {"blank id", [](auto& s) { s.ID = WorkflowOperationID(" "); }, "workflow operation: workflow operation id is required"},
      {"zero revision", [](auto& s) { s.Revision = 0; },
       "workflow operation: workflow operation revision must be positive"},
      {"id before workflow", [](auto& s) { s.ID = {}; s.WorkflowID = {}; },
       "workflow operation: workflow operation id is required"},
      {"no workflow", [](auto& s) { s.WorkflowID = WorkflowID(" "); },
       "workflow operation requires workflow id, command, and timestamps"},
      {"no command", [](auto& s) { s.Command = "\t"; }, "workflow operation requires workflow id, command, and timestamps"},
      {"no update time", [](auto& s) { s.UpdatedAt = Time(); },
       "workflow operation requires workflow id, command, and timestamps"},
      {"sequence 0", [](auto& s) { s.Sequence = 0; }, "workflow operation sequence must be positive"},
      {"progress 101", [](auto& s) { s.Progress = 101; }, "workflow operation progress must be between 0 and 100"},
      {"progress -1", [](auto& s) { s.Progress = -1; }, "workflow operation progress must be between 0 and 100"},
      {"100% with unknown total", [](auto& s) { s.Progress = 100; s.Completed = 3; }, ""},
      {"total below completed", [](auto& s) { s.Progress = 100; s.Completed = 3; s.Total = 2; },
       "workflow operation counts are invalid"},
      {"negative completed", [](auto& s) { s.Completed = -1; }, "workflow operation counts are invalid"},
      {"skipped with completion", [](auto& s) { s.Status = StageStatusSkipped; s.CompletedAt = s.UpdatedAt; },
       "non-terminal workflow operation cannot have completion time"},
      {"stale without completion", [](auto& s) { s.Status = StageStatusStale; },
       "terminal workflow operation requires completion time"},
      {"completed", [](auto& s) { s.Status = StageStatusCompleted; s.CompletedAt = s.UpdatedAt; }, ""},
      {"result without ref id",
       [](auto& s) { s.Result = WorkflowOperationResult{OperationResultDupes, 4, " ", 1}; },
       "workflow operation result requires kind, workflow revision, and exact ref"},
      {"result without kind", [](auto& s) { s.Result = WorkflowOperationResult{{}, 4, "dupes_1", 1}; },
       "workflow operation result requires kind, workflow revision, and exact ref"},
      {"result revision mismatch",
       [](auto& s) {
         s.Result = WorkflowOperationResult{OperationResultDupes, 4, "dupes_1", 1};
         s.ResultRevision = 5;
       },
       "workflow operation result revision mismatch"},
      {"result revision pending",
       [](auto& s) { s.Result = WorkflowOperationResult{OperationResultDupes, 4, "dupes_1", 1}; }, ""},
      {"time that cannot be stored", [](auto& s) { s.UpdatedAt = Time::FromCivil(10000, 1, 1); },
       "workflow operation: record cannot be encoded: Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (const auto& c : cases) {
    WorkflowOperationStatus s = validOperation();
    c.change(s);
    auto got = s.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(WorkflowOperationStatusTest, JsonKeysAndCloneKeepEverything) {
  WorkflowOperationStatus s = validOperation();
  s.Status = StageStatusCompleted;
  s.CompletedAt = s.UpdatedAt;
  s.Items = {WorkflowOperationItem{std::nullopt, "source_evidence", "preparation_phase", "Collect source evidence", "",
                                   StageStatusCompleted, 0, 0, ""}};
  s.Result = WorkflowOperationResult{OperationResultMedia, 4, "media_1", 2};
  auto encoded = json::Marshal(s);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded,
            R"({"id":"operation_1","workflowId":"workflow_1","revision":3,"sequence":1,"command":"composite_upload",)"
            R"("operation":"upload_execute","status":"completed","progress":0,"completed":0,"total":0,)"
            R"("items":[{"id":"source_evidence","kind":"preparation_phase","label":"Collect source evidence",)"
            R"("status":"completed"}],"result":{"kind":"media","workflowRevision":4,"refId":"media_1",)"
            R"("refRevision":2},"startedAt":"2024-05-06T07:08:09Z","updatedAt":"2024-05-06T07:09:00Z",)"
            R"("completedAt":"2024-05-06T07:09:00Z"})");
  auto copy = s.Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, s);
}

TEST(RequiredActionTest, JsonOmitsEmptyMembersAndAnswersKeepPresence) {
  RequiredAction a;
  a.ID = RequiredActionID("action_1");
  a.Kind = RequiredActionApproveTrackers;
  a.Status = RequiredActionStatusPending;
  a.WorkflowRevision = 7;
  a.Prompt = "Approve trackers?";
  a.Options = {RequiredActionOption{"BHD", "BHD", std::nullopt}};
  a.CreatedAt = Time::FromCivil(2024, 1, 2);
  EXPECT_EQ(*json::Marshal(a),
            R"({"id":"action_1","kind":"approve_trackers","status":"pending","workflowRevision":7,)"
            R"("prompt":"Approve trackers?","options":[{"value":"BHD","label":"BHD"}],)"
            R"("createdAt":"2024-01-02T00:00:00Z"})");

  RequiredActionAnswer answer;
  ASSERT_TRUE(json::Unmarshal(R"({"actionId":"action_1","workflowRevision":7,"confirmed":false})", answer));
  ASSERT_TRUE(answer.Confirmed.has_value()) << "an explicit no is kept apart from no answer";
  EXPECT_FALSE(*answer.Confirmed);
  EXPECT_FALSE(answer.TextValue.has_value());
  EXPECT_EQ(*json::Marshal(answer), R"({"actionId":"action_1","workflowRevision":7,"confirmed":false})");
}

TEST(WorkflowEventTest, JsonKeys) {
  WorkflowEvent e;
  e.Sequence = 9;
  e.WorkflowID = WorkflowID("workflow_1");
  e.Scope = WorkflowEventScopeTracker;
  e.ScopeID = "BHD";
  e.Lifecycle = OperationLifecycleTerminal;
  e.State = StageStatusFailed;
  e.Disposition = WorkflowDisposition("failed");
  e.Severity = WorkflowEventSeverityError;
  e.FailureCode = FailureTrackerAuthRequired;
  e.Recovery = RecoveryAuthenticateTrackers;
  e.Timestamp = Time::FromCivil(2024, 1, 2);
  EXPECT_EQ(*json::Marshal(e),
            R"({"sequence":9,"workflowId":"workflow_1","scope":"tracker","scopeId":"BHD","lifecycle":"terminal",)"
            R"("state":"failed","disposition":"failed","severity":"error","failureCode":"tracker_auth_required",)"
            R"("recovery":"authenticate_trackers","timestamp":"2024-01-02T00:00:00Z"})");
}

}  // namespace operation_test
}  // namespace strev::api
