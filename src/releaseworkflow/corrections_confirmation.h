// The two ways the prepare stage stops for the user: saved corrections that must be
// confirmed for the current source, and a Blu-ray playlist choice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/corrections.h"
#include "api/operation.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// The release snapshot the workflow references, when it is stored at that revision.
std::optional<api::ReleaseSnapshot> currentReleaseSnapshot(const State& state);
// The same, or the invalid transition "current release is required" (no reference) or
// "current release is unavailable" (missing, or stored at another revision).
Result<api::ReleaseSnapshot> requireCurrentReleaseSnapshot(const State& state);
// The trimmed source path of the referenced release snapshot (whatever its revision), else of
// the preparation input, else empty.
std::string currentWorkflowSourcePath(const State& state);

// Equal as sorted lists: order does not count, repetition does.
bool sameCorrectionFields(std::vector<api::CorrectionField> a, std::vector<api::CorrectionField> b);

// The confirmation of the one pending "confirm_corrections" action, when it was raised at the
// workflow's revision for the stored corrections at `expected_revision` and nothing about
// them (fields, bindings, revision) moved since. Every refusal is an invalid transition.
Result<api::CorrectionConfirmation> currentCorrectionConfirmation(const State& state, std::string_view source_path,
                                                                  uint64_t expected_revision);
// The current confirmation a patch with confirm fields answers; every confirmed field must be
// one the action asked for.
Result<api::CorrectionConfirmation> pendingCorrectionConfirmation(const State& state, std::string_view source_path,
                                                                  const api::ReleaseCorrectionPatch& patch);
// For a patch that confirms nothing explicitly: the fields of the current confirmation that
// the stored corrections already bind to the current identity (sorted), or none.
std::optional<api::CorrectionConfirmation> approvedCorrectionConfirmation(const State& state,
                                                                          std::string_view source_path,
                                                                          const api::ReleaseCorrectionPatch& patch);
// What of a confirmation still holds for a new corrections revision under `binding`: the
// content-bound fields bound to it and no longer stale, in order; none when nothing remains.
std::optional<api::CorrectionConfirmation> retainCorrectionConfirmation(
    const std::optional<api::CorrectionConfirmation>& confirmation, const api::ReleaseCorrectionsSnapshot& corrections,
    const api::ContentBinding& binding);
// The base retained against the corrections a patch produced, without the fields the patch
// reset or gave a value to.
std::optional<api::CorrectionConfirmation> confirmationAfterPatch(
    const std::optional<api::CorrectionConfirmation>& base, const std::optional<api::ReleaseCorrectionPatch>& patch,
    const api::ReleaseCorrectionsSnapshot& corrections);

// The options of a playlist choice, in candidate order: texts trimmed, candidates without id
// or file left out, at most ten per disc, labelled "<disc name> — <file>" (or the file alone).
std::vector<api::RequiredActionOption> playlistActionOptions(const std::vector<api::PlaylistInfo>& candidates);

}  // namespace strev::releaseworkflow
