// replace_fact_instructions and prepare_release.
#include "releaseworkflow/prepare_stage.h"

#include <utility>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/duplicate_reuse.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

// The fact-instruction snapshot the workflow references, when stored at that revision.
const api::ReleaseFactInstructionSnapshot* currentFacts(const State& state) {
  const auto& ref = state.Workflow.FactInstructions;
  auto found = state.FactInstructions.find(ref.ID);
  if (found == state.FactInstructions.end() || found->second.Revision != ref.Revision) return nullptr;
  return &found->second;
}

api::ReleaseRef releaseRefOf(const api::PreparedRelease& release) {
  return api::ReleaseRef{release.Source.SourcePath, release.Generation};
}

// Whether a record made for `ref` belongs to the new release: the same path byte for byte and
// the same generation.
bool belongsTo(const api::ReleaseRef& ref, const api::ReleaseRef& release) { return ref == release; }

// The tracker scope of a preparation: the command's ids, else the remembered scope (an empty
// list stays one), else the current selection's trackers, else none.
std::optional<std::vector<api::TrackerID>> preparationTrackerScope(const State& state,
                                                                   const TrackerIDList& requested) {
  if (requested && !requested->empty()) return requested;
  if (state.TrackerScope) return state.TrackerScope;
  if (const auto& ref = state.Workflow.Selection) {
    auto found = state.Selections.find(ref->ID);
    if (found != state.Selections.end() && found->second.Revision == ref->Revision) return found->second.TrackerIDs;
  }
  return std::nullopt;
}

// Drops the corrections-type values (identity, category, naming, metadata) of instructions.
void clearCorrectionValues(api::ReleaseFactInstructions& instructions) {
  instructions.Identity = {};
  instructions.Category.reset();
  instructions.ReleaseName = {};
  instructions.Metadata = {};
}

// Automatic HDR targets of a display: supported primary-angle disc playlists, in order.
std::vector<std::string> automaticHDRTargets(const State& state, const api::PrepareInput& input,
                                             const api::PreparedReleaseDisplay& display) {
  std::vector<std::string> ids;
  if (!input.Controls.CaptureHDRMetadata || state.Composite) return ids;
  for (const auto& target : display.HDRTargets) {
    if (target.Supported && target.SelectionPolicy == "primary_hevc_angle_zero") ids.push_back(target.ID);
  }
  return ids;
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> replaceFactInstructions(StageCall& call,
                                                            const ReplaceFactInstructionsCommand& command) {
  State& state = call.state;
  Module& module = call.module;
  api::ReleaseFactInstructions instructions = command.Instructions;
  const auto& patch = command.CorrectionPatch;
  if (patch) {
    const auto* facts = currentFacts(state);
    if (!facts) return InvalidTransition("fact instructions unavailable");
    instructions = facts->Instructions;
  }

  std::string path = command.SourcePath;
  if (path.empty() && state.Workflow.Release) {
    auto found = state.Releases.find(state.Workflow.Release->ID);
    if (found != state.Releases.end()) path = found->second.Release.Source.SourcePath;
  }

  // The confirmation the resolver receives, and the base of what stays pending afterwards.
  std::optional<api::CorrectionConfirmation> sent;
  std::optional<api::CorrectionConfirmation> base;
  if (patch) {
    if (patch->ConfirmFields && !patch->ConfirmFields->empty()) {
      sent = TRY(pendingCorrectionConfirmation(state, path, *patch));
      base = sent;
      std::vector<api::CorrectionField> confirmed;
      for (const auto& ref : *patch->ConfirmFields) confirmed.push_back(ref.Field);
      base->Fields = std::move(confirmed);
    } else {
      base = approvedCorrectionConfirmation(state, path, *patch);
      sent = base;
    }
  }

  std::optional<api::ResolvedPreparationInput> resolved;
  if (!path.empty()) {
    api::ReleaseCorrectionUpdate update;
    if (patch) {
      update.Mode = api::ReleaseCorrectionUpdatePatch;
      update.Patch = patch;
      update.Confirmation = sent;
    } else {
      update.Mode = api::ReleaseCorrectionUpdateReplace;
      update.Values = api::ReleaseCorrectionValues{instructions.Identity, instructions.ReleaseName,
                                                   instructions.Metadata};
    }
    api::PrepareInput input;
    input.SourcePath = path;
    input.Instructions = instructions;
    auto got = module.preparer().ResolveInput(call.ctx, input, update);
    if (!got) return Wrap(got.error(), "release workflow accept corrections");
    resolved = std::move(*got);
    instructions = resolved->Input.Instructions;
  } else if (patch) {
    return InvalidTransition("source is required for corrections");
  }

  api::ReleaseFactInstructionSnapshot snapshot;
  snapshot.ID = api::ReleaseFactInstructionSnapshotID(TRY(module.NewID("facts")));
  snapshot.WorkflowID = state.Workflow.ID;
  snapshot.Revision = call.revision;
  snapshot.Instructions = std::move(instructions);
  snapshot.CreatedAt = call.now;
  if (resolved) {
    snapshot.CorrectionRevision = resolved->Corrections.Revision;
    snapshot.ExplicitCorrectionFields = resolved->ExplicitFields;
    auto corrections = api::cloneWorkflowValue(resolved->Corrections);
    if (!corrections) return Wrap(corrections.error(), "release workflow clone corrections");
    state.Corrections = std::move(*corrections);
  }

  state.PendingCorrectionConfirmation.reset();
  if (resolved) state.PendingCorrectionConfirmation = confirmationAfterPatch(base, patch, resolved->Corrections);

  auto fingerprinted = snapshot.WithFingerprint();
  if (!fingerprinted) return Wrap(fingerprinted.error(), "release workflow replace facts");
  if (auto valid = fingerprinted->Validate(); !valid) return Wrap(valid.error(), "release workflow replace facts");
  snapshot = std::move(*fingerprinted);

  state.FactInstructions[snapshot.ID] = snapshot;
  state.Workflow.FactInstructions = {snapshot.ID, snapshot.Revision};
  retainInputReview(state);
  InvalidatePreparedAndDownstream(state.Workflow);
  state.Workflow.Status = api::WorkflowStatusDraft;
  state.Workflow.RequiredActions.clear();
  state.Workflow.Failures.clear();
  TRY(module.invalidateWorkflowPrivateResources(call.ctx, call.owner, state));

  api::ReleaseWorkflowCurrent result;
  result.FactInstructions = std::move(snapshot);
  return result;
}

Result<api::ReleaseWorkflowCurrent> prepareRelease(StageCall& call, const PrepareReleaseCommand& command) {
  State& state = call.state;
  Module& module = call.module;
  api::PrepareInput input = command.Input;

  // ---- the input ----
  const std::optional<std::vector<api::TrackerID>> trackers = preparationTrackerScope(state, command.TrackerIDs);
  TRY(module.attachVerifiedInput(call.ctx, call.owner, state.Workflow.ID, input));
  auto lineage = preparationLineageFingerprint(input);
  if (!lineage) return Wrap(lineage.error(), "release workflow fingerprint preparation request");
  if (module.inputReadiness() && trackers && !trackers->empty()) {
    auto requirements = module.inputReadiness()->Requirements(call.ctx, normalizeContinuationTrackerIDs(*trackers));
    if (!requirements) return Wrap(requirements.error(), "release workflow collect input requirements");
    input.MetadataRequirements = std::move(*requirements);
  }
  auto normalized = input.MetadataRequirements.Normalize();
  if (!normalized) return Wrap(normalized.error(), "release workflow normalize input requirements");
  input.MetadataRequirements = std::move(*normalized);
  state.TrackerScope = trackers;

  const auto* facts = currentFacts(state);
  if (!facts) return InvalidTransition("fact instructions unavailable");
  const api::ReleaseFactInstructionSnapshot fact_snapshot = *facts;
  input.Instructions = fact_snapshot.Instructions;
  if (fact_snapshot.CorrectionRevision != 0 || state.Workflow.Release) clearCorrectionValues(input.Instructions);

  // ---- the effective input ----
  api::ReleaseCorrectionUpdate update;
  update.Mode = api::ReleaseCorrectionUpdateInherit;
  update.Confirmation = state.PendingCorrectionConfirmation;
  auto resolved = module.preparer().ResolveInput(call.ctx, input, update);
  if (!resolved) return Wrap(resolved.error(), "release workflow resolve effective input");
  if (fact_snapshot.CorrectionRevision != 0) resolved->ExplicitFields = fact_snapshot.ExplicitCorrectionFields;

  // ---- the preparation and its two decisions ----
  auto prepared = module.preparer().PrepareResolved(call.ctx, *resolved);
  if (!prepared) {
    const Error& err = prepared.error();
    if (const auto* stale = err.As<api::StaleContentCorrectionsError>()) {
      auto corrections = api::cloneWorkflowValue(stale->Corrections);
      if (!corrections) return Wrap(corrections.error(), "release workflow clone stale corrections");
      state.Corrections = std::move(*corrections);
      state.PreparationInput = input;
      state.PendingCorrectionConfirmation =
          retainCorrectionConfirmation(state.PendingCorrectionConfirmation, *state.Corrections, stale->CurrentBinding);
      TRY(module.blockForCorrectionConfirmation(state, call.revision, call.now, stale->CurrentBinding));
      return api::ReleaseWorkflowCurrent{};
    }
    if (const auto* playlist = err.As<api::PlaylistSelectionRequiredError>()) {
      auto options = playlistActionOptions(playlist->Candidates);
      if (!options.empty()) {
        TRY(module.blockForPlaylistSelection(state, call.revision, call.now, std::move(options)));
        return api::ReleaseWorkflowCurrent{};
      }
    }
    return Wrap(err, "release workflow prepare canonical release");
  }
  api::PrepareResult& result = *prepared;

  // ---- publication ----
  certifyMetadataDuplicateReuse(state, result);
  input = resolved->Input;
  input.Instructions = result.EffectiveInstructions;
  auto corrections = api::cloneWorkflowValue(result.Corrections);
  if (!corrections) return Wrap(corrections.error(), "release workflow clone corrections");
  state.Corrections = std::move(*corrections);

  api::ReleaseFactInstructionSnapshot effective = fact_snapshot;
  effective.ID = api::ReleaseFactInstructionSnapshotID(TRY(module.NewID("facts")));
  effective.Revision = call.revision;
  effective.CreatedAt = call.now;
  effective.Instructions = result.EffectiveInstructions;
  effective.CorrectionRevision = result.Corrections.Revision;
  effective.ExplicitCorrectionFields.clear();
  auto effective_fp = effective.WithFingerprint();
  if (!effective_fp) return Wrap(effective_fp.error(), "release workflow effective facts fingerprint");
  effective = std::move(*effective_fp);
  state.FactInstructions[effective.ID] = effective;
  state.Workflow.FactInstructions = {effective.ID, effective.Revision};

  const api::ReleaseRef release_ref = releaseRefOf(result.Release);
  auto display = module.preparer().ResolveDisplay(call.ctx, release_ref);
  if (!display) return Wrap(display.error(), "release workflow project release display");

  api::ReleaseSnapshot snapshot;
  snapshot.ID = api::ReleaseSnapshotID(TRY(module.NewID("release")));
  snapshot.WorkflowID = state.Workflow.ID;
  snapshot.Revision = call.revision;
  snapshot.FactInstructions = {effective.ID, effective.Revision};
  snapshot.PreparationFingerprint = *lineage;
  snapshot.Release = std::move(result.Release);
  snapshot.Display = std::move(*display);
  snapshot.Diagnostics = std::move(result.Diagnostics);
  snapshot.CreatedAt = call.now;
  auto release_fp = snapshot.ComputeFingerprint();
  if (!release_fp) return Wrap(release_fp.error(), "release workflow fingerprint release");
  snapshot.Fingerprint = std::move(*release_fp);
  if (auto valid = snapshot.Validate(); !valid) return Wrap(valid.error(), "release workflow publish release");
  state.Releases[snapshot.ID] = snapshot;

  // ---- what carries over from the previous release ----
  if (state.PendingHDRAnalysisWorkflowID.empty()) {
    if (state.Workflow.HDRAnalysis) {
      state.PendingHDRAnalysis = state.Workflow.HDRAnalysis;
      state.PendingHDRAnalysisWorkflowID = state.Workflow.ID;
    } else if (!state.HDRExtractions.empty()) {
      state.PendingHDRAnalysis.reset();
      state.PendingHDRAnalysisWorkflowID = state.Workflow.ID;
    }
  }

  const std::optional<api::ReleaseSnapshotRef> previous = state.Workflow.Release;
  if (previous && (state.Workflow.InputReadiness || !state.InputReview)) {
    state.InputReview = InputReviewReferences{*previous, state.Workflow.InputReadiness};
  }
  if (state.InputReview) {
    auto reviewed = state.Releases.find(state.InputReview->Release.ID);
    const std::string reviewed_path =
        reviewed == state.Releases.end() ? std::string() : reviewed->second.Release.Source.SourcePath;
    if (reviewed_path != release_ref.SourcePath) state.InputReview.reset();
  }

  const api::ReleaseSnapshotRef current{snapshot.ID, snapshot.Revision};
  state.Workflow.Release = current;
  if (!previous || *previous != current) {
    auto& header = state.Workflow;
    InvalidateTrackerStages(header);
    bool keep_audio = false;
    if (header.AudioAnalysis) {
      auto found = state.AudioAnalyses.find(header.AudioAnalysis->ID);
      keep_audio = found != state.AudioAnalyses.end() && found->second.Revision == header.AudioAnalysis->Revision &&
                   belongsTo(found->second.Release, release_ref);
    }
    if (!keep_audio) {
      header.AudioAnalysis.reset();
      header.AudioAnalysisEnabled = false;
    }
    TRY(module.invalidateWorkflowPrivateResources(call.ctx, call.owner, state));
  }

  std::optional<api::AudioAnalysisResult> audio = TRY(restorePendingAudioAnalysis(call, release_ref));

  if (state.HDRPendingRequest && !belongsTo(state.HDRPendingRequest->Instructions.Release, release_ref)) {
    state.HDRPendingRequest.reset();
  }
  const std::vector<std::string> targets = automaticHDRTargets(state, command.Input, snapshot.Display);
  TRY(module.stages().restorePendingHDR(call, release_ref, targets));
  if (!targets.empty() && !state.Workflow.HDRAnalysis) {
    if (!module.hdrAnalysisBuilder()) return InvalidTransition("HDR analysis is unavailable");
    AnalyzeHDRCommand analyze;
    analyze.WorkflowID = state.Workflow.ID;
    analyze.ExpectedRevision = state.Workflow.Revision;
    analyze.Instructions.Release = release_ref;
    analyze.Instructions.TargetIDs = targets;
    TRY(module.stages().analyzeHDR(call, analyze));
  }

  std::erase_if(state.HDRExtractions, [&](const auto& entry) { return !belongsTo(entry.second.Release, release_ref); });
  std::erase_if(state.HDRMeasurements, [&](const auto& entry) { return !belongsTo(entry.second.Release, release_ref); });
  if (state.Workflow.HDRComparison && !belongsTo(state.Workflow.HDRComparison->Release, release_ref)) {
    state.Workflow.HDRComparison.reset();
  }

  state.Workflow.Status = api::WorkflowStatusActive;
  state.Workflow.RequiredActions.clear();
  state.Workflow.Failures.clear();
  state.PreparationDemand = input.MetadataRequirements;
  input.ExternalFreshness = {};
  state.PreparationInput = std::move(input);
  state.PendingCorrectionConfirmation.reset();

  api::ReleaseWorkflowCurrent out;
  out.FactInstructions = std::move(effective);
  out.Release = std::move(snapshot);
  out.AudioAnalysis = std::move(audio);
  if (const auto& ref = state.Workflow.HDRAnalysis) {
    auto found = state.HDRAnalyses.find(ref->ID);
    if (found != state.HDRAnalyses.end() && found->second.Revision == ref->Revision) out.HDRAnalysis = found->second;
  }
  return out;
}

}  // namespace strev::releaseworkflow
