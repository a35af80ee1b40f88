// The audio analysis stage: per selected audio track of the current prepared release, the
// requested waveform, spectrogram and statistics outputs, built by the core's audio analysis
// builder and kept as one retained private resource per attempt ("audio-analysis:<attempt>",
// without expiry). A run with the same instructions as the current result hands that result
// (and its files, while they are retained) to the builder, which reuses what it can.
#pragma once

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

}  // namespace strev::releaseworkflow
