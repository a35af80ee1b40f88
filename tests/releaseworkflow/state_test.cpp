// The State document: its members and their JSON form, the repairs every load applies and
// the deep copies handed to callers.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "json/codec.h"
#include "json/value.h"
#include "releaseworkflow/persistent_repository.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {
namespace state_test {

std::vector<std::string> KeysOf(const std::string& text) {
  auto parsed = json::Parse(text);
  EXPECT_TRUE(parsed) << parsed.error().message();
  std::vector<std::string> keys;
  for (const auto& member : parsed->as_object()) keys.push_back(member.key);
  return keys;
}

const json::Value* Member(const json::Value& object, std::string_view key) {
  for (const auto& member : object.as_object()) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

State Minimal() {
  State state;
  state.OwnerID = "cli";
  state.Workflow.ID = api::WorkflowID("workflow_1");
  state.Workflow.Revision = 1;
  state.Workflow.Status = api::WorkflowStatusDraft;
  return state;
}

TEST(StateTest, JsonHasEveryMemberInOrderWithThreeLeftOutWhenEmpty) {
  State state = Minimal();
  state.DescriptionReuse = api::ReusableDescriptionRecord{"/media/Film.2001.mkv", {}};
  auto encoded = json::Marshal(state);
  ASSERT_TRUE(encoded) << encoded.error().message();
  const std::vector<std::string> want = {
      "OwnerID", "ProcessEpoch", "TrackerDecisionMode", "Workflow", "Corrections", "PendingCorrectionConfirmation",
      "PreparationInput", "TrackerScope", "PreparationDemand", "TrackerInputAnswers", "FactInstructions", "Releases",
      "InputReadiness", "Catalogs", "Runtimes", "Selections", "ProjectionInstructions", "Projections", "Preflights",
      "Dupes", "PendingDuplicateReuse", "TrackerApprovals", "Media", "HDRAnalyses", "HDRExtractions",
      "HDRMeasurements", "HDRPendingRequest", "PendingHDRAnalysis", "PendingHDRAnalysisWorkflowID", "AudioAnalyses",
      "PendingAudioAnalysis", "PendingAudioAnalysisWorkflowID", "Descriptions", "DryRuns", "UploadResults",
      "Operations", "Receipts", "Composite"};
  EXPECT_EQ(KeysOf(*encoded), want);

  auto parsed = json::Parse(*encoded);
  ASSERT_TRUE(parsed);
  for (std::string_view key : {"Corrections", "PreparationInput", "TrackerScope", "PendingDuplicateReuse",
                               "HDRPendingRequest", "Composite"}) {
    ASSERT_NE(Member(*parsed, key), nullptr) << key;
    EXPECT_TRUE(Member(*parsed, key)->is_null()) << key;
  }
  EXPECT_TRUE(Member(*parsed, "Receipts")->is_object());

  state.ModifiedReleaseDecision = ModifiedReleaseDecision{{"/media/Film.2001.mkv", 1}, true};
  state.SourcePath = "/media/Film.2001.mkv";
  state.InputReview = InputReviewReferences{{api::ReleaseSnapshotID("release_1"), 1}, std::nullopt};
  auto full = KeysOf(*json::Marshal(state));
  EXPECT_EQ(full.size(), want.size() + 3);
  EXPECT_EQ(full.front(), "ModifiedReleaseDecision");
  EXPECT_EQ(full[2], "SourcePath");
  EXPECT_EQ(full[10], "InputReview");
}

struct NormalizeCase {
  std::string name;
  std::function<void(State&)> stored;
  std::function<void(const State&)> check;
};
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }


class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

api::RequiredAction Action(std::string_view kind, std::string_view status) {
  api::RequiredAction action;
  action.ID = api::RequiredActionID(std::string(kind) + "-1");
  action.Kind = api::RequiredActionKind(kind);
  action.Status = api::RequiredActionStatus(status);
  return action;
}

TEST_P(NormalizeTest, LoadRepairs) {
  State state = Minimal();
  GetParam().stored(state);
  auto record = workflowStateRecord("cli", state);
  ASSERT_TRUE(record) << record.error().message();
  auto loaded = decodeWorkflowState(*record);
  ASSERT_TRUE(loaded) << loaded.error().message();
  GetParam().check(*loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTest,
    ::testing::Values(
        NormalizeCase{"blocked_with_resolved_actions_becomes_active",
                      [](State& s) {
                        s.Workflow.Status = api::WorkflowStatusBlocked;
                        s.Workflow.RequiredActions = {Action("select_playlist", "resolved")};
                      },
                      [](const State& s) { EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive); }},
        NormalizeCase{"blocked_with_a_failure_stays_blocked",
                      [](State& s) {
                        s.Workflow.Status = api::WorkflowStatusBlocked;
                        s.Workflow.Failures = {api::WorkflowFailure{}};
                      },
                      [](const State& s) { EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked); }},
        NormalizeCase{"approve_upload_actions_are_dropped",
                      [](State& s) {
                        s.Workflow.Status = api::WorkflowStatusBlocked;
                        s.Workflow.RequiredActions = {Action("approve_upload", "pending"),
                                                      Action("confirm_rescan", "resolved")};
                      },
                      [](const State& s) {
                        ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
                        EXPECT_EQ(s.Workflow.RequiredActions[0].Kind, api::RequiredActionConfirmRescan);
                        EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
                      }},
        NormalizeCase{"empty_mode_with_a_session_is_post_dupe_gate",
                      [](State& s) { s.Composite = CompositeUploadSession{}; },
                      [](const State& s) { EXPECT_EQ(s.TrackerDecisionMode, TrackerDecisionPostDupeGate); }},
        NormalizeCase{"empty_mode_without_a_session_is_webui_controls", [](State&) {},
                      [](const State& s) { EXPECT_EQ(s.TrackerDecisionMode, TrackerDecisionWebUIControls); }},
        NormalizeCase{"unknown_mode_is_post_dupe_gate",
                      [](State& s) { s.TrackerDecisionMode = TrackerDecisionMode("whatever"); },
                      [](const State& s) { EXPECT_EQ(s.TrackerDecisionMode, TrackerDecisionPostDupeGate); }}),
    [](const ::testing::TestParamInfo<NormalizeCase>& info) { return info.param.name; });

TEST(StateTest, AbsentMapsLoadEmptyAndRowMetadataMustMatchThePayload) {
  api::ReleaseWorkflowStateRecord record;
  record.OwnerID = "cli";
  record.WorkflowID = api::WorkflowID("workflow_1");
  record.Revision = 1;
  record.Payload = R"({"OwnerID":"cli","Workflow":{"id":"workflow_1","revision":1,"status":"draft"},"Receipts":null})";
  auto loaded = decodeWorkflowState(record);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded->Receipts.empty());

  for (auto change : std::vector<std::function<void(api::ReleaseWorkflowStateRecord&)>>{
           [](auto& r) { r.Revision = 2; }, [](auto& r) { r.OwnerID = "web"; },
           [](auto& r) { r.WorkflowID = api::WorkflowID("workflow_2"); }}) {
    api::ReleaseWorkflowStateRecord other = record;
    change(other);
    auto mismatch = decodeWorkflowState(other);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "persist workflow state: row metadata does not match payload");
  }
  record.Payload = "{";
  auto broken = decodeWorkflowState(record);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(HasPrefix(broken.error().message(), "persist workflow state: unmarshal: "));
}

TEST(StateTest, ClonesShareNothingAndDropTheSideRecords) {
  State state = Minimal();
  state.DescriptionReuse = api::ReusableDescriptionRecord{"/media/Film.2001.mkv", {}};
  api::ReleaseWorkflowCurrent result;
  result.Workflow = state.Workflow;
  result.Workflow.RequiredActions = {Action("select_playlist", "pending")};
  state.Receipts["k"] = CommandReceipt{api::WorkflowFingerprint("fp"), result};

  auto copy = CloneState(state);
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_FALSE(copy->DescriptionReuse);
  copy->Receipts["k"].Result.Workflow.RequiredActions.clear();
  EXPECT_EQ(state.Receipts["k"].Result.Workflow.RequiredActions.size(), 1u);

  auto cloned = CloneCommandResult(result);
  ASSERT_TRUE(cloned);
  EXPECT_EQ(*cloned, result);
}

}  // namespace state_test
}  // namespace strev::releaseworkflow
