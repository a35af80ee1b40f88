// Keeping a duplicate assessment across a metadata refresh: the assessment of the current
// release is staged before the release is prepared again, and certified afterwards only when
// the new generation's facts equal the assessed one's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/preparation_input.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

class Module;

// Stages the workflow's current assessment for reuse when it is stored at its reference's
// revision, unexpired at `now` and made for the current release; otherwise keeps only an
// already staged metadata-refresh reuse.
void stageMetadataDuplicateReuse(State& state, const Time& now);

// Keeps a staged metadata-refresh reuse only when the preparation found the assessed
// generation equivalent to a newer generation of the same source, which it records as
// EquivalentMetadataTo; any other staged metadata-refresh reuse is dropped.
void certifyMetadataDuplicateReuse(State& state, const api::PrepareResult& result);

// The earlier assessment a duplicate check of `projections` may build on: the staged one, when
// it is stored, unexpired, made for the same release (or one found equivalent), at the same
// check ordinal and execution mode, and its retained evidence is still there. None otherwise;
// only a failing evidence read is an error.
Result<std::optional<DuplicateAssessmentReuse>> pendingDuplicateReuse(Module& module, std::string_view owner,
                                                                      const State& state, const Time& now,
                                                                      const api::TrackerReleaseProjectionSet& projections,
                                                                      const CheckDuplicatesCommand& command);

// Before trackers are projected again: whether the earlier projections may be carried
// forward, staging the current assessment for a questionnaire-only reuse with every tracker
// whose projection instructions (questionnaire aside) changed invalidated.
Result<bool> stageQuestionnaireDuplicateReuse(State& state, const ProjectTrackersCommand& command);

// Per tracker, the matches a questionnaire-only reuse carries into the tracker projection's
// duplicate review: the still fresh matches of every tracker neither invalidated nor
// re-projected differently since, plus each compared candidate the matches lack (as a bare
// "coexists" match). None unless the staged assessment is stored, unexpired and made for
// `release` against a stored projection set.
using DuplicateReviewCandidates = std::map<std::string, std::vector<api::DupeMatchProjection>>;
std::optional<DuplicateReviewCandidates> questionnaireDuplicateCandidates(const State& state, const Time& now,
                                                                          const api::ReleaseSnapshot& release);

// The assessment with each tracker's questionnaire filled in by the tracker projection builder,
// when it offers DuplicateQuestionnaireProjector; unchanged otherwise.
Result<api::DupeAssessment> projectDuplicateQuestionnaires(Module& module, Context& ctx, const State& state,
                                                           const api::TrackerReleaseProjectionSet& projections,
                                                           api::DupeAssessment assessment);

// Right after a new preflight: when only questionnaire answers changed (or the release was
// found equivalent to the assessed one), has a duplicate assessment builder that offers
// QuestionnaireDupeAssessmentRebinder rebuild the staged assessment against the new
// projections without searching again, and publishes it. None when anything does not fit.
Result<std::optional<api::DupeAssessment>> rebindQuestionnaireDupes(
    Module& module, Context& ctx, std::string_view owner, State& state, api::WorkflowRevision revision,
    const Time& now, const PreflightTrackersCommand& command, const api::TrackerReleaseProjectionSet& projections,
    const api::TrackerPreflightAssessment& preflight);

// Equal canonical fingerprints.
Result<bool> sameProjectionInstruction(const api::TrackerProjectionInstructions& earlier,
                                       const api::TrackerProjectionInstructions& current);

}  // namespace strev::releaseworkflow
