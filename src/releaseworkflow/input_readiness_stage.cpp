// The "evaluate_input_readiness" stage: the answer patch, the evaluation and its snapshot,
// and the input review shown while a new release waits for its first evaluation.
#include <algorithm>
#include <set>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/hdr_questionnaire_evidence.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

const std::optional<std::string>* answered(const TrackerInputAnswerMap& answers, const api::TrackerID& tracker,
                                           const std::string& key) {
  auto stored = answers.find(tracker);
  if (stored == answers.end()) return nullptr;
  auto it = stored->second.find(key);
  if (it == stored->second.end() || !it->second) return nullptr;
  return &it->second;
}

bool trackerAnswersChange(const TrackerInputAnswerMap& current, const api::TrackerID& tracker,
                          const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [key, value] : values) {
    const auto* have = answered(current, tracker, key);
    if (value ? (have == nullptr || **have != *value) : have != nullptr) return true;
  }
  return false;
}

// The values of a text for a field: the comma-separated, trimmed, non-empty pieces of a
// multiselect, the text itself otherwise.
std::vector<std::string> fieldValues(const api::TrackerQuestionnaireField& field, const std::string& text) {
  if (field.Kind != "multiselect") return {text};
  std::vector<std::string> values;
  for (std::string_view piece : Split(text, ",")) {
    piece = TrimSpace(piece);
    if (!piece.empty()) values.emplace_back(piece);
  }
  return values;
}

}  // namespace

Result<TrackerInputAnswerMap> normalizeTrackerInputAnswers(const TrackerInputAnswerMap& patch) {
  TrackerInputAnswerMap out;
  for (const auto& [tracker, values] : patch) {
    if (!out.emplace(api::normalizeTrackerID(tracker.str()), values).second) {
      return InvalidTransition("tracker input target conflicts after normalization");
    }
  }
  return out;
}

bool trackerInputAnswersChanged(const TrackerInputAnswerMap& current, const TrackerInputAnswerMap& patch) {
  for (const auto& [tracker, values] : patch) {
    if (trackerAnswersChange(current, tracker, values)) return true;
  }
  return false;
}

void applyTrackerInputAnswers(State& state, const TrackerInputAnswerMap& patch) {
  for (const auto& [tracker, values] : patch) {
    auto& answers = state.TrackerInputAnswers[tracker];
    for (const auto& [key, value] : values) {
      if (value) {
        answers[key] = value;
      } else {
        answers.erase(key);
      }
    }
  }
}

std::map<std::string, std::map<std::string, std::string>> cloneTrackerInputAnswers(const TrackerInputAnswerMap& answers) {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const auto& [tracker, values] : answers) {
    auto& copy = out[tracker.str()];
    for (const auto& [key, value] : values) {
      if (value) copy[key] = *value;
    }
  }
  return out;
}

Result<void> validateTrackerInputPatch(const TrackerInputAnswerMap& patch, const std::vector<api::TrackerID>& selected,
                                       const std::vector<api::TrackerQuestionnaire>& questionnaires,
                                       const TrackerInputAnswerMap& previous) {
  for (const auto& [tracker, values] : patch) {
    if (std::find(selected.begin(), selected.end(), tracker) == selected.end()) {
      return InvalidTransition("tracker input target is not selected");
    }
    std::vector<const api::TrackerQuestionnaire*> own;
    for (const auto& questionnaire : questionnaires) {
      if (EqualFold(questionnaire.Tracker, tracker.str())) own.push_back(&questionnaire);
    }
    for (const auto& [key, value] : values) {
      if (!value && answered(previous, tracker, key)) continue;
      if (own.empty()) return InvalidTransition("tracker has no local input schema");
      const api::TrackerQuestionnaireField* field = nullptr;
      for (const auto* questionnaire : own) {
        auto it = std::find_if(questionnaire->Fields.begin(), questionnaire->Fields.end(),
                               [&](const auto& f) { return f.Key == key; });
        if (it != questionnaire->Fields.end()) {
          field = &*it;
          break;
        }
      }
      if (!field) return InvalidTransition("unknown tracker input field");
      if (!value) continue;
      const std::vector<std::string> picked = fieldValues(*field, *value);
      bool invalid = false;
      if (field->Required && (TrimSpace(*value).empty() || picked.empty())) {
        invalid = true;
      } else if (!field->Options.empty()) {
        invalid = std::any_of(picked.begin(), picked.end(), [&](const std::string& v) {
          return std::find(field->Options.begin(), field->Options.end(), v) == field->Options.end();
        });
      }
      if (invalid) return InvalidTransition("invalid tracker input value");
    }
  }
  return Ok();
}

Result<void> stampInputReadinessActions(const Module& module, api::InputReadinessSnapshot& snapshot,
                                        api::WorkflowRevision revision, const Time& now) {
  for (auto& action : snapshot.RequiredActions) {
    if (action.ID.str().empty()) action.ID = api::RequiredActionID(TRY(module.NewID("action")));
    action.Status = api::RequiredActionStatus("pending");
    action.WorkflowRevision = revision;
    action.CreatedAt = now;
  }
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> evaluateInputReadiness(StageCall& call, const EvaluateInputReadinessCommand& command) {
  State& state = call.state;
  Module& module = call.module;
  const api::ReleaseSnapshot release = TRY(requireCurrentReleaseSnapshot(state));
  const TrackerInputAnswerMap patch = TRY(normalizeTrackerInputAnswers(command.TrackerInputAnswers));
  const std::vector<api::TrackerID> trackers =
      normalizeContinuationTrackerIDs(workflowTrackerScope(state, command.TrackerIDs.value_or(std::vector<api::TrackerID>{})));
  const TrackerInputAnswerMap previous = state.TrackerInputAnswers;
  const std::vector<api::TrackerQuestionnaire> upload_questionnaires = currentUploadQuestionnaires(state, call.now);
  api::UploadSubject hdr_evidence;
  applyDescriptionHDRQuestionnaireEvidence(hdr_evidence, state);

  if (trackerInputAnswersChanged(state.TrackerInputAnswers, patch)) {
    auto& header = state.Workflow;
    if (header.Dupes) {
      PendingDuplicateReuse reuse;
      reuse.Assessment = *header.Dupes;
      reuse.QuestionnaireOnly = true;
      state.PendingDuplicateReuse = std::move(reuse);
    }
    if (state.PendingDuplicateReuse) {
      auto& reuse = *state.PendingDuplicateReuse;
      if (header.TrackerProjections) reuse.ProjectionContext = header.TrackerProjections;
      for (const auto& [tracker, values] : patch) {
        if (trackerAnswersChange(state.TrackerInputAnswers, tracker, values)) reuse.InvalidatedTrackers.push_back(tracker);
      }
      reuse.InvalidatedTrackers = normalizeContinuationTrackerIDs(reuse.InvalidatedTrackers);
    }
    applyTrackerInputAnswers(state, patch);
    InvalidateTrackerStages(header);
  }

  api::UploadSubjectInput input;
  input.Release = api::ReleaseRef{release.Release.Source.SourcePath, release.Release.Generation};
  for (const auto& tracker : trackers) input.Trackers.push_back(tracker.str());
  input.QuestionnaireAnswers = cloneTrackerInputAnswers(state.TrackerInputAnswers);
  auto subject = module.preparer().ResolveUploadSubject(call.ctx, input);
  if (!subject) return Wrap(subject.error(), "release workflow resolve input readiness subject");
  subject->TrackerHDRArtifacts = hdr_evidence.TrackerHDRArtifacts;
  subject->DescriptionGroups = hdr_evidence.DescriptionGroups;
  subject->DescriptionGroupsFinal = hdr_evidence.DescriptionGroupsFinal;

  api::InputReadinessEvaluation evaluation = defaultInputReadinessEvaluation(trackers, release.Release);
  if (const auto& evaluator = module.inputReadiness()) {
    auto evaluated = evaluator->Evaluate(call.ctx, *subject, trackers);
    if (!evaluated) return Wrap(evaluated.error(), "release workflow evaluate input readiness");
    std::vector<api::InputReadinessFieldOutcome> fields = std::move(evaluation.Fields);
    fields.insert(fields.end(), evaluated->Fields.begin(), evaluated->Fields.end());
    evaluation = std::move(*evaluated);
    evaluation.Fields = std::move(fields);
  }

  std::vector<api::TrackerQuestionnaire> questionnaires = evaluation.Schemas;
  questionnaires.insert(questionnaires.end(), evaluation.TrackerQuestionnaires.begin(),
                        evaluation.TrackerQuestionnaires.end());
  questionnaires.insert(questionnaires.end(), upload_questionnaires.begin(), upload_questionnaires.end());
  TRY(validateTrackerInputPatch(patch, trackers, questionnaires, previous));

  api::InputReadinessSnapshot snapshot;
  snapshot.ID = api::InputReadinessSnapshotID(TRY(module.NewID("input_readiness")));
  snapshot.Schemas = evaluation.Schemas;
  snapshot.WorkflowID = state.Workflow.ID;
  snapshot.Revision = call.revision;
  snapshot.Release = input.Release;
  snapshot.FactInstructions = state.Workflow.FactInstructions;
  snapshot.CorrectionRevision = state.Corrections ? state.Corrections->Revision : 0;
  snapshot.SelectedTrackerIDs = trackers;
  snapshot.RequirementsFingerprint = evaluation.RequirementsFingerprint;
  snapshot.Fields = evaluation.Fields;
  snapshot.RequiredActions = evaluation.RequiredActions;
  snapshot.Status = api::StageStatusCompleted;
  snapshot.CreatedAt = call.now;
  TRY(stampInputReadinessActions(module, snapshot, call.revision, call.now));
  if (auto valid = snapshot.Validate(); !valid) return Wrap(valid.error(), "release workflow publish input readiness");

  state.InputReadiness[snapshot.ID] = snapshot;
  state.TrackerScope = trackers;
  state.Workflow.InputReadiness = api::InputReadinessSnapshotRef{snapshot.ID, snapshot.Revision};
  state.InputReview.reset();
  setWorkflowStageStatus(state.Workflow, api::StageStatusCompleted, snapshot.RequiredActions, {});

  api::ReleaseWorkflowCurrent result;
  result.InputReadiness = std::move(snapshot);
  return result;
}

std::optional<api::InputReviewContext> inputReviewContext(const State& state) {
  if (!state.InputReview || state.Workflow.InputReadiness) return std::nullopt;
  const InputReviewReferences& review = *state.InputReview;
  auto release = state.Releases.find(review.Release.ID);
  if (release == state.Releases.end() || release->second.Revision != review.Release.Revision ||
      release->second.WorkflowID != state.Workflow.ID) {
    return std::nullopt;
  }
  api::InputReviewContext view;
  view.Release = release->second.Release;
  view.SelectedTrackerIDs = workflowTrackerScope(state, {});
  if (review.Readiness) {
    auto readiness = state.InputReadiness.find(review.Readiness->ID);
    if (readiness == state.InputReadiness.end() || readiness->second.Revision != review.Readiness->Revision ||
        readiness->second.WorkflowID != state.Workflow.ID ||
        readiness->second.Release != api::ReleaseRef{view.Release.Source.SourcePath, view.Release.Generation}) {
      return std::nullopt;
    }
    for (const auto& outcome : readiness->second.Fields) {
      if (outcome.Status.str() == "ready") continue;
      api::InputReadinessFieldOutcome kept = outcome;
      if (!outcome.TrackerIDs.empty()) {
        std::erase_if(kept.TrackerIDs, [&](const api::TrackerID& id) {
          return std::find(view.SelectedTrackerIDs.begin(), view.SelectedTrackerIDs.end(), id) ==
                 view.SelectedTrackerIDs.end();
        });
        if (kept.TrackerIDs.empty()) continue;
      }
      view.Fields.push_back(std::move(kept));
    }
  }
  if (view.Fields.empty() && view.Release.MissingRequiredUploadFacts().empty()) return std::nullopt;
  return view;
}

}  // namespace strev::releaseworkflow
