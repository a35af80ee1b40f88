#include "releaseworkflow/state.h"

#include <algorithm>

#include "json/codec.h"
#include "json/record.h"

namespace strev::releaseworkflow {

STREV_JSON_RECORD(CommandReceipt,
                  STREV_JSON_FIELD(Fingerprint, "Fingerprint"),
                  STREV_JSON_FIELD(Result, "Result"))

STREV_JSON_RECORD(State,
                  STREV_JSON_FIELD(ModifiedReleaseDecision, "ModifiedReleaseDecision", json::kOmitEmpty),
                  STREV_JSON_FIELD(OwnerID, "OwnerID"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath", json::kOmitEmpty),
                  STREV_JSON_FIELD(ProcessEpoch, "ProcessEpoch"),
                  STREV_JSON_FIELD(TrackerDecisionMode, "TrackerDecisionMode"),
                  STREV_JSON_FIELD(Workflow, "Workflow"),
                  STREV_JSON_FIELD(Corrections, "Corrections"),
                  STREV_JSON_FIELD(PendingCorrectionConfirmation, "PendingCorrectionConfirmation"),
                  STREV_JSON_FIELD(PreparationInput, "PreparationInput"),
                  STREV_JSON_FIELD(TrackerScope, "TrackerScope"),
                  STREV_JSON_FIELD(InputReview, "InputReview", json::kOmitEmpty),
                  STREV_JSON_FIELD(PreparationDemand, "PreparationDemand"),
                  STREV_JSON_FIELD(TrackerInputAnswers, "TrackerInputAnswers"),
                  STREV_JSON_FIELD(FactInstructions, "FactInstructions"),
                  STREV_JSON_FIELD(Releases, "Releases"),
                  STREV_JSON_FIELD(InputReadiness, "InputReadiness"),
                  STREV_JSON_FIELD(Catalogs, "Catalogs"),
                  STREV_JSON_FIELD(Runtimes, "Runtimes"),
                  STREV_JSON_FIELD(Selections, "Selections"),
                  STREV_JSON_FIELD(ProjectionInstructions, "ProjectionInstructions"),
                  STREV_JSON_FIELD(Projections, "Projections"),
                  STREV_JSON_FIELD(Preflights, "Preflights"),
                  STREV_JSON_FIELD(Dupes, "Dupes"),
                  STREV_JSON_FIELD(PendingDuplicateReuse, "PendingDuplicateReuse"),
                  STREV_JSON_FIELD(TrackerApprovals, "TrackerApprovals"),
                  STREV_JSON_FIELD(Media, "Media"),
                  STREV_JSON_FIELD(HDRAnalyses, "HDRAnalyses"),
                  STREV_JSON_FIELD(HDRExtractions, "HDRExtractions"),
                  STREV_JSON_FIELD(HDRMeasurements, "HDRMeasurements"),
                  STREV_JSON_FIELD(HDRPendingRequest, "HDRPendingRequest"),
                  STREV_JSON_FIELD(PendingHDRAnalysis, "PendingHDRAnalysis"),
                  STREV_JSON_FIELD(PendingHDRAnalysisWorkflowID, "PendingHDRAnalysisWorkflowID"),
                  STREV_JSON_FIELD(AudioAnalyses, "AudioAnalyses"),
                  STREV_JSON_FIELD(PendingAudioAnalysis, "PendingAudioAnalysis"),
                  STREV_JSON_FIELD(PendingAudioAnalysisWorkflowID, "PendingAudioAnalysisWorkflowID"),
                  STREV_JSON_FIELD(Descriptions, "Descriptions"),
                  STREV_JSON_FIELD(DryRuns, "DryRuns"),
                  STREV_JSON_FIELD(UploadResults, "UploadResults"),
                  STREV_JSON_FIELD(Operations, "Operations"),
                  STREV_JSON_FIELD(Receipts, "Receipts"),
                  STREV_JSON_FIELD(Composite, "Composite"))

TrackerDecisionMode NormalizeTrackerDecisionMode(const TrackerDecisionMode& mode) {
  if (mode.empty() || mode == TrackerDecisionWebUIControls) return TrackerDecisionWebUIControls;
  return TrackerDecisionPostDupeGate;
}

void NormalizeState(State& state) {
  if (state.TrackerDecisionMode.empty() && state.Composite) {
    state.TrackerDecisionMode = TrackerDecisionPostDupeGate;
  } else {
    state.TrackerDecisionMode = NormalizeTrackerDecisionMode(state.TrackerDecisionMode);
  }
  auto& actions = state.Workflow.RequiredActions;
  std::erase_if(actions, [](const api::RequiredAction& a) { return a.Kind == api::RequiredActionApproveUpload; });
  if (state.Workflow.Status == api::WorkflowStatusBlocked && state.Workflow.Failures.empty() &&
      std::none_of(actions.begin(), actions.end(), [](const api::RequiredAction& a) {
        return a.Status.empty() || a.Status == api::RequiredActionStatusPending;
      })) {
    state.Workflow.Status = api::WorkflowStatusActive;
  }
}

Result<State> CloneState(const State& state) {
  auto encoded = json::Marshal(state);
  if (!encoded) return Wrap(encoded.error(), "clone workflow state: marshal");
  State copy;
  if (auto decoded = json::Unmarshal(*encoded, copy); !decoded) {
    return Wrap(decoded.error(), "clone workflow state: unmarshal");
  }
  return copy;
}

Result<api::ReleaseWorkflowCurrent> CloneCommandResult(const api::ReleaseWorkflowCurrent& result) {
  constexpr std::string_view kKey = "result";
  State holder;
  holder.Receipts[std::string(kKey)] = CommandReceipt{{}, result};
  auto copy = CloneState(holder);
  if (!copy) return Wrap(copy.error(), "clone workflow command result");
  return std::move(copy->Receipts[std::string(kKey)].Result);
}

api::ReleaseRef releaseRefOf(const api::ReleaseSnapshot& release) {
  return api::ReleaseRef{release.Release.Source.SourcePath, release.Release.Generation};
}

api::ReleaseRef currentReleaseRef(const State& state) {
  if (!state.Workflow.Release) return {};
  auto release = state.Releases.find(state.Workflow.Release->ID);
  return release == state.Releases.end() ? api::ReleaseRef{} : releaseRefOf(release->second);
}

}  // namespace strev::releaseworkflow
