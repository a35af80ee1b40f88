// Tracker lanes of the continuation view: how each stage's evidence moves a lane.
#include <gtest/gtest.h>

#include <functional>

#include "releaseworkflow/continuation.h"

namespace strev::releaseworkflow {
namespace continuation_test {

api::TrackerReleaseProjection Projection(std::string tracker) {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(tracker);
  p.DisplayName = tracker + " tracker";
  p.Readiness = api::ReadinessStatus("ready");
  p.UploadReady = true;
  return p;
}

api::TrackerDupeAssessment DupeResult(std::string tracker, std::string decision, api::StageStatus status) {
  api::TrackerDupeAssessment r;
  r.TrackerID = api::TrackerID(std::move(tracker));
  r.Decision = api::DupeDecision(std::move(decision));
  r.Status = std::move(status);
  return r;
}

api::WorkflowFailure Failure(std::string tracker) {
  api::WorkflowFailure f;
  f.Failure.Code = api::FailureInternal;
  f.Failure.Recovery = api::RecoveryRetry;
  f.TrackerID = api::TrackerID(std::move(tracker));
  return f;
}

// Two projected trackers, A and B, with the duplicate results of the test.
api::ReleaseWorkflowCurrent View(std::vector<api::TrackerDupeAssessment> dupes) {
  api::ReleaseWorkflowCurrent view;
  view.Workflow.Status = api::WorkflowStatusActive;
  view.Projections = api::TrackerReleaseProjectionSet{};
  view.Projections->Projections = {Projection("A"), Projection("B")};
  view.Dupes = api::DupeAssessment{};
  view.Dupes->Status = api::StageStatusReady;
  view.Dupes->Results = std::move(dupes);
  return view;
}

std::string Lane(const api::TrackerLaneOutcome& lane) {
  return lane.TrackerID.str() + " " + lane.Goal.str() + " " + lane.Lifecycle.str() + " " + lane.Disposition.str() +
         (lane.Retryable ? " retryable" : "");
}

struct LaneCase {
  std::string name;
  api::ReleaseWorkflowCurrent view;
  std::vector<std::string> lanes;
};
void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.name; }

class LaneTest : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneTest, Lanes) {
  std::vector<std::string> got;
  for (const auto& lane : projectTrackerLaneOutcomes(GetParam().view)) got.push_back(Lane(lane));
  EXPECT_EQ(got, GetParam().lanes);
}

api::ReleaseWorkflowCurrent WithRunningItem() {
  auto view = View({DupeResult("A", "ignored", api::StageStatusReady), DupeResult("B", "ignored", api::StageStatusReady)});
  view.Operation = api::WorkflowOperationStatus{};
  view.Operation->Status = api::StageStatusRunning;
  api::WorkflowOperationItem item;
  item.ID = "B";
  item.Kind = "tracker";
  item.Status = api::StageStatusRunning;
  view.Operation->Items = {item};
  return view;
}

api::ReleaseWorkflowCurrent WithPendingAndFailure() {
  auto pending = DupeResult("A", "pending", api::StageStatusReady);
  pending.Failures = {Failure("A")};
  return View({pending, DupeResult("B", "accepted", api::StageStatusReady)});
}

api::ReleaseWorkflowCurrent WithUnsucceededMedia() {
  auto view = View({DupeResult("A", "ignored", api::StageStatusReady), DupeResult("B", "ignored", api::StageStatusReady)});
  view.Media = api::MediaArtifactSet{};
  view.Media->Status = api::StageStatusFailed;
  view.Media->Failures = {Failure("A"), Failure("")};
  return view;
}

INSTANTIATE_TEST_SUITE_P(
    Stages, LaneTest,
    ::testing::Values(
        LaneCase{"no_projection_set_no_lanes", api::ReleaseWorkflowCurrent{}, {}},
        LaneCase{"decided_duplicates_advance",
                 View({DupeResult("A", "ignored", api::StageStatusReady), DupeResult("B", "ignored", api::StageStatusFailed)}),
                 {"A duplicates_decided ready none", "B trackers_assessed terminal failed retryable"}},
        LaneCase{"pending_decision_holds_even_with_failures", WithPendingAndFailure(),
                 {"A trackers_assessed waiting needs_action retryable", "B trackers_assessed terminal failed"}},
        LaneCase{"media_that_did_not_succeed_changes_nothing", WithUnsucceededMedia(),
                 {"A duplicates_decided ready none", "B duplicates_decided ready none"}},
        LaneCase{"running_item_changes_only_the_lifecycle", WithRunningItem(),
                 {"A duplicates_decided ready none", "B duplicates_decided running none"}}),
    [](const auto& info) { return info.param.name; });

// Why a lane may not upload, as the downstream stages judge it: a policy block reports its
// trimmed message; an image-hosting failure counts unless the user skipped image hosting and
// the failure is a terminal one; a description counts as written for every tracker of a
// rendered description unless a failure or an explicit result says otherwise.
TEST(LaneUploadEligibilityTest, DownstreamStagesDecideTheLaneReason) {
  struct Case {
    std::string name;
    std::function<void(api::ReleaseWorkflowCurrent&)> change;
    std::string eligibility, reason, detail;
  };
  auto imageFailure = [](std::string tracker, api::OperationFailureCode code) {
    api::WorkflowFailure f = Failure(std::move(tracker));
    f.Failure.Operation = api::OperationKindImageHosting;
    f.Failure.Code = code;
    return f;
  };
  auto descriptions = [](api::ReleaseWorkflowCurrent& v) {
    v.Projections->Projections[0].Artifacts.Description = true;
    v.Descriptions = api::DescriptionSet{};
    api::RenderedDescription rendered;
    rendered.GroupKey = "g";
    rendered.TrackerIDs = {api::TrackerID("A")};
    v.Descriptions->Descriptions = {rendered};
  };
  const std::vector<Case> cases = {
      {"eligible", [](api::ReleaseWorkflowCurrent&) {}, "eligible", "", ""},
      {"policy block, first non-blank message trimmed",
       [](api::ReleaseWorkflowCurrent& v) {
         auto& p = v.Projections->Projections[0];
         p.UploadReady = false;
         p.PolicyDecisions.resize(2);
         p.PolicyDecisions[0].Blocking = true;
         p.PolicyDecisions[0].Message = "  ";
         p.PolicyDecisions[1].Blocking = true;
         p.PolicyDecisions[1].Message = "  Banned group. ";
       },
       "skipped", "not_ready", "Banned group."},
      {"image hosting failed",
       [&](api::ReleaseWorkflowCurrent& v) {
         v.Media = api::MediaArtifactSet{};
         v.Media->Failures = {imageFailure("a", api::FailureInternal)};
       },
       "skipped", "image_hosting_failed", ""},
      {"terminal image-host failure after the user skipped hosting",
       [&](api::ReleaseWorkflowCurrent& v) {
         v.Media = api::MediaArtifactSet{};
         v.Media->ImageHostUploadSkipped = true;
         v.Media->Failures = {imageFailure("A", api::FailureInternal)};
       },
       "eligible", "", ""},
      {"rendered description without an explicit result", descriptions, "eligible", "", ""},
      {"description failure recorded only as a failure",
       [&](api::ReleaseWorkflowCurrent& v) {
         descriptions(v);
         v.Descriptions->Failures = {Failure("A")};
       },
       "skipped", "description_failed", ""},
  };
  for (const auto& c : cases) {
    auto view = View({DupeResult("A", "ignored", api::StageStatusReady), DupeResult("B", "ignored", api::StageStatusReady)});
    c.change(view);
    auto lanes = projectTrackerLaneOutcomes(view);
    ASSERT_FALSE(lanes.empty()) << c.name;
    EXPECT_EQ(lanes[0].UploadEligibility.str(), c.eligibility) << c.name;
    EXPECT_EQ(lanes[0].UploadSkipReason.str(), c.reason) << c.name;
    EXPECT_EQ(lanes[0].UploadSkipDetail, c.detail) << c.name;
  }
}

}  // namespace continuation_test
}  // namespace strev::releaseworkflow
