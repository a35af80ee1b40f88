// Private resource clean-up and invalidation, and the cancellation of a workflow.
//
// Stage results keep private companions outside the State, referenced only through the
// header's snapshot refs. These rules drop a companion when its snapshot stops being
// current, drop what an uncommitted command produced, keep exactly the referenced ones when
// a workflow is invalidated, and notice when a companion the state relies on is gone.
// Deleting never fails, so the clean-ups report nothing.
#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/request_context.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/description_stage.h"
#include "releaseworkflow/upload_plan_stage.h"
#include "releaseworkflow/registered_artifacts.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kDupe = "dupe:";
constexpr std::string_view kHDRComparison = "hdr-comparison:";
constexpr std::string_view kHDRExtraction = "hdr-extraction:";
constexpr std::string_view kHDRMeasurement = "hdr-measurement:";
constexpr std::string_view kHDRAnalysis = "hdr-analysis:";
constexpr std::string_view kAudioAnalysis = "audio-analysis:";
constexpr std::string_view kOperationCommand = "operation-command:";

std::string resourceID(std::string_view kind, std::string_view id) { return std::string(kind) + std::string(id); }

template <class Ref>
bool sameID(const std::optional<Ref>& a, const std::optional<Ref>& b) {
  return a && b && a->ID == b->ID;
}

// Present before, and absent or another snapshot (id or revision) after.
template <class Ref>
bool superseded(const std::optional<Ref>& before, const std::optional<Ref>& after) {
  return before && (!after || after->ID != before->ID || after->Revision != before->Revision);
}

}  // namespace

void Module::cleanupUncommittedResult(std::string_view owner_id, const api::ReleaseWorkflow& loaded,
                                      const api::ReleaseWorkflowCurrent& result) {
  const api::WorkflowID& workflow_id = loaded.ID;
  auto drop = [&](std::string_view kind, std::string_view id) { private_->Delete(owner_id, workflow_id, resourceID(kind, id)); };
  if (result.HDRComparison && (!loaded.HDRComparison || loaded.HDRComparison->ID != result.HDRComparison->ID)) {
    drop(kHDRComparison, result.HDRComparison->ID);
  }
  if (result.Descriptions && (!loaded.Descriptions || loaded.Descriptions->ID != result.Descriptions->ID)) {
    drop(kDescriptionResourcePrefix, result.Descriptions->ID.str());
  }
  if (result.Dupes) drop(kDupe, result.Dupes->ID.str());
  if (result.Media && (!loaded.Media || loaded.Media->ID != result.Media->ID)) drop(kMediaResourcePrefix, result.Media->ID.str());
  if (result.HDRAnalysis && (!loaded.HDRAnalysis || loaded.HDRAnalysis->ID != result.HDRAnalysis->ID)) {
    drop(kHDRAnalysis, TrimSpace(result.HDRAnalysis->AttemptID));
  }
  if (result.AudioAnalysis && (!loaded.AudioAnalysis || loaded.AudioAnalysis->ID != result.AudioAnalysis->ID)) {
    drop(kAudioAnalysis, TrimSpace(result.AudioAnalysis->AttemptID));
  }
  if (result.DryRun) drop(kUploadPlanResourcePrefix, result.DryRun->ID.str());
  if (result.UploadResult && (!loaded.UploadResult || loaded.UploadResult->ID != result.UploadResult->ID)) {
    drop(kRegisteredArtifactsResourcePrefix, result.UploadResult->ID.str());
  }
}

void Module::cleanupSupersededDupeResources(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                            const api::ReleaseWorkflow& before, const api::ReleaseWorkflow& after) {
  if (superseded(before.Dupes, after.Dupes)) private_->Delete(owner_id, workflow_id, resourceID(kDupe, before.Dupes->ID.str()));
  cleanupSupersededMediaResources(owner_id, workflow_id, before, after);
}

void Module::cleanupSupersededMediaResources(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                             const api::ReleaseWorkflow& before, const api::ReleaseWorkflow& after) {
  if (superseded(before.Media, after.Media)) private_->Delete(owner_id, workflow_id, resourceID(kMediaResourcePrefix, before.Media->ID.str()));
  if (superseded(before.Descriptions, after.Descriptions)) {
    private_->Delete(owner_id, workflow_id, resourceID(kDescriptionResourcePrefix, before.Descriptions->ID.str()));
  }
}

void Module::cleanupAfterCommit(std::string_view owner_id, const api::ReleaseWorkflow& before,
                                const std::map<api::HDRExtractionID, HDRExtractionRecord>& before_extractions,
                                const std::map<std::string, HDRMeasurementRecord>& before_measurements,
                                const std::optional<PendingDuplicateReuse>& before_reuse, const State& after,
                                const api::ReleaseWorkflowCurrent& result) {
  const api::WorkflowID& workflow_id = after.Workflow.ID;
  auto drop = [&](std::string_view kind, std::string_view id) { private_->Delete(owner_id, workflow_id, resourceID(kind, id)); };
  const api::ReleaseWorkflow& header = after.Workflow;
  if (before.HDRComparison && !sameID(before.HDRComparison, header.HDRComparison)) drop(kHDRComparison, before.HDRComparison->ID);
  for (const auto& [id, record] : before_extractions) {
    if (!after.HDRExtractions.contains(id)) drop(kHDRExtraction, id.str());
  }
  for (const auto& [id, record] : before_measurements) {
    if (!after.HDRMeasurements.contains(id)) drop(kHDRMeasurement, id);
  }
  if (result.Dupes) cleanupSupersededDupeResources(owner_id, workflow_id, before, header);
  if (before_reuse && (!after.PendingDuplicateReuse || after.PendingDuplicateReuse->Assessment != before_reuse->Assessment)) {
    drop(kDupe, before_reuse->Assessment.ID.str());
  }
  if (result.Media || result.Descriptions) cleanupSupersededMediaResources(owner_id, workflow_id, before, header);
  if (result.HDRAnalysis) {
    for (const auto& [id, analysis] : after.HDRAnalyses) {
      if (analysis.AttemptID != result.HDRAnalysis->AttemptID) drop(kHDRAnalysis, TrimSpace(analysis.AttemptID));
    }
  }
  if (result.AudioAnalysis) {
    for (const auto& [id, analysis] : after.AudioAnalyses) {
      if (analysis.AttemptID != result.AudioAnalysis->AttemptID) drop(kAudioAnalysis, TrimSpace(analysis.AttemptID));
    }
  }
}

Result<void> Module::finalizeRetainedMedia(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                           const std::optional<api::MediaArtifactSet>& media,
                                           bool availability_required) {
  if (!media) return Ok();
  auto retained = private_->Get(owner_id, workflow_id, resourceID(kMediaResourcePrefix, media->ID.str()), Now());
  if (!retained) {
    if (!availability_required && retained.error().Is(ErrPrivateResourceUnavailable)) return Ok();
    return Wrap(retained.error(), "release workflow finalize media mutation");
  }
  auto* committer = dynamic_cast<RetainedMediaCommitter*>(retained->get());
  if (committer == nullptr) return Ok();
  // A cancelled request still finishes the mutation it committed.
  Context detached = ctx.WithoutCancel();
  if (auto committed = committer->Commit(detached); !committed) {
    return Wrap(committed.error(), "release workflow finalize media mutation");
  }
  return Ok();
}

Result<void> Module::invalidateWorkflowPrivateResources(Context& ctx, std::string_view owner_id, const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  std::vector<std::string> keep;
  if (header.HDRComparison) keep.push_back(resourceID(kHDRComparison, header.HDRComparison->ID));
  for (const auto& [id, record] : state.HDRExtractions) keep.push_back(resourceID(kHDRExtraction, id.str()));
  for (const auto& [id, record] : state.HDRMeasurements) keep.push_back(resourceID(kHDRMeasurement, id));
  auto keepAnalysis = [&](std::string_view kind, const auto& results, const auto& ref) {
    if (!ref) return;
    if (auto it = results.find(ref->ID); it != results.end() && it->second.Revision == ref->Revision) {
      keep.push_back(resourceID(kind, TrimSpace(it->second.AttemptID)));
    }
  };
  keepAnalysis(kHDRAnalysis, state.HDRAnalyses, header.HDRAnalysis);
  if (state.PendingHDRAnalysisWorkflowID == header.ID) keepAnalysis(kHDRAnalysis, state.HDRAnalyses, state.PendingHDRAnalysis);
  if (state.PendingDuplicateReuse) keep.push_back(resourceID(kDupe, state.PendingDuplicateReuse->Assessment.ID.str()));
  keepAnalysis(kAudioAnalysis, state.AudioAnalyses, header.AudioAnalysis);
  if (state.PendingAudioAnalysisWorkflowID == header.ID) {
    keepAnalysis(kAudioAnalysis, state.AudioAnalyses, state.PendingAudioAnalysis);
  }
  if (auto operation_id = ExecutingOperationFromContext(ctx)) keep.push_back(resourceID(kOperationCommand, operation_id->str()));
  if (auto invalidated = private_->InvalidateWorkflowExcept(owner_id, header.ID, keep); !invalidated) {
    return Wrap(invalidated.error(), "release workflow invalidate private resources");
  }
  return Ok();
}

Result<bool> Module::privateResourceAvailable(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                              std::string_view resource_id, const Time& now) {
  auto value = private_->Get(owner_id, workflow_id, resource_id, now);
  if (value) return true;
  if (value.error().Is(ErrPrivateResourceUnavailable) || value.error().Is(ErrPrivateResourceConsumed)) return false;
  return Wrap(value.error(), "release workflow recover private resource");
}

Result<void> Module::invalidateUnavailablePrivateAuthority(std::string_view owner_id, api::ReleaseWorkflow& header,
                                                           const Time& now) {
  if (header.UploadResult) return Ok();
  for (const auto& action : header.RequiredActions) {
    if (action.Kind == api::RequiredActionReconcileSubmission && action.Status == api::RequiredActionStatusPending) {
      return Ok();
    }
  }
  auto available = [&](std::string_view kind, std::string_view id) {
    return privateResourceAvailable(owner_id, header.ID, resourceID(kind, id), now);
  };
  if (header.Dupes && !TRY(available(kDupe, header.Dupes->ID.str()))) {
    ClearFromProjections(header);
    ReopenCompleted(header);
  }
  if (header.Dupes && header.Media && !TRY(available(kMediaResourcePrefix, header.Media->ID.str()))) {
    header.Media.reset();
    header.Descriptions.reset();
    header.DryRun.reset();
    header.UploadResult.reset();
    ReopenCompleted(header);
  }
  if (header.Media && header.Descriptions && !TRY(available(kDescriptionResourcePrefix, header.Descriptions->ID.str()))) {
    header.Descriptions.reset();
    header.DryRun.reset();
    header.UploadResult.reset();
    ReopenCompleted(header);
  }
  if (!header.UploadResult && header.DryRun && !TRY(available(kUploadPlanResourcePrefix, header.DryRun->ID.str()))) {
    header.DryRun.reset();
  }
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> Module::cancelWorkflow(Context& ctx, std::string_view owner_id, State& state) {
  api::ReleaseWorkflow& header = state.Workflow;
  if (header.Status == api::WorkflowStatusCanceled || header.Status == api::WorkflowStatusCompleted) {
    return InvalidTransition("terminal workflow cannot be canceled");
  }
  header.Release.reset();
  header.InputReadiness.reset();
  header.TrackerCatalog.reset();
  header.TrackerRuntime.reset();
  header.Selection.reset();
  header.ProjectionInstructions.reset();
  header.TrackerProjections.reset();
  header.TrackerPreflight.reset();
  header.Dupes.reset();
  header.TrackerApproval.reset();
  header.Media.reset();
  header.HDRComparison.reset();
  header.HDRAnalysis.reset();
  header.AudioAnalysis.reset();
  header.Descriptions.reset();
  header.DryRun.reset();
  header.UploadResult.reset();
  header.HDRAnalysisEnabled = false;
  header.AudioAnalysisEnabled = false;
  header.RequiredActions.clear();
  header.Failures.clear();
  state.PendingAudioAnalysis.reset();
  state.PendingAudioAnalysisWorkflowID = api::WorkflowID();
  state.HDRPendingRequest.reset();
  state.PendingHDRAnalysis.reset();
  state.PendingHDRAnalysisWorkflowID = api::WorkflowID();
  state.PendingCorrectionConfirmation.reset();
  state.HDRExtractions.clear();
  state.HDRMeasurements.clear();
  state.HDRAnalyses.clear();
  header.Status = api::WorkflowStatusCanceled;
  TRY(invalidateWorkflowPrivateResources(ctx, owner_id, state));
  return api::ReleaseWorkflowCurrent{};
}

}  // namespace strev::releaseworkflow
