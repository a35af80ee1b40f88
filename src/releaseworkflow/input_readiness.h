// The input readiness stage: whether the prepared release carries the facts every tracker in
// scope needs before the trackers are projected.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/prepared_release.h"
#include "api/readiness.h"
#include "api/upload_subject.h"
#include "base/time.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// The version written into the requirements fingerprint of the evaluation made without
// tracker rules; a change of what that evaluation checks must change it.
inline constexpr std::string_view kGlobalInputReadinessVersion = "global-input-v2";

// The four facts every upload needs ("category", "type", "source", "resolution", in that
// order, all "strict"), judged against the prepared release, and a requirements fingerprint
// binding the evaluation to this version and tracker list. Nothing else is set.
api::InputReadinessEvaluation defaultInputReadinessEvaluation(const std::vector<api::TrackerID>& trackers,
                                                              const api::PreparedRelease& release);

// ---- the user's answers to the trackers' local input questions ----

// Tracker keys trimmed and upper-cased; two keys that meet fail "tracker input target
// conflicts after normalization".
Result<TrackerInputAnswerMap> normalizeTrackerInputAnswers(const TrackerInputAnswerMap& patch);
// Whether applying the patch would change the answers: a text set that is absent or different,
// or an answered key deleted.
bool trackerInputAnswersChanged(const TrackerInputAnswerMap& current, const TrackerInputAnswerMap& patch);
// A present text is stored under its key, an absent one deletes it.
void applyTrackerInputAnswers(State& state, const TrackerInputAnswerMap& patch);
// The answers as plain texts, for subjects and projections.
std::map<std::string, std::map<std::string, std::string>> cloneTrackerInputAnswers(const TrackerInputAnswerMap& answers);
// Every entry must name a selected tracker; deleting an answered key is then accepted, every
// other entry must name a field of one of the tracker's questionnaires and carry a value the
// field allows. Refusals are invalid transitions.
Result<void> validateTrackerInputPatch(const TrackerInputAnswerMap& patch, const std::vector<api::TrackerID>& selected,
                                       const std::vector<api::TrackerQuestionnaire>& questionnaires,
                                       const TrackerInputAnswerMap& previous);

// ---- the stage ----

// The "evaluate_input_readiness" handler: applies the answer patch (dropping every tracker
// stage built on the old answers when it changes them), evaluates the upload subject and
// publishes one readiness snapshot.
Result<api::ReleaseWorkflowCurrent> evaluateInputReadiness(StageCall& call, const EvaluateInputReadinessCommand& command);
// Gives every action of the snapshot an id (when it has none), "pending", the revision and
// the time.
Result<void> stampInputReadinessActions(const Module& module, api::InputReadinessSnapshot& snapshot,
                                        api::WorkflowRevision revision, const Time& now);
// The questionnaires of the current dry run's trackers that still await an answer.
std::vector<api::TrackerQuestionnaire> currentUploadQuestionnaires(const State& state, const Time& now);
// What the user reviewed before the release was prepared again, while the new one has not
// been evaluated: the open outcomes of that review and whether the release misses facts.
std::optional<api::InputReviewContext> inputReviewContext(const State& state);

// Remembers which release (and readiness) the user last reviewed before a stage drops them:
// when the workflow references a release and either a readiness or no review is held yet.
void retainInputReview(State& state);

}  // namespace strev::releaseworkflow
