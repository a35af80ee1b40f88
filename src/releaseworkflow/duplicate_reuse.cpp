#include "releaseworkflow/duplicate_reuse.h"

#include <algorithm>

#include "api/fingerprint.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

void stageMetadataDuplicateReuse(State& state, const Time& now) {
  const auto& header = state.Workflow;
  if (header.Release && header.Dupes) {
    auto found = state.Dupes.find(header.Dupes->ID);
    auto release = currentReleaseSnapshot(state);
    if (found != state.Dupes.end() && release && found->second.Revision == header.Dupes->Revision &&
        found->second.ExpiresAt.After(now) &&
        found->second.ReleaseRef == api::ReleaseRef{release->Release.Source.SourcePath, release->Release.Generation}) {
      PendingDuplicateReuse reuse;
      reuse.Assessment = *header.Dupes;
      reuse.MetadataRefresh = true;
      state.PendingDuplicateReuse = std::move(reuse);
      return;
    }
  }
  if (state.PendingDuplicateReuse && !state.PendingDuplicateReuse->MetadataRefresh) state.PendingDuplicateReuse.reset();
}

void certifyMetadataDuplicateReuse(State& state, const api::PrepareResult& result) {
  if (!state.PendingDuplicateReuse || !state.PendingDuplicateReuse->MetadataRefresh) return;
  PendingDuplicateReuse& reuse = *state.PendingDuplicateReuse;
  auto found = state.Dupes.find(reuse.Assessment.ID);
  if (found == state.Dupes.end() || found->second.Revision != reuse.Assessment.Revision) {
    state.PendingDuplicateReuse.reset();
    return;
  }
  const api::ReleaseRef& assessed = found->second.ReleaseRef;
  if (!result.EquivalentPreviousRelease || *result.EquivalentPreviousRelease != assessed) {
    state.PendingDuplicateReuse.reset();
    return;
  }
  const api::ReleaseRef fresh{result.Release.Source.SourcePath, result.Release.Generation};
  if (fresh.SourcePath == assessed.SourcePath && assessed.Generation < fresh.Generation) {
    reuse.EquivalentMetadataTo = fresh;
    return;
  }
  state.PendingDuplicateReuse.reset();
}

Result<std::optional<DuplicateAssessmentReuse>> pendingDuplicateReuse(Module& module, std::string_view owner,
                                                                      const State& state, const Time& now,
                                                                      const api::TrackerReleaseProjectionSet& projections,
                                                                      const CheckDuplicatesCommand& command) {
  if (!state.PendingDuplicateReuse) return std::nullopt;
  const PendingDuplicateReuse& reuse = *state.PendingDuplicateReuse;
  auto found = state.Dupes.find(reuse.Assessment.ID);
  if (found == state.Dupes.end() || found->second.Revision != reuse.Assessment.Revision ||
      !found->second.ExpiresAt.After(now)) {
    return std::nullopt;
  }
  const api::DupeAssessment& assessment = found->second;
  const bool same_release = assessment.ReleaseRef == projections.ReleaseRef ||
                            (reuse.EquivalentMetadataTo && *reuse.EquivalentMetadataTo == projections.ReleaseRef &&
                             assessment.ReleaseRef.SourcePath == projections.ReleaseRef.SourcePath);
  if (!same_release) return std::nullopt;
  if (normalizedDuplicateCheckOrdinal(assessment.CheckOrdinal) != normalizedDuplicateCheckOrdinal(command.CheckOrdinal)) {
    return std::nullopt;
  }
  auto assessed = state.Projections.find(assessment.ProjectionSet.ID);
  if (assessed == state.Projections.end() || assessed->second.Revision != assessment.ProjectionSet.Revision ||
      assessed->second.ExecutionMode != projections.ExecutionMode) {
    return std::nullopt;
  }
  auto evidence = module.privateStore().Get(owner, state.Workflow.ID, "dupe:" + assessment.ID.str(), now);
  if (!evidence) {
    if (evidence.error().Is(ErrPrivateResourceUnavailable) || evidence.error().Is(ErrPrivateResourceConsumed)) {
      return std::nullopt;
    }
    return Wrap(evidence.error(), "release workflow load reusable duplicate evidence");
  }
  DuplicateAssessmentReuse out;
  out.EquivalentMetadataTo = reuse.EquivalentMetadataTo;
  out.QuestionnaireOnly = reuse.QuestionnaireOnly;
  out.Assessment = assessment;
  out.Projections = assessed->second;
  out.PrivateEvidence = std::move(*evidence);
  out.InvalidatedTrackers = reuse.InvalidatedTrackers;
  return std::optional<DuplicateAssessmentReuse>(std::move(out));
}

std::optional<DuplicateReviewCandidates> questionnaireDuplicateCandidates(const State& state, const Time& now,
                                                                          const api::ReleaseSnapshot& release) {
  if (!state.PendingDuplicateReuse || !state.PendingDuplicateReuse->QuestionnaireOnly) return std::nullopt;
  const PendingDuplicateReuse& reuse = *state.PendingDuplicateReuse;
  auto found = state.Dupes.find(reuse.Assessment.ID);
  if (found == state.Dupes.end() || found->second.Revision != reuse.Assessment.Revision ||
      !found->second.ExpiresAt.After(now)) {
    return std::nullopt;
  }
  const api::DupeAssessment& assessment = found->second;
  if (assessment.ReleaseRef != api::ReleaseRef{release.Release.Source.SourcePath, release.Release.Generation}) {
    return std::nullopt;
  }
  auto set = state.Projections.find(assessment.ProjectionSet.ID);
  if (set == state.Projections.end() || set->second.Revision != assessment.ProjectionSet.Revision) return std::nullopt;

  const auto& invalidated = reuse.InvalidatedTrackers;
  DuplicateReviewCandidates candidates;
  for (const auto& result : assessment.Results) {
    if (!result.FreshUntil.After(now)) continue;
    if (std::find(invalidated.begin(), invalidated.end(), result.TrackerID) != invalidated.end()) continue;
    for (const auto& projection : set->second.Projections) {
      if (projection.TrackerID != result.TrackerID) continue;
      // A projection that cannot be fingerprinted is treated as changed: its matches are not carried.
      auto fingerprint = api::CanonicalWorkflowFingerprint(projection);
      if (!fingerprint || *fingerprint != result.ProjectionFingerprint) continue;
      auto& entry = candidates[result.TrackerID.str()];
      entry = result.Matches;
      for (const auto& comparison : projection.DuplicateTarget.Comparisons) {
        if (comparison.CandidateID.empty() || comparison.CandidateFingerprint.empty()) continue;
        const bool matched = std::any_of(result.Matches.begin(), result.Matches.end(),
                                         [&](const auto& match) { return match.ID == comparison.CandidateID; });
        if (matched) continue;
        api::DupeMatchProjection candidate;
        candidate.ID = comparison.CandidateID;
        candidate.EvidenceFingerprint = comparison.CandidateFingerprint;
        candidate.Relation = api::DupeRelationCoexists;
        entry.push_back(std::move(candidate));
      }
    }
  }
  return candidates;
}

Result<api::DupeAssessment> projectDuplicateQuestionnaires(Module& module, Context& ctx, const State& state,
                                                           const api::TrackerReleaseProjectionSet& projections,
                                                           api::DupeAssessment assessment) {
  auto* projector = dynamic_cast<DuplicateQuestionnaireProjector*>(module.trackerProjector().get());
  if (!projector) return assessment;
  api::UploadSubjectInput input;
  input.Release = projections.ReleaseRef;
  for (const auto& projection : projections.Projections) input.Trackers.push_back(projection.TrackerID.str());
  input.QuestionnaireAnswers = cloneTrackerInputAnswers(state.TrackerInputAnswers);
  auto subject = module.preparer().ResolveUploadSubject(ctx, input);
  if (!subject) return Wrap(subject.error(), "release workflow resolve duplicate questionnaire subject");
  return projector->DuplicateQuestionnaires(*subject, projections, assessment);
}

Result<std::optional<api::DupeAssessment>> rebindQuestionnaireDupes(
    Module& module, Context& ctx, std::string_view owner, State& state, api::WorkflowRevision revision,
    const Time& now, const PreflightTrackersCommand& command, const api::TrackerReleaseProjectionSet& projections,
    const api::TrackerPreflightAssessment& preflight) {
  using None = std::optional<api::DupeAssessment>;
  auto* rebinder = dynamic_cast<QuestionnaireDupeAssessmentRebinder*>(module.dupeBuilder().get());
  const auto& pending = state.PendingDuplicateReuse;
  if (!rebinder || !pending || !(pending->QuestionnaireOnly || pending->EquivalentMetadataTo) ||
      projections.Status != api::StageStatusReady || preflight.Status != api::StageStatusReady) {
    return None();
  }
  api::DupeAssessment earlier;
  if (auto found = state.Dupes.find(pending->Assessment.ID); found != state.Dupes.end()) earlier = found->second;
  const uint8_t ordinal = normalizedDuplicateCheckOrdinal(earlier.CheckOrdinal);
  if (ordinal < normalizedDuplicateCheckOrdinal(command.DuplicateCheckCount)) return None();

  CheckDuplicatesCommand check;
  check.CheckOrdinal = earlier.CheckOrdinal;
  auto reuse = TRY(pendingDuplicateReuse(module, owner, state, now, projections, check));
  if (!reuse) return None();

  api::DuplicateCheckInput input;
  input.Release = projections.ReleaseRef;
  for (const auto& projection : projections.Projections) input.Trackers.push_back(projection.TrackerID.str());
  input.Skip = command.SkipRemoteDuplicates;
  auto subject = module.preparer().ResolveDuplicateSubject(ctx, input);
  if (!subject) return Wrap(subject.error(), "release workflow resolve reusable duplicate subject");

  auto rebuilt = rebinder->RebindQuestionnaire(ctx, *subject, projections, preflight, now,
                                               command.SkipRemoteDuplicates, *reuse);
  if (!rebuilt) return Wrap(rebuilt.error(), "release workflow rebind questionnaire evidence");
  if (rebuilt->Assessment.Results.empty()) return None();

  api::DupeAssessment projected =
      TRY(projectDuplicateQuestionnaires(module, ctx, state, projections, std::move(rebuilt->Assessment)));
  return None(TRY(publishBuiltDupes(module, owner, state, revision, now, earlier.CheckOrdinal, projections,
                                    std::move(projected), std::move(rebuilt->Evidence),
                                    command.SkipRemoteDuplicates)));
}

Result<bool> sameProjectionInstruction(const api::TrackerProjectionInstructions& earlier,
                                       const api::TrackerProjectionInstructions& current) {
  auto before = api::CanonicalWorkflowFingerprint(earlier);
  if (!before) return Wrap(before.error(), "release workflow fingerprint prior tracker instructions");
  auto now = api::CanonicalWorkflowFingerprint(current);
  if (!now) return Wrap(now.error(), "release workflow fingerprint current tracker instructions");
  return *before == *now;
}

Result<bool> stageQuestionnaireDuplicateReuse(State& state, const ProjectTrackersCommand& command) {
  const std::optional<PendingDuplicateReuse> pending = state.PendingDuplicateReuse;
  if (pending && pending->MetadataRefresh && pending->EquivalentMetadataTo) {
    auto release = currentReleaseSnapshot(state);
    if (release && api::ReleaseRef{release->Release.Source.SourcePath, release->Release.Generation} ==
                       *pending->EquivalentMetadataTo) {
      return false;
    }
  }
  state.PendingDuplicateReuse.reset();

  const auto& header = state.Workflow;
  std::optional<api::TrackerReleaseProjectionSetRef> set_ref = header.TrackerProjections;
  std::optional<api::TrackerSelectionRef> selection_ref = header.Selection;
  std::optional<api::TrackerProjectionInstructionSnapshotRef> instructions_ref = header.ProjectionInstructions;
  if (!set_ref && pending && pending->ProjectionContext) {
    auto context = state.Projections.find(pending->ProjectionContext->ID);
    if (context == state.Projections.end() || context->second.Revision != pending->ProjectionContext->Revision) {
      return false;
    }
    set_ref = pending->ProjectionContext;
    selection_ref = context->second.Selection;
    instructions_ref = context->second.Instructions;
  }
  if (!set_ref || !selection_ref || !instructions_ref) return false;
  auto revision_of = [](const auto& map, const auto& ref) -> api::WorkflowRevision {
    auto found = map.find(ref.ID);
    return found == map.end() ? 0 : found->second.Revision;
  };
  if (revision_of(state.Projections, *set_ref) != set_ref->Revision ||
      revision_of(state.Selections, *selection_ref) != selection_ref->Revision ||
      revision_of(state.ProjectionInstructions, *instructions_ref) != instructions_ref->Revision) {
    return false;
  }
  const api::TrackerReleaseProjectionSet& set = state.Projections.at(set_ref->ID);
  if (api::NormalizeWorkflowExecutionMode(set.ExecutionMode) != api::NormalizeWorkflowExecutionMode(command.ExecutionMode)) {
    return false;
  }
  const auto earlier = effectiveProjectionInstructions(state.ProjectionInstructions.at(instructions_ref->ID).Instructions);
  const auto current = effectiveProjectionInstructions(command.Instructions);
  const std::vector<api::TrackerID> requested = command.TrackerIDs.value_or(std::vector<api::TrackerID>{});
  std::vector<api::TrackerID> changed;
  for (const auto& tracker : state.Selections.at(selection_ref->ID).TrackerIDs) {
    if (std::find(requested.begin(), requested.end(), tracker) == requested.end()) continue;
    auto pick = [&](const auto& map) {
      auto found = map.find(tracker);
      api::TrackerProjectionInstructions instructions =
          found == map.end() ? api::TrackerProjectionInstructions{} : found->second;
      instructions.Questionnaire.reset();
      return instructions;
    };
    if (!TRY(sameProjectionInstruction(pick(earlier), pick(current)))) changed.push_back(tracker);
  }
  if (header.Dupes) {
    PendingDuplicateReuse reuse;
    reuse.Assessment = *header.Dupes;
    reuse.QuestionnaireOnly = true;
    state.PendingDuplicateReuse = std::move(reuse);
  } else {
    state.PendingDuplicateReuse = pending;
  }
  if (state.PendingDuplicateReuse) {
    auto& invalidated = state.PendingDuplicateReuse->InvalidatedTrackers;
    invalidated.insert(invalidated.end(), changed.begin(), changed.end());
    invalidated = normalizeContinuationTrackerIDs(invalidated);
  }
  return true;
}

}  // namespace strev::releaseworkflow
