// What an activated configuration change does to the stored workflow of the active input.
#include <gtest/gtest.h>

#include <cstdint>

#include "releaseworkflow/config_impact.h"
#include "releaseworkflow/persistent_repository.h"
#include "services/db/workflow_fixture.h"

namespace strev::releaseworkflow {
namespace config_impact_test {

const std::vector<std::string> kTrackers = {"BHD", "HDB", "PTP"};

api::RequiredAction ActionFor(std::string_view tracker) {
  api::RequiredAction action;
  action.ID = api::RequiredActionID(std::string("action-") + std::string(tracker));
  action.Kind = api::RequiredActionAuthenticateTracker;
  action.Status = api::RequiredActionStatusPending;
  action.TrackerID = api::TrackerID(tracker);
  return action;
}

// A workflow with a release, three tracker lanes and everything downstream.
State Road() {
  State s;
  s.OwnerID = "cli";
  api::ReleaseWorkflow& h = s.Workflow;
  h.ID = api::WorkflowID("workflow_1");
  h.Revision = 5;
  h.Status = api::WorkflowStatusActive;
  h.FactInstructions = {api::ReleaseFactInstructionSnapshotID("facts_1"), 1};
  h.CreatedAt = db::testing::BaseTime();
  h.UpdatedAt = db::testing::BaseTime(60);
  h.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("release_1"), 2};
  h.InputReadiness = api::InputReadinessSnapshotRef{api::InputReadinessSnapshotID("readiness_1"), 2};
  h.TrackerCatalog = api::TrackerCatalogSnapshotRef{api::TrackerCatalogSnapshotID("catalog_1"), 3};
  h.TrackerRuntime = api::TrackerRuntimeSnapshotRef{api::TrackerRuntimeSnapshotID("runtime_1"), 3};
  h.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("selection_1"), 3};
  h.ProjectionInstructions =
      api::TrackerProjectionInstructionSnapshotRef{api::TrackerProjectionInstructionSnapshotID("pi_1"), 3};
  h.TrackerProjections = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("projections_1"), 3};
  h.TrackerPreflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("preflight_1"), 3};
  h.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_1"), 4};
  h.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("approval_1"), 4};
  h.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_1"), 4};
  h.HDRComparison = api::HDRComparisonSourceRef{"cmp_1", "fp", {"/media/Other.mkv", 1}, db::testing::BaseTime(3600)};
  h.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("descriptions_1"), 5};
  h.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry_1"), 5};

  api::TrackerReleaseProjectionSet set;
  set.ID = api::TrackerReleaseProjectionSetID("projections_1");
  set.Revision = 3;
  set.Preflight = h.TrackerPreflight;
  api::TrackerPreflightAssessment preflight;
  preflight.ID = api::TrackerPreflightAssessmentID("preflight_1");
  preflight.Revision = 3;
  api::DupeAssessment dupes;
  dupes.ID = api::DupeAssessmentID("dupes_1");
  dupes.Revision = 4;
  for (const auto& tracker : kTrackers) {
    api::TrackerReleaseProjection projection;
    projection.TrackerID = api::TrackerID(tracker);
    set.Projections.push_back(projection);
    set.RequiredActions.push_back(ActionFor(tracker));
    api::TrackerPreflightResult result;
    result.TrackerID = api::TrackerID(tracker);
    preflight.Results.push_back(result);
    api::TrackerDupeAssessment dupe;
    dupe.TrackerID = api::TrackerID(tracker);
    dupes.Results.push_back(dupe);
  }
  s.Projections[set.ID] = set;
  s.Preflights[preflight.ID] = preflight;
  s.Dupes[dupes.ID] = dupes;
  s.PendingDuplicateReuse = PendingDuplicateReuse{};
  return s;
}

api::ReleaseWorkflowStateRecord Record(const State& state) {
  auto record = workflowStateRecord(state.OwnerID, state);
  EXPECT_TRUE(record) << record.error().message();
  record->CreationKey = "create-1";
  record->CreationFingerprint = api::WorkflowFingerprint("fp-create");
  return *record;
}

State Applied(const api::ConfigImpactDetail& impact, const State& state) {
  auto out = ApplyConfigImpact(impact, Record(state));
  EXPECT_TRUE(out) << out.error().message();
  if (!out) return {};
  EXPECT_EQ(out->CreationKey, "create-1");
  EXPECT_EQ(out->CreationFingerprint, api::WorkflowFingerprint("fp-create"));
  auto decoded = decodeWorkflowState(*out);
  EXPECT_TRUE(decoded) << decoded.error().message();
  return decoded ? *decoded : State{};
}

api::ConfigImpactDetail Impact(const api::ConfigImpact& kind, std::vector<std::string> trackers = {}) {
  api::ConfigImpactDetail impact{kind, {}};
  for (auto& t : trackers) impact.TrackerIDs.push_back(api::TrackerID(t));
  return impact;
}

const std::vector<api::ConfigImpact> kKinds = {
    api::ConfigImpactProvider,      api::ConfigImpactTrackers,          api::ConfigImpactDescription,
    api::ConfigImpactPresentation,  api::ConfigImpactImageHosting,      api::ConfigImpactClientInjection,
    api::ConfigImpactScreenshotCapture, api::ConfigImpactScreenshotSelection, api::ConfigImpact("unknown")};

TEST(ConfigImpactTest, FinishedUploadsAreLeftAloneByEveryKind) {
  State completed = Road();
  completed.Workflow.Status = api::WorkflowStatusCompleted;
  completed.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 5};
  api::UploadResult upload;
  upload.ID = api::UploadResultID("upload_1");
  upload.Revision = 5;
  upload.Status = api::StageStatusCompleted;
  completed.UploadResults[upload.ID] = upload;
  State without_result = Road();
  without_result.Workflow.Status = api::WorkflowStatusCompleted;
  for (const State& state : {completed, without_result}) {
    for (const auto& kind : kKinds) {
      auto out = ApplyConfigImpact(Impact(kind), Record(state));
      ASSERT_TRUE(out) << kind.str() << ": " << out.error().message();
      EXPECT_EQ(*out, Record(state)) << kind.str();
    }
  }
}

TEST(ConfigImpactTest, AnUploadResultThatIsNotTheStoredOneIsNoExemption) {
  State state = Road();
  state.Workflow.Status = api::WorkflowStatusCompleted;
  state.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 5};
  State out = Applied(Impact(api::ConfigImpactDescription), state);
  EXPECT_EQ(out.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_FALSE(out.Workflow.Descriptions || out.Workflow.DryRun || out.Workflow.UploadResult);
  EXPECT_TRUE(out.Workflow.Media);

  api::UploadResult partial;
  partial.ID = api::UploadResultID("upload_1");
  partial.Revision = 5;
  partial.Status = api::StageStatusPartial;
  state.UploadResults[partial.ID] = partial;
  State injected = Applied(Impact(api::ConfigImpactClientInjection), state);
  EXPECT_EQ(injected.Workflow.Status, api::WorkflowStatusCompleted);
  EXPECT_TRUE(injected.Workflow.UploadResult);
  EXPECT_FALSE(injected.Workflow.DryRun);
}

TEST(ConfigImpactTest, EveryChangeAdvancesRevisionAndUpdateTimeByOne) {
  for (const auto& kind : {api::ConfigImpactProvider, api::ConfigImpactTrackers, api::ConfigImpactDescription,
                           api::ConfigImpactImageHosting, api::ConfigImpactClientInjection,
                           api::ConfigImpactScreenshotCapture, api::ConfigImpactScreenshotSelection}) {
    State out = Applied(Impact(kind), Road());
    EXPECT_EQ(out.Workflow.Revision, 6u) << kind.str();
    EXPECT_EQ(out.Workflow.UpdatedAt.Sub(Road().Workflow.UpdatedAt), std::chrono::nanoseconds(1)) << kind.str();
  }
  auto unchanged = ApplyConfigImpact(Impact(api::ConfigImpactPresentation), Record(Road()));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, Record(Road()));
}

TEST(ConfigImpactTest, RefusesAnExhaustedRevisionAndAnUnknownKind) {
  State exhausted = Road();
  exhausted.Workflow.Revision = static_cast<api::WorkflowRevision>(INT64_MAX);
  auto out = ApplyConfigImpact(Impact(api::ConfigImpactPresentation), Record(exhausted));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "release workflow: revision exhausted during config activation");
  auto unknown = ApplyConfigImpact(Impact(api::ConfigImpact("colour")), Record(Road()));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "release workflow: unknown config impact");
}

TEST(ConfigImpactTest, WhatEachKindClears) {
  struct Row {
    api::ConfigImpactDetail impact;
    std::function<void(const api::ReleaseWorkflow&)> check;
  };
  const std::vector<Row> rows = {
      {Impact(api::ConfigImpactProvider),
       [](const api::ReleaseWorkflow& h) {
         EXPECT_FALSE(h.Release || h.InputReadiness || h.TrackerCatalog || h.Selection || h.TrackerProjections ||
                      h.Media || h.Descriptions || h.DryRun);
         EXPECT_TRUE(h.HDRComparison);
       }},
      {Impact(api::ConfigImpactTrackers),
       [](const api::ReleaseWorkflow& h) {
         EXPECT_TRUE(h.Release);
         EXPECT_FALSE(h.InputReadiness || h.TrackerCatalog || h.TrackerRuntime || h.Selection ||
                      h.ProjectionInstructions || h.TrackerProjections || h.TrackerPreflight || h.Dupes ||
                      h.TrackerApproval || h.Media || h.Descriptions || h.DryRun);
       }},
      {Impact(api::ConfigImpactDescription),
       [](const api::ReleaseWorkflow& h) {
         EXPECT_TRUE(h.Media);
         EXPECT_FALSE(h.Descriptions || h.DryRun);
       }},
      {Impact(api::ConfigImpactImageHosting),
       [](const api::ReleaseWorkflow& h) {
         EXPECT_TRUE(h.Dupes);
         EXPECT_FALSE(h.Media || h.Descriptions || h.DryRun);
       }},
      {Impact(api::ConfigImpactClientInjection),
       [](const api::ReleaseWorkflow& h) {
         EXPECT_TRUE(h.Media && h.Descriptions);
         EXPECT_FALSE(h.DryRun);
       }},
  };
  for (const auto& row : rows) row.check(Applied(row.impact, Road()).Workflow);
}

TEST(ConfigImpactTest, ProviderAndTrackerChangesRememberTheInputReview) {
  State out = Applied(Impact(api::ConfigImpactProvider), Road());
  ASSERT_TRUE(out.InputReview);
  EXPECT_EQ(out.InputReview->Release, *Road().Workflow.Release);
  EXPECT_EQ(out.InputReview->Readiness, Road().Workflow.InputReadiness);
  EXPECT_FALSE(out.PendingDuplicateReuse);
}

TEST(ConfigImpactTest, ChangedTrackersLoseOnlyTheirLanes) {
  State out = Applied(Impact(api::ConfigImpactTrackers, {" ptp ", "ANT"}), Road());
  const api::ReleaseWorkflow& h = out.Workflow;
  ASSERT_TRUE(h.TrackerProjections);
  EXPECT_EQ(h.TrackerProjections->ID.str(), "config-projections-projections_1-6");
  EXPECT_EQ(h.TrackerProjections->Revision, 6u);
  const auto& set = out.Projections.at(h.TrackerProjections->ID);
  ASSERT_EQ(set.Projections.size(), 2u);
  EXPECT_EQ(set.Projections[0].TrackerID, api::TrackerID("BHD"));
  EXPECT_EQ(set.Projections[1].TrackerID, api::TrackerID("HDB"));
  EXPECT_EQ(set.Status, api::StageStatusStale);
  EXPECT_FALSE(set.Preflight);
  EXPECT_EQ(set.RequiredActions.size(), 2u);
  EXPECT_TRUE(out.Projections.contains(api::TrackerReleaseProjectionSetID("projections_1")));

  ASSERT_TRUE(h.TrackerPreflight);
  EXPECT_EQ(h.TrackerPreflight->ID.str(), "config-preflight-preflight_1-6");
  const auto& preflight = out.Preflights.at(h.TrackerPreflight->ID);
  EXPECT_EQ(preflight.Results.size(), 2u);
  EXPECT_EQ(preflight.ProjectionSet, *h.TrackerProjections);
  ASSERT_TRUE(h.Dupes);
  EXPECT_EQ(h.Dupes->ID.str(), "config-dupes-dupes_1-6");
  const auto& dupes = out.Dupes.at(h.Dupes->ID);
  EXPECT_EQ(dupes.Results.size(), 2u);
  EXPECT_EQ(dupes.Preflight, h.TrackerPreflight);
  EXPECT_EQ(dupes.Status, api::StageStatusStale);
  EXPECT_TRUE(dupes.CreatedAt.Equal(h.UpdatedAt));

  EXPECT_TRUE(h.InputReadiness && h.Selection && h.ProjectionInstructions);
  EXPECT_FALSE(h.TrackerApproval || h.Media || h.Descriptions || h.DryRun || h.UploadResult);
}

TEST(ConfigImpactTest, TrackersNamedNowhereKeepTheLanesUnderNewIds) {
  State out = Applied(Impact(api::ConfigImpactTrackers, {"ANT"}), Road());
  ASSERT_TRUE(out.Workflow.TrackerProjections);
  EXPECT_EQ(out.Projections.at(out.Workflow.TrackerProjections->ID).Projections.size(), 3u);
  EXPECT_FALSE(out.Workflow.Media);
}

TEST(ConfigImpactTest, NamingEveryTrackerIsAFullReset) {
  State out = Applied(Impact(api::ConfigImpactTrackers, kTrackers), Road());
  const api::ReleaseWorkflow& h = out.Workflow;
  EXPECT_TRUE(h.Release);
  EXPECT_FALSE(h.InputReadiness || h.Selection || h.TrackerProjections || h.TrackerPreflight || h.Dupes || h.Media ||
               h.Descriptions || h.DryRun);
}

TEST(ConfigImpactTest, TrackerIdsOnAWorkflowWithoutProjectionsOnlyAdvanceIt) {
  State state = Road();
  state.Workflow.TrackerProjections.reset();
  state.Workflow.TrackerPreflight.reset();
  state.Workflow.Dupes.reset();
  state.Workflow.TrackerApproval.reset();
  state.Workflow.Media.reset();
  state.Workflow.Descriptions.reset();
  state.Workflow.DryRun.reset();
  State out = Applied(Impact(api::ConfigImpactTrackers, {"PTP"}), state);
  EXPECT_EQ(out.Workflow.Revision, 6u);
  EXPECT_TRUE(out.Workflow.InputReadiness && out.Workflow.Selection);
  EXPECT_TRUE(out.InputReview);
  EXPECT_FALSE(out.PendingDuplicateReuse);
}

TEST(ConfigImpactTest, BlockedOnlyByRemovedTrackersBecomesActive) {
  State state = Road();
  state.Workflow.Status = api::WorkflowStatusBlocked;
  state.Workflow.RequiredActions = {ActionFor("PTP")};
  api::WorkflowFailure failure;
  failure.TrackerID = api::TrackerID("ptp");
  state.Workflow.Failures = {failure};
  State out = Applied(Impact(api::ConfigImpactTrackers, {"PTP"}), state);
  EXPECT_EQ(out.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_TRUE(out.Workflow.RequiredActions.empty());
  EXPECT_TRUE(out.Workflow.Failures.empty());

  api::RequiredAction general = ActionFor("");
  state.Workflow.RequiredActions.push_back(general);
  State kept = Applied(Impact(api::ConfigImpactTrackers, {"PTP"}), state);
  EXPECT_EQ(kept.Workflow.Status, api::WorkflowStatusBlocked);
  EXPECT_EQ(kept.Workflow.RequiredActions.size(), 1u);
}

TEST(ConfigImpactTest, NextActivationTimeNeverGoesBack) {
  const Time t = db::testing::BaseTime();
  EXPECT_EQ(nextConfigActivationTime(t).Sub(t), std::chrono::nanoseconds(1));
}

}  // namespace config_impact_test
}  // namespace strev::releaseworkflow
