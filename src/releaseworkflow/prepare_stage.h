// The release-preparation stage: the four commands that create or replace the prepared
// release of a workflow. The stage prepares nothing itself; it assembles the effective input,
// hands it to the release preparer and turns the outcome into snapshots: new fact
// instructions, a new release with everything downstream of the old one dropped, the audio
// and HDR analyses that still fit carried over, or a workflow blocked on one decision
// (correction confirmation or playlist choice), which is a successful command.
#pragma once

#include <optional>

#include "api/audio_analysis.h"
#include "api/preparation_input.h"
#include "base/result.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// New fact instructions (a correction patch changes corrections only); the release and
// everything downstream are dropped and the workflow becomes "draft".
Result<api::ReleaseWorkflowCurrent> replaceFactInstructions(StageCall& call,
                                                            const ReplaceFactInstructionsCommand& command);
// Prepares the release from the command's input and the workflow's fact instructions.
Result<api::ReleaseWorkflowCurrent> prepareRelease(StageCall& call, const PrepareReleaseCommand& command);
// Prepares the current release's source again, forced.
Result<api::ReleaseWorkflowCurrent> resetRelease(StageCall& call, const ResetReleaseCommand& command);
// Prepares again with one retained Blu-ray catalogue candidate chosen by hand.
Result<api::ReleaseWorkflowCurrent> selectBlurayCandidate(StageCall& call,
                                                          const SelectBlurayCandidateCommand& command);
// Replaces the fact instructions with the input's, then prepares the input; the result's fact
// instructions are those of the replacement.
Result<api::ReleaseWorkflowCurrent> replaceFactsAndPrepare(StageCall& call, const api::PrepareInput& input);
// Carries the pending audio analysis (of this or an earlier workflow of the owner) over to
// `release` when its builder can; anything that prevents it skips the restore silently.
Result<std::optional<api::AudioAnalysisResult>> restorePendingAudioAnalysis(StageCall& call,
                                                                            const api::ReleaseRef& release);

}  // namespace strev::releaseworkflow
