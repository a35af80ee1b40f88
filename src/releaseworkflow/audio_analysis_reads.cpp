// Reads of a workflow's current audio analysis: the retained files behind it (for the front
// ends' downloads and local paths) and what the description stage gets of it.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/strings.h"
#include "releaseworkflow/audio_analysis_stage.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/stage_callbacks.h"

namespace strev::releaseworkflow {

namespace {

std::string retainedAnalysisKey(std::string_view attempt_id) {
  return "audio-analysis:" + std::string(TrimSpace(attempt_id));
}

}  // namespace

Result<std::pair<PrivateValue, api::AudioAnalysisResult>> audioAnalysisResource(
    Module& module, Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::PublicResourceID& artifact_id, const api::AudioAnalysisRef& ref) {
  if (auto err = ctx.Err()) return Wrap(*err, "release workflow audio analysis resource");
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || IsBlank(workflow_id.str()) || IsBlank(artifact_id.str()) || IsBlank(ref.ID.str()) ||
      ref.Revision == 0) {
    return ErrNotFound;
  }
  std::lock_guard lock(module.coordinator().CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
  auto state = module.repository().Load(ctx, owner, workflow_id);
  if (!state) return Wrap(state.error(), "release workflow audio analysis resource load");
  if (state->Workflow.AudioAnalysis != ref) return ErrRevisionConflict;
  auto found = state->AudioAnalyses.find(ref.ID);
  if (found == state->AudioAnalyses.end() || found->second.Revision != ref.Revision) return ErrRevisionConflict;
  auto value = module.privateStore().Get(owner, workflow_id, retainedAnalysisKey(found->second.AttemptID),
                                         module.Now());
  if (!value) return Wrap(value.error(), "release workflow audio analysis private resource");
  return std::make_pair(std::move(*value), found->second);
}

Result<MediaArtifactContent> RetainedAudioAnalysisResource::OpenArtifact(Context&, const api::AudioAnalysisResult&,
                                                                         const api::PublicResourceID&) {
  return ErrPrivateResourceUnavailable;
}

Result<MediaArtifactContent> AudioAnalysisArtifact(Module& module, Context& ctx, std::string_view owner_id,
                                                   const api::WorkflowID& workflow_id,
                                                   const api::PublicResourceID& artifact_id,
                                                   const api::AudioAnalysisRef& ref) {
  auto [value, result] = TRY(audioAnalysisResource(module, ctx, owner_id, workflow_id, artifact_id, ref));
  auto files = std::dynamic_pointer_cast<RetainedAudioAnalysisResource>(value);
  if (!files) return ErrPrivateResourceUnavailable;
  auto content = files->OpenArtifact(ctx, result, artifact_id);
  if (!content) return Wrap(content.error(), "release workflow open audio analysis artifact");
  return std::move(*content);
}

Result<std::string> AudioAnalysisArtifactPath(Module& module, Context& ctx, std::string_view owner_id,
                                              const api::WorkflowID& workflow_id,
                                              const api::PublicResourceID& artifact_id,
                                              const api::AudioAnalysisRef& ref) {
  auto [value, result] = TRY(audioAnalysisResource(module, ctx, owner_id, workflow_id, artifact_id, ref));
  auto paths = std::dynamic_pointer_cast<RetainedAudioAnalysisLocalPath>(value);
  if (!paths) return ErrPrivateResourceUnavailable;
  auto path = paths->LocalArtifactPath(result, artifact_id);
  if (!path) return Wrap(path.error(), "release workflow resolve audio analysis artifact path");
  return std::move(*path);
}

Result<PrivateValue> audioDescriptionResources(Module& module, std::string_view owner_id, const State& state,
                                               const PrivateValue& media, const Time& now) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.AudioAnalysisEnabled || !header.AudioAnalysis) return media;
  auto found = state.AudioAnalyses.find(header.AudioAnalysis->ID);
  const std::optional<api::ReleaseSnapshot> release = currentReleaseSnapshot(state);
  if (found == state.AudioAnalyses.end() || found->second.Revision != header.AudioAnalysis->Revision || !release) {
    return InvalidTransition("audio analysis is stale");
  }
  const api::AudioAnalysisResult& analysis = found->second;
  if (analysis.Release != api::ReleaseRef{release->Release.Source.SourcePath, release->Release.Generation}) {
    return InvalidTransition("audio analysis release is stale");
  }

  auto resources = std::make_shared<DescriptionResources>();
  resources->Media = media;
  resources->AudioAnalysis = analysis;
  bool has_image = false;
  for (const auto& track : analysis.Tracks) {
    for (const auto& artifact : track.Artifacts) {
      has_image = has_image ||
                  (artifact.Status == api::StageStatusCompleted && artifact.Variant != api::AudioAnalysisVariantStats);
    }
  }
  if (has_image) {
    auto value = module.privateStore().Get(owner_id, header.ID, retainedAnalysisKey(analysis.AttemptID), now);
    if (!value) return Wrap(value.error(), "release workflow load audio analysis for descriptions");
    resources->AudioPaths = std::dynamic_pointer_cast<RetainedAudioAnalysisLocalPath>(*value);
    if (!resources->AudioPaths) return ErrPrivateResourceUnavailable;
  }
  return PrivateValue(std::move(resources));
}

}  // namespace strev::releaseworkflow
