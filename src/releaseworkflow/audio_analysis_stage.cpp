#include "releaseworkflow/audio_analysis_stage.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/strings.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

std::string analysisAttemptKey(std::string_view attempt_id) {
  return "audio-analysis:" + std::string(TrimSpace(attempt_id));
}

// Frees a freshly built resource that will not be kept, when it can be freed.
void releaseBuiltAnalysis(const std::shared_ptr<RetainedAudioAnalysisResource>& resource) {
  if (auto releasable = std::dynamic_pointer_cast<ReleasablePrivateResource>(resource)) (void)releasable->Release();
}

// "release workflow invalid transition: <cause>", matching both the sentinel and the cause.
Error invalidAnalysisInstructions(const Error& cause) {
  return Error::Wrapping(fmt::format("{}: {}", ErrInvalidTransition.message(), cause.message()),
                         {ErrInvalidTransition, cause});
}

}  // namespace

bool audioAnalysisRetryCompatible(const api::ReleaseRef& release, const api::AudioAnalysisResult& previous,
                                  const api::AudioAnalysisInstructions& instructions) {
  return previous.Release == release && previous.ResourceID == instructions.ResourceID &&
         previous.Selection == instructions.Selection && previous.ProfileVersion == instructions.ProfileVersion &&
         previous.ResourceLimits == instructions.ResourceLimits && previous.TrackIDs == instructions.TrackIDs &&
         previous.Variants == instructions.Variants;
}

Result<api::ReleaseWorkflowCurrent> analyzeAudio(StageCall& call, const AnalyzeAudioCommand& command) {
  Module& module = call.module;
  State& state = call.state;
  const std::shared_ptr<AudioAnalysisBuilder>& builder = module.audioAnalysisBuilder();
  if (!builder) return InvalidTransition("audio analysis builder is unavailable");

  const api::ReleaseSnapshot snapshot = TRY(requireCurrentReleaseSnapshot(state));
  const api::ReleaseRef release{snapshot.Release.Source.SourcePath, snapshot.Release.Generation};

  auto normalized = command.Instructions.Normalize();
  if (!normalized) return invalidAnalysisInstructions(normalized.error());
  const api::AudioAnalysisInstructions instructions = std::move(*normalized);
  if (instructions.Release != release) {
    return InvalidTransition("audio analysis must target the current prepared release");
  }

  std::string attempt;
  if (auto operation = ExecutingOperationFromContext(call.ctx)) {
    attempt = operation->str();
  } else {
    attempt = TRY(module.NewID("audio-attempt"));
  }

  // The current result goes to the builder only when it was built from these instructions;
  // its files go along while they are still retained.
  std::optional<api::AudioAnalysisResult> previous;
  std::shared_ptr<RetainedAudioAnalysisResource> previous_resource;
  if (const auto& ref = state.Workflow.AudioAnalysis) {
    auto found = state.AudioAnalyses.find(ref->ID);
    if (found != state.AudioAnalyses.end() && found->second.Revision == ref->Revision &&
        audioAnalysisRetryCompatible(release, found->second, instructions)) {
      previous = found->second;
      auto value = module.privateStore().Get(call.owner, state.Workflow.ID, analysisAttemptKey(previous->AttemptID),
                                             call.now);
      if (value) previous_resource = std::dynamic_pointer_cast<RetainedAudioAnalysisResource>(*value);
    }
  }

  auto built = builder->Build(call.ctx, release, instructions, attempt, call.now, previous, previous_resource);
  if (!built) return Wrap(built.error(), "release workflow analyze audio");
  auto [result, resource] = std::move(*built);

  auto id = module.NewID("audio-analysis");
  if (!id) {
    releaseBuiltAnalysis(resource);
    return id.error();
  }
  result.ID = api::AudioAnalysisResultID(std::move(*id));
  result.WorkflowID = state.Workflow.ID;
  result.Revision = call.revision;
  result.Release = release;
  result.AttemptID = attempt;
  if (result.CreatedAt.IsZero()) result.CreatedAt = call.now;
  if (!result.CompletedAt) result.CompletedAt = call.now;
  if (auto valid = result.Validate(); !valid) {
    releaseBuiltAnalysis(resource);
    return Wrap(valid.error(), "release workflow publish audio analysis");
  }

  if (resource) {
    if (auto kept = module.privateStore().PutWithoutExpiry(call.owner, state.Workflow.ID, analysisAttemptKey(attempt),
                                                           resource);
        !kept) {
      releaseBuiltAnalysis(resource);
      return Wrap(kept.error(), "release workflow retain audio analysis");
    }
  }

  state.AudioAnalyses[result.ID] = result;
  api::ReleaseWorkflow& header = state.Workflow;
  header.AudioAnalysisEnabled = true;
  header.AudioAnalysis = api::AudioAnalysisRef{result.ID, result.Revision};
  ResetDescriptions(header);

  api::ReleaseWorkflowCurrent current;
  current.AudioAnalysis = std::move(result);
  return current;
}

}  // namespace strev::releaseworkflow
