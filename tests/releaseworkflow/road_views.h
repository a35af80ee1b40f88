// Views of one workflow along the road, for the planner and goal tests: RoadView(n) has the
// first n stages done, each consistent with the intent of RoadRequest (two trackers AAA and
// BBB, two final screenshots, no seeding). Tests take one and change what they examine.
#pragma once

#include <string>
#include <vector>

#include "api/continuation.h"
#include "api/workflow.h"
#include "base/time.h"
#include "releaseworkflow/continuation_goals.h"

namespace strev::releaseworkflow::road_views {

inline Time Now() { return Time::FromUnix(1'800'000'000); }
inline Time Later() { return Now().Add(std::chrono::hours(1)); }

inline const std::string kSource = "/media/Film.2024.mkv";

inline api::PrepareInput Preparation(std::string source = kSource) {
  api::PrepareInput input;
  input.SourcePath = std::move(source);
  input.Intent = api::PreparationIntent("upload");
  return input;
}

inline std::vector<api::TrackerID> IDs(std::initializer_list<const char*> ids) {
  std::vector<api::TrackerID> out;
  for (const char* id : ids) out.emplace_back(id);
  return out;
}

inline api::ContinueReleaseWorkflowRequest RoadRequest(const char* goal = "dry_run") {
  api::ContinueReleaseWorkflowRequest request;
  request.IdempotencyKey = "k1";
  request.Goal = api::WorkflowGoal(goal);
  request.Intent.Preparation = Preparation();
  request.Intent.TrackerIDs = IDs({"AAA", "BBB"});
  request.Intent.Media = api::MediaCaptureInstructions{};
  request.Intent.Media->ScreenshotCount = 2;
  request.Intent.Media->Purpose = api::ScreenshotPurpose("final");
  request.Intent.Descriptions = api::DescriptionInstructions{};
  request.Intent.NoSeed = true;
  return request;
}

inline api::TrackerReleaseProjection RoadProjection(const char* tracker) {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(tracker);
  p.Readiness = api::ReadinessStatus("ready");
  p.DupeReady = true;
  p.UploadReady = true;
  return p;
}

inline api::TrackerDupeAssessment RoadDupe(const char* tracker, const char* decision = "ignored") {
  api::TrackerDupeAssessment r;
  r.TrackerID = api::TrackerID(tracker);
  r.Decision = api::DupeDecision(decision);
  r.Status = api::StageStatusCompleted;
  return r;
}

inline api::MediaArtifact Screenshot(const char* id, int64_t index, bool selected = true) {
  api::MediaArtifact a;
  a.ID = api::PublicResourceID(id);
  a.Kind = api::MediaArtifactKind("screenshot");
  a.Purpose = api::ScreenshotPurpose("final");
  a.Selected = selected;
  a.Index = index;
  a.Order = index;
  return a;
}

inline api::TrackerDryRunReport Report(const char* tracker, api::StageStatus status) {
  api::TrackerDryRunReport r;
  r.TrackerID = api::TrackerID(tracker);
  r.Status = std::move(status);
  return r;
}

// Stages: 1 release, 2 input readiness, 3 selection and projections, 4 preflight, 5 duplicate
// assessment, 6 media, 7 descriptions, 8 dry run, 9 upload result.
inline api::ReleaseWorkflowCurrent RoadView(int stages) {
  api::ReleaseWorkflowCurrent view;
  view.Workflow.ID = api::WorkflowID("workflow_1");
  view.Workflow.Revision = 12;
  view.Workflow.Status = api::WorkflowStatusActive;
  view.Workflow.HDRAnalysisEnabled = true;
  const api::ReleaseRef release_ref{kSource, 1};
  if (stages >= 1) {
    api::ReleaseSnapshot release;
    release.ID = api::ReleaseSnapshotID("release_1");
    release.Revision = 2;
    release.PreparationFingerprint = *preparationLineageFingerprint(Preparation());
    release.Release.Source.SourcePath = kSource;
    release.Release.Generation = 1;
    release.Release.Identity.Category = api::CanonicalCategory("movie");
    release.Release.Media.Type = "REMUX";
    release.Release.Media.Source = "BluRay";
    release.Release.Naming.Resolution = "1080p";
    view.Release = release;
  }
  if (stages >= 2) {
    api::InputReadinessSnapshot readiness;
    readiness.Status = api::StageStatusCompleted;
    readiness.Release = release_ref;
    readiness.SelectedTrackerIDs = IDs({"AAA", "BBB"});
    view.InputReadiness = readiness;
  }
  if (stages >= 3) {
    view.Selection = api::TrackerSelection{};
    view.Selection->TrackerIDs = IDs({"AAA", "BBB"});
    view.ProjectionInstructions = api::TrackerProjectionInstructionSnapshot{};
    api::TrackerReleaseProjectionSet set;
    set.ID = api::TrackerReleaseProjectionSetID("projection_1");
    set.Revision = 4;
    set.ReleaseRef = release_ref;
    set.InputFingerprint = api::WorkflowFingerprint(std::string(64, 'a'));
    set.Status = api::StageStatusReady;
    set.Projections = {RoadProjection("AAA"), RoadProjection("BBB")};
    view.Projections = set;
  }
  if (stages >= 4) {
    api::TrackerPreflightAssessment preflight;
    preflight.ID = api::TrackerPreflightAssessmentID("preflight_1");
    preflight.Revision = 5;
    preflight.ProjectionSet = {view.Projections->ID, view.Projections->Revision};
    preflight.Status = api::StageStatusReady;
    preflight.ExpiresAt = Later();
    view.Preflight = preflight;
  }
  if (stages >= 5) {
    api::DupeAssessment dupes;
    dupes.ProjectionSet = {view.Projections->ID, view.Projections->Revision};
    dupes.CheckOrdinal = 1;
    dupes.Status = api::StageStatusCompleted;
    dupes.ExpiresAt = Later();
    dupes.Results = {RoadDupe("AAA"), RoadDupe("BBB")};
    view.Dupes = dupes;
  }
  if (stages >= 6) {
    api::MediaArtifactSet media;
    media.ID = api::MediaArtifactSetID("media_1");
    media.Revision = 7;
    media.Status = api::StageStatusCompleted;
    media.Artifacts = {Screenshot("shot_1", 1), Screenshot("shot_2", 2)};
    media.ImageRequirementsPrepared = true;
    view.Media = media;
  }
  if (stages >= 7) {
    api::DescriptionSet descriptions;
    descriptions.Status = api::StageStatusCompleted;
    descriptions.TrackerResults = {{api::TrackerID("AAA"), api::StageStatusCompleted, ""},
                                   {api::TrackerID("BBB"), api::StageStatusCompleted, ""}};
    view.Descriptions = descriptions;
  }
  if (stages >= 8) {
    api::UploadDryRunResult dry;
    dry.Revision = 10;
    dry.NoSeed = true;
    dry.TrackerIDs = IDs({"AAA", "BBB"});
    dry.Reports = {Report("AAA", api::StageStatusCompleted), Report("BBB", api::StageStatusCompleted)};
    dry.Status = api::StageStatusCompleted;
    view.DryRun = dry;
  }
  if (stages >= 9) view.UploadResult = api::UploadResult{};
  return view;
}

}  // namespace strev::releaseworkflow::road_views
