// The re-preparation commands (reset_release, select_bluray_candidate) and the carry-over of
// a pending audio analysis to a newly prepared release.
#include <utility>

#include "base/strings.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/prepare_stage.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kAudioProfile = "audio-analysis-v3";

std::string audioResourceKey(std::string_view attempt_id) {
  return "audio-analysis:" + std::string(TrimSpace(attempt_id));
}

// Frees a restored resource that will not be kept, when it can be freed.
void releaseRestored(const std::shared_ptr<RetainedAudioAnalysisResource>& resource) {
  if (auto releasable = std::dynamic_pointer_cast<ReleasablePrivateResource>(resource)) (void)releasable->Release();
}

}  // namespace

Result<std::optional<api::AudioAnalysisResult>> restorePendingAudioAnalysis(StageCall& call,
                                                                            const api::ReleaseRef& release) {
  State& state = call.state;
  Module& module = call.module;
  const std::optional<api::AudioAnalysisRef> pending = std::exchange(state.PendingAudioAnalysis, std::nullopt);
  const api::WorkflowID pending_workflow = std::exchange(state.PendingAudioAnalysisWorkflowID, api::WorkflowID());
  if (!pending || pending_workflow.empty()) return std::nullopt;

  std::optional<State> other;
  if (pending_workflow != state.Workflow.ID) {
    auto loaded = module.repository().Load(call.ctx, call.owner, pending_workflow);
    if (!loaded) {
      if (loaded.error().Is(ErrNotFound)) return std::nullopt;
      return Wrap(loaded.error(), "release workflow load reusable audio analysis");
    }
    other = std::move(*loaded);
  }
  const State& source = other ? *other : state;

  auto found = source.AudioAnalyses.find(pending->ID);
  const bool present = found != source.AudioAnalyses.end();
  if (!present || found->second.Revision != pending->Revision || found->second.ProfileVersion != kAudioProfile) {
    if (present && !other) module.privateStore().Delete(call.owner, state.Workflow.ID, audioResourceKey(found->second.AttemptID));
    return std::nullopt;
  }
  const api::AudioAnalysisResult earlier = found->second;

  auto value = module.privateStore().Get(call.owner, pending_workflow, audioResourceKey(earlier.AttemptID), call.now);
  if (!value) {
    if (!value.error().Is(ErrPrivateResourceUnavailable)) {
      module.logger().Warnf(
          "release workflow audio analysis restore skipped workflow={} state=retained_resource_unavailable",
          state.Workflow.ID.str());
    }
    return std::nullopt;
  }
  auto* restorer = dynamic_cast<CompatibleAudioAnalysisRestorer*>(module.audioAnalysisBuilder().get());
  auto retained = std::dynamic_pointer_cast<RetainedAudioAnalysisResource>(*value);
  if (!restorer || !retained) return std::nullopt;

  const std::string attempt = TRY(module.NewID("audio-attempt"));
  auto restored = restorer->RestoreCompatible(call.ctx, release, earlier, retained, attempt);
  if (!restored) {
    if (restored.error().Is(ErrPrivateResourceUnavailable)) return std::nullopt;
    return Wrap(restored.error(), "release workflow restore audio analysis");
  }
  auto [result, resource] = std::move(*restored);
  auto id = module.NewID("audio-analysis");
  if (!id) {
    releaseRestored(resource);
    return id.error();
  }
  result.ID = api::AudioAnalysisResultID(std::move(*id));
  result.WorkflowID = state.Workflow.ID;
  result.Revision = call.revision;
  result.CreatedAt = call.now;
  result.CompletedAt = call.now;
  if (auto valid = result.Validate(); !valid) {
    releaseRestored(resource);
    return Wrap(valid.error(), "release workflow validate restored audio analysis");
  }
  if (auto kept = module.privateStore().PutWithoutExpiry(call.owner, state.Workflow.ID, audioResourceKey(attempt),
                                                         resource);
      !kept) {
    releaseRestored(resource);
    return Wrap(kept.error(), "release workflow retain restored audio analysis");
  }
  state.AudioAnalyses[result.ID] = result;
  state.Workflow.AudioAnalysis = api::AudioAnalysisRef{result.ID, result.Revision};
  state.Workflow.AudioAnalysisEnabled = true;
  return std::optional<api::AudioAnalysisResult>(std::move(result));
}

Result<api::ReleaseWorkflowCurrent> replaceFactsAndPrepare(StageCall& call, const api::PrepareInput& input) {
  ReplaceFactInstructionsCommand replace;
  replace.WorkflowID = call.state.Workflow.ID;
  replace.Instructions = input.Instructions;
  api::ReleaseWorkflowCurrent replaced = TRY(replaceFactInstructions(call, replace));
  PrepareReleaseCommand prepare;
  prepare.WorkflowID = call.state.Workflow.ID;
  prepare.Input = input;
  api::ReleaseWorkflowCurrent result = TRY(prepareRelease(call, prepare));
  result.FactInstructions = std::move(replaced.FactInstructions);
  return result;
}

Result<api::ReleaseWorkflowCurrent> resetRelease(StageCall& call, const ResetReleaseCommand& command) {
  const api::ReleaseSnapshot current = TRY(requireCurrentReleaseSnapshot(call.state));
  const std::string_view path = TrimSpace(command.Input.SourcePath);
  if (path.empty() || path != TrimSpace(current.Release.Source.SourcePath)) {
    return InvalidTransition("reset source does not match the current release");
  }
  api::PrepareInput input = command.Input;
  input.SourcePath = std::string(path);
  input.Force = true;
  return replaceFactsAndPrepare(call, input);
}

Result<api::ReleaseWorkflowCurrent> selectBlurayCandidate(StageCall& call,
                                                          const SelectBlurayCandidateCommand& command) {
  const State& state = call.state;
  const api::ReleaseSnapshot current = TRY(requireCurrentReleaseSnapshot(state));
  const std::string candidate(TrimSpace(command.ReleaseID));
  const auto& bluray = current.Release.ProviderMetadata.Bluray;
  if (!bluray) return InvalidTransition("retained Blu-ray candidates are unavailable");
  bool retained = false;
  for (const auto& c : bluray->Candidates) {
    if (TrimSpace(c.ReleaseID) == candidate) {
      retained = true;
      break;
    }
  }
  if (!retained) return InvalidTransition("Blu-ray candidate is not retained by this workflow");
  const auto& ref = state.Workflow.FactInstructions;
  auto facts = state.FactInstructions.find(ref.ID);
  if (facts == state.FactInstructions.end() || facts->second.Revision != ref.Revision) {
    return InvalidTransition("fact instructions unavailable");
  }
  api::PrepareInput input;
  input.SourcePath = current.Release.Source.SourcePath;
  input.Intent = api::PreparationIntent("preview");
  input.Controls.Interaction = api::InteractionMode("interactive");
  input.Force = true;
  input.Instructions = facts->second.Instructions;
  input.Instructions.Bluray = api::BluraySelection{"manual", candidate};
  return replaceFactsAndPrepare(call, input);
}

}  // namespace strev::releaseworkflow
