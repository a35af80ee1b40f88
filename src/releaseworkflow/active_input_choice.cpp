// Which workflow an opened input binds: the open workflow kept unchanged when everything it
// prepared still holds, the same workflow refreshed (prepared again) when the source or the
// request moved on, or a fresh workflow for another input.
#include "api/active_input.h"
#include "base/strings.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/persistent_repository.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

// A refresh that asks for nothing beyond preparing the same source again.
bool ordinaryMetadataRefresh(const api::PrepareInput& input) {
  return !input.Force && input.ExternalFreshness.str().empty() && !input.Controls.CaptureHDRMetadata &&
         !input.Controls.ConfirmBDMVRescan && !input.Controls.ForceRecheck.value_or(false);
}

const api::ReleaseFactInstructionSnapshot* currentFactSnapshot(const State& state) {
  const auto& ref = state.Workflow.FactInstructions;
  auto found = state.FactInstructions.find(ref.ID);
  if (found == state.FactInstructions.end() || found->second.Revision != ref.Revision) return nullptr;
  return &found->second;
}

// A completed upload that submitted somewhere, or a workflow every selected tracker of which
// already had the release: opening it again starts over rather than showing the old result.
bool completedInputCanReopen(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (header.Status != api::WorkflowStatusCompleted) return false;
  if (header.UploadResult) {
    auto found = state.UploadResults.find(header.UploadResult->ID);
    if (found == state.UploadResults.end() || found->second.Revision != header.UploadResult->Revision ||
        found->second.Status != api::StageStatusCompleted) {
      return false;
    }
    bool submitted = false;
    for (const auto& tracker : found->second.Results) {
      const api::StageStatus derived = tracker.DerivedStatus();
      if (derived != api::StageStatusCompleted && derived != api::StageStatusSkipped) return false;
      if (tracker.EffectiveSubmissionStatus() == api::StageStatusCompleted) submitted = true;
    }
    return submitted;
  }
  return !header.TrackerProjections && header.AllSelectedTrackersAlreadyUploaded();
}

}  // namespace

Result<Module::OpenChoice> Module::chooseInputWorkflow(Context& ctx, std::string_view owner_id,
                                                       const OpenInputRequest& request,
                                                       const api::ActiveInputRecord& current,
                                                       const api::InputRecord& verified,
                                                       const std::string& reservation_id) {
  const Time now = Now();
  const std::string owner(owner_id);
  const std::string source_path(TrimSpace(verified.CanonicalPath));

  if (verified.ID != current.InputID || current.WorkflowID.empty()) {
    CreateWorkflowCommand create;
    create.SourcePath = source_path;
    create.PreparationInput = request.Input;
    create.PreparationInput->VerifiedSource.reset();
    create.Instructions = request.Input.Instructions;
    create.IdempotencyKey = reservation_id;
    create.TrackerDecisionMode = trackerDecisionModeFromContext(
        ctx, request.TrackerDecisionMode.str().empty() ? TrackerDecisionWebUIControls
                                                       : NormalizeTrackerDecisionMode(request.TrackerDecisionMode));
    create.Composite = request.Composite;
    create.RequestFingerprint = request.RequestFingerprint;
    auto created = execute(ctx, owner, create);
    if (!created) return created.error();
    OpenChoice choice{created->Workflow.ID, std::nullopt, std::nullopt};

    // The same content opened before: its analyses carry over as pending references.
    auto association = active_inputs_->LoadInputWorkflowAssociation(ctx, verified.CanonicalPath, owner,
                                                                     verified.SourceVersion);
    if (!association) return Wrap(association.error(), "release workflow load input workflow association");
    if (association->WorkflowID.empty()) return choice;
    auto prior = repository_->Load(ctx, owner, association->WorkflowID);
    if (!prior) {
      if (prior.error().Is(ErrNotFound)) return choice;
      return Wrap(prior.error(), "release workflow load prior input workflow");
    }
    std::optional<api::AudioAnalysisRef> audio;
    api::WorkflowID audio_workflow;
    if (prior->Workflow.AudioAnalysis) {
      audio = prior->Workflow.AudioAnalysis;
      audio_workflow = prior->Workflow.ID;
    } else if (prior->PendingAudioAnalysis) {
      audio = prior->PendingAudioAnalysis;
      audio_workflow = prior->PendingAudioAnalysisWorkflowID;
    } else if (!association->AudioAnalysisID.empty()) {
      if (auto found = prior->AudioAnalyses.find(association->AudioAnalysisID); found != prior->AudioAnalyses.end()) {
        audio = api::AudioAnalysisRef{found->second.ID, found->second.Revision};
        audio_workflow = prior->Workflow.ID;
      }
    }
    std::optional<api::HDRAnalysisRef> hdr;
    api::WorkflowID hdr_workflow;
    if (prior->Workflow.HDRAnalysis) {
      hdr = prior->Workflow.HDRAnalysis;
      hdr_workflow = prior->Workflow.ID;
    } else if (auto found = prior->HDRAnalyses.find(association->HDRAnalysisID);
               !association->HDRAnalysisID.empty() && found != prior->HDRAnalyses.end()) {
      hdr = api::HDRAnalysisRef{found->second.ID, found->second.Revision};
      hdr_workflow = prior->Workflow.ID;
    } else if (!prior->PendingHDRAnalysisWorkflowID.empty()) {
      hdr = prior->PendingHDRAnalysis;
      hdr_workflow = prior->PendingHDRAnalysisWorkflowID;
    }
    if (!audio && !hdr && prior->HDRExtractions.empty() && prior->PendingHDRAnalysisWorkflowID.empty()) return choice;
    auto fresh = repository_->Load(ctx, owner, choice.WorkflowID);
    if (!fresh) return Wrap(fresh.error(), "release workflow load new input workflow");
    fresh->PendingAudioAnalysis = audio;
    fresh->PendingAudioAnalysisWorkflowID = audio ? audio_workflow : api::WorkflowID();
    fresh->PendingHDRAnalysis = hdr;
    fresh->PendingHDRAnalysisWorkflowID = hdr ? hdr_workflow : api::WorkflowID();
    fresh->Workflow.Revision += 1;
    fresh->Workflow.UpdatedAt = now;
    choice.StateRecord = TRY(workflowStateRecord(owner, *fresh));
    return choice;
  }

  auto loaded = repository_->Load(ctx, owner, current.WorkflowID);
  if (!loaded) return Wrap(loaded.error(), "release workflow load refreshed workflow");
  State state = std::move(*loaded);
  const bool same_version = current.SourceVersion == verified.SourceVersion;

  // Retaining: every answer below must be yes, else the workflow is refreshed.
  auto retainable = [&]() -> Result<std::optional<api::ActiveInputRetention>> {
    if (!same_version || request.Composite || state.Composite || !ordinaryMetadataRefresh(request.Input)) {
      return std::nullopt;
    }
    if (completedInputCanReopen(state)) return std::nullopt;
    auto release = currentReleaseSnapshot(state);
    const api::ReleaseFactInstructionSnapshot* facts = currentFactSnapshot(state);
    if (!release || !facts) return std::nullopt;
    if (!continuationPreparationSatisfied(release, request.Input)) {
      if (!request.CorrectionPatch) return std::nullopt;
      if (!unchangedCorrectionPreparation(release, request.Input, facts->Instructions).second) return std::nullopt;
    }
    const std::string& release_path = release->Release.Source.SourcePath;
    auto corrections_current = preparer_->CorrectionsCurrent(ctx, release_path, facts->CorrectionRevision);
    if (!corrections_current) return Wrap(corrections_current.error(), "release workflow verify retained input corrections");
    if (!*corrections_current) return std::nullopt;
    if (request.CorrectionPatch) {
      if (request.CorrectionPatch->ConfirmFields && !request.CorrectionPatch->ConfirmFields->empty()) return std::nullopt;
      if (state.PendingCorrectionConfirmation) return std::nullopt;
      api::PrepareInput classify = request.Input;
      classify.SourcePath = release_path;
      classify.Instructions = facts->Instructions;
      api::ReleaseCorrectionUpdate update;
      update.Mode = api::ReleaseCorrectionUpdatePatch;
      update.Patch = request.CorrectionPatch;
      auto unchanged = preparer_->CorrectionsUnchanged(ctx, classify, update, facts->CorrectionRevision);
      if (!unchanged) return Wrap(unchanged.error(), "release workflow classify retained input corrections");
      if (!*unchanged) return std::nullopt;
    }
    const api::ReleaseRef ref{release_path, release->Release.Generation};
    if (!preparer_->ResolveDisplay(ctx, ref)) return std::nullopt;
    // Whether retained HDR plots are still whole is not known here: prepare again instead.
    if (state.Workflow.HDRAnalysis) return std::nullopt;
    if (const auto& dupes_ref = state.Workflow.Dupes) {
      auto found = state.Dupes.find(dupes_ref->ID);
      if (found == state.Dupes.end() || found->second.Revision != dupes_ref->Revision ||
          !found->second.ExpiresAt.After(now)) {
        return std::nullopt;
      }
      auto available = privateResourceAvailable(owner, state.Workflow.ID, "dupe:" + dupes_ref->ID.str(), now);
      if (!available) return available.error();
      if (!*available) return std::nullopt;
    }
    return api::ActiveInputRetention{ref, facts->CorrectionRevision};
  };
  auto retention = retainable();
  if (!retention) return retention.error();
  if (*retention) {
    OpenChoice choice{state.Workflow.ID, std::nullopt, *retention};
    if (request.CorrectionPatch) {
      TRY(acceptUnchangedInputCorrections(state, request));
      choice.StateRecord = TRY(workflowStateRecord(owner, state));
    }
    return choice;
  }

  // Refreshing the same workflow: it prepares again from the new request. A correction patch
  // that answers a pending confirmation keeps the workflow waiting for it under the new
  // revision; a patch that confirms nothing carries over a confirmation only while one stands
  // (its refusals mean there is none to carry).
  std::optional<api::CorrectionConfirmation> confirmation;
  if (request.CorrectionPatch && state.Corrections) {
    const auto& patch = *request.CorrectionPatch;
    if (patch.ConfirmFields && !patch.ConfirmFields->empty()) {
      confirmation = TRY(pendingCorrectionConfirmation(state, request.Input.SourcePath, patch));
    } else if (auto current = currentCorrectionConfirmation(
                   state, request.Input.SourcePath, patch.ExpectedRevision.value_or(state.Corrections->Revision))) {
      confirmation = std::move(*current);
    }
    if (!same_version) confirmation.reset();
  }
  const api::WorkflowRevision revision = state.Workflow.Revision + 1;
  state.SourcePath = source_path;
  state.PreparationInput = request.Input;
  state.PreparationInput->VerifiedSource.reset();
  if (request.Composite && (!state.Composite || state.Composite->RequestFingerprint != request.RequestFingerprint)) {
    state.Composite = request.Composite;
    state.Composite->StartedRevision = revision;
  }
  state.Workflow.Revision = revision;
  state.Workflow.UpdatedAt = now;
  state.Workflow.Status = api::WorkflowStatusDraft;
  if (!same_version) state.Workflow.SubmissionExclusions.clear();
  state.Workflow.RequiredActions.clear();
  state.Workflow.Failures.clear();
  if (confirmation) TRY(blockForCorrectionConfirmation(state, revision, now, confirmation->CurrentBinding));
  if (same_version) {
    if (state.Workflow.AudioAnalysis) {
      state.PendingAudioAnalysis = state.Workflow.AudioAnalysis;
      state.PendingAudioAnalysisWorkflowID = state.Workflow.ID;
    }
    if (state.Workflow.HDRAnalysis ||
        (!state.HDRExtractions.empty() && state.PendingHDRAnalysisWorkflowID != state.Workflow.ID)) {
      state.PendingHDRAnalysis = state.Workflow.HDRAnalysis;
      state.PendingHDRAnalysisWorkflowID = state.Workflow.ID;
    }
  } else {
    state.HDRExtractions.clear();
    state.HDRPendingRequest.reset();
    state.PendingCorrectionConfirmation.reset();
    state.PendingAudioAnalysis.reset();
    state.PendingAudioAnalysisWorkflowID = api::WorkflowID();
    state.PendingHDRAnalysis.reset();
    state.PendingHDRAnalysisWorkflowID = api::WorkflowID();
  }
  if (same_version && ordinaryMetadataRefresh(request.Input) && !request.Composite && !state.Composite &&
      stages_.stageMetadataDuplicateReuse) {
    stages_.stageMetadataDuplicateReuse(state, now);
  } else {
    state.PendingDuplicateReuse.reset();
  }
  if (same_version) {
    retainInputReview(state);
  } else {
    state.InputReview.reset();
  }
  InvalidatePreparedAndDownstream(state.Workflow);
  if (state.Composite) state.Composite->LastCommittedRevision = revision;
  return OpenChoice{state.Workflow.ID, TRY(workflowStateRecord(owner, state)), std::nullopt};
}

Result<void> Module::acceptUnchangedInputCorrections(State& state, const OpenInputRequest& request) {
  const std::string key = continuationIdempotencyKey(TrimSpace(request.IdempotencyKey), "correction-patch", 0);
  ReplaceFactInstructionsCommand command;
  command.WorkflowID = state.Workflow.ID;
  command.ExpectedRevision = state.Workflow.Revision;
  command.CorrectionPatch = request.CorrectionPatch;
  command.SourcePath = request.Input.SourcePath;
  command.IdempotencyKey = key;
  auto fingerprint = acceptedCommandFingerprint(Mutation(command));
  if (!fingerprint) return fingerprint.error();
  std::string receipt_key(ReplaceFactInstructionsCommand::kName);
  receipt_key.push_back('\0');
  receipt_key += key;
  if (state.Receipts.contains(receipt_key)) return ErrIdempotencyConflict;
  state.Workflow.Revision += 1;
  state.Workflow.UpdatedAt = Now();
  api::ReleaseWorkflowCurrent result;
  result.Workflow = state.Workflow;
  if (const auto* facts = currentFactSnapshot(state)) result.FactInstructions = *facts;
  state.Receipts[receipt_key] = CommandReceipt{*fingerprint, std::move(result)};
  return Ok();
}

}  // namespace strev::releaseworkflow
