// The audio analysis stage: per selected audio track of the current prepared release, the
// requested waveform, spectrogram and statistics outputs, built by the core's audio analysis
// builder and kept as one retained private resource per attempt ("audio-analysis:<attempt>",
// without expiry). A run with the same instructions as the current result hands that result
// (and its files, while they are retained) to the builder, which reuses what it can.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "api/audio_analysis.h"
#include "api/references.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// Runs the audio analysis of the command's instructions and publishes it as the workflow's
// current analysis (switching audio analysis on, clearing descriptions, dry run and upload
// result, reopening a "completed" workflow). Refusals wrap ErrInvalidTransition: no builder,
// instructions that do not normalise, instructions for another release or generation. The
// builder's error is kept as the cause of "release workflow analyze audio".
Result<api::ReleaseWorkflowCurrent> analyzeAudio(StageCall& call, const AnalyzeAudioCommand& command);

// Whether `previous` was built from the same instructions as the normalised `instructions`
// for `release`: same release, resource, selection, profile and limits, and the same tracks
// and variants in the same order. Its status and outcomes do not count.
bool audioAnalysisRetryCompatible(const api::ReleaseRef& release, const api::AudioAnalysisResult& previous,
                                  const api::AudioAnalysisInstructions& instructions);

// ---- reads of the current analysis ----

// The retained value of the workflow's current analysis `ref` with the result, looked up under
// the workflow's command lock. ErrNotFound for a blank owner, workflow, artifact or reference
// id or a zero revision; ErrRevisionConflict when `ref` is no longer the current analysis.
Result<std::pair<PrivateValue, api::AudioAnalysisResult>> audioAnalysisResource(
    Module& module, Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::PublicResourceID& artifact_id, const api::AudioAnalysisRef& ref);

// One artifact of the current analysis `ref` opened as a stream; ErrPrivateResourceUnavailable
// when its retained value is not the analysis's files. The command lock is released before the
// caller reads.
Result<MediaArtifactContent> AudioAnalysisArtifact(Module& module, Context& ctx, std::string_view owner_id,
                                                   const api::WorkflowID& workflow_id,
                                                   const api::PublicResourceID& artifact_id,
                                                   const api::AudioAnalysisRef& ref);

// The local file of one artifact of the current analysis `ref`; ErrPrivateResourceUnavailable
// when its retained files cannot name local paths.
Result<std::string> AudioAnalysisArtifactPath(Module& module, Context& ctx, std::string_view owner_id,
                                              const api::WorkflowID& workflow_id,
                                              const api::PublicResourceID& artifact_id,
                                              const api::AudioAnalysisRef& ref);

// What the description stage gets for the media value `media`: `media` itself while audio
// analysis is off or nothing is analysed, else DescriptionResources with the current analysis
// (and its local files when it has a completed image). An analysis that is missing or of
// another release is refused as stale (ErrInvalidTransition).
Result<PrivateValue> audioDescriptionResources(Module& module, std::string_view owner_id, const State& state,
                                               const PrivateValue& media, const Time& now);

}  // namespace strev::releaseworkflow
