// The description stage: the per-tracker descriptions of a workflow rendered by the core's
// description builder and published as the workflow's description set, with the instructions
// they were made from retained for a day as "description:" + set id. A repeated run whose
// inputs did not change keeps the current set; a compatible stored description of the same
// source is restored when the builder offers that; otherwise the set is built.
#pragma once

#include <optional>

#include "api/descriptions.h"
#include "api/projection.h"
#include "api/workflow.h"
#include "base/result.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// The private store keeps a description set's inputs under this prefix + the set id.
inline constexpr std::string_view kDescriptionResourcePrefix = "description:";

// The handler of "generate_descriptions". Refusals wrap ErrInvalidTransition: no builder,
// instructions that do not validate, a release, projection set, duplicate assessment or media
// set that is missing, stale, made for another projection set, or media not "completed" or
// "skipped". Port and store failures keep their cause under "release workflow <step>"; a
// built set whose fingerprints differ from the ones asked before is refused. The result
// names the published set, or a copy of the current set when nothing changed (then the State
// is untouched and nothing is retained).
Result<api::ReleaseWorkflowCurrent> generateDescriptions(StageCall& call, const GenerateDescriptionsCommand& command);

// Publishes a built set at the call's revision: new id, the header's release, projection set
// and media references, the release's source path and generation, `now`. The header then
// names it, loses its dry run and upload result, reopens when "completed" and follows the
// set's status, actions and failures. On any error the State is unchanged.
Result<api::ReleaseWorkflowCurrent> publishDescriptions(StageCall& call, api::DescriptionSet set);

// Whether the set's groups and tracker results agree with the projections it was built for;
// the first disagreement is the error.
Result<void> validateDescriptionBuild(const api::TrackerReleaseProjectionSet& projections,
                                      const api::DescriptionSet& set);

// A copy of `instructions` in which the answers the input-readiness stage collected replace
// the command's: an answer to any question of the current readiness questionnaires is dropped,
// then every answer the workflow holds is put in.
api::DescriptionInstructions descriptionInstructionsWithTrackerInputs(const State& state,
                                                                      const api::DescriptionInstructions& instructions);

// The engine's hook after a command whose result carries `descriptions`: sets
// State::DescriptionReuse to the record the builder prepares from it, clears it while audio
// analysis is on and referenced, and does nothing without a reusing builder, a set or its
// media reference.
Result<void> prepareReusableDescriptions(StageCall& call, const std::optional<api::DescriptionSet>& descriptions);

// The name of a description group key: the part before the first "|", trimmed.
std::string_view descriptionGroupName(std::string_view key);

}  // namespace strev::releaseworkflow
