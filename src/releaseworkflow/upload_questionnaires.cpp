// The tracker questionnaires that the current dry run has opened for answers: a report's
// questionnaire counts only while the dry run still belongs to the workflow's current chain
// of snapshots and a pending "answer_questionnaire" action of this revision asks for it.
#include <algorithm>

#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/input_readiness.h"

namespace strev::releaseworkflow {

namespace {

// The snapshot `ref` names, when stored at exactly that revision.
template <class Map, class Ref>
const typename Map::mapped_type* storedAt(const Map& map, const Ref& ref) {
  auto found = map.find(ref.ID);
  if (found == map.end() || found->second.Revision != ref.Revision) return nullptr;
  return &found->second;
}

// The dry run, projections, media and descriptions the header names form one chain over the
// current release.
const api::UploadDryRunResult* currentDryRunChain(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.DryRun || !header.Release || !header.TrackerProjections || !header.Dupes || !header.Media ||
      !header.Descriptions) {
    return nullptr;
  }
  const api::UploadDryRunResult* dry = storedAt(state.DryRuns, *header.DryRun);
  if (dry == nullptr || dry->WorkflowID != header.ID || dry->ProjectionSet != *header.TrackerProjections ||
      dry->Dupes != *header.Dupes || dry->Media != *header.Media || dry->Descriptions != *header.Descriptions ||
      dry->TrackerApproval != header.TrackerApproval) {
    return nullptr;
  }
  const std::optional<api::ReleaseSnapshot> release = currentReleaseSnapshot(state);
  if (!release) return nullptr;
  const api::ReleaseRef current{release->Release.Source.SourcePath, release->Release.Generation};

  const auto* projections = storedAt(state.Projections, *header.TrackerProjections);
  if (projections == nullptr || projections->Release != *header.Release || projections->ReleaseRef != current) {
    return nullptr;
  }
  const auto* media = storedAt(state.Media, *header.Media);
  if (media == nullptr || media->Release != *header.Release || media->ReleaseRef != current ||
      media->ProjectionSet != *header.TrackerProjections) {
    return nullptr;
  }
  const auto* descriptions = storedAt(state.Descriptions, *header.Descriptions);
  if (descriptions == nullptr || descriptions->Release != *header.Release || descriptions->ReleaseRef != current ||
      descriptions->ProjectionSet != *header.TrackerProjections || descriptions->Media != header.Media) {
    return nullptr;
  }
  return dry;
}

bool questionnaireAsked(const api::ReleaseWorkflow& header, const api::TrackerID& tracker, const Time& now) {
  return std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), [&](const api::RequiredAction& a) {
    return a.Kind.str() == "answer_questionnaire" && a.TrackerID == tracker && a.WorkflowRevision == header.Revision &&
           a.Status == api::RequiredActionStatusPending && a.ExpiresAt && a.ExpiresAt->After(now);
  });
}

}  // namespace

std::vector<api::TrackerQuestionnaire> currentUploadQuestionnaires(const State& state, const Time& now) {
  std::vector<api::TrackerQuestionnaire> out;
  const api::UploadDryRunResult* dry = currentDryRunChain(state);
  if (dry == nullptr) return out;
  for (const auto& report : dry->Reports) {
    if (std::find(dry->TrackerIDs.begin(), dry->TrackerIDs.end(), report.TrackerID) == dry->TrackerIDs.end()) continue;
    if (!questionnaireAsked(state.Workflow, report.TrackerID, now)) continue;
    api::TrackerQuestionnaire questionnaire;
    questionnaire.Tracker = report.TrackerID.str();
    for (const auto& requirement : report.Questionnaire) {
      // The requirement's own value is the tracker's suggestion, never an answer.
      api::TrackerQuestionnaireField field;
      field.HDRGradeComparison = requirement.HDRGradeComparison;
      field.NeedsReview = requirement.NeedsReview;
      field.Key = requirement.Key;
      field.Label = requirement.Label;
      field.Kind = requirement.Kind;
      field.Options = requirement.Options;
      field.Help = requirement.Help;
      field.Required = requirement.Required;
      questionnaire.Fields.push_back(std::move(field));
    }
    out.push_back(std::move(questionnaire));
  }
  return out;
}

}  // namespace strev::releaseworkflow
