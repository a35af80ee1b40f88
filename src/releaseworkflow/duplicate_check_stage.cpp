// The "check_duplicates" stage: asks the duplicate assessment builder whether each projected
// tracker already holds the release and publishes its answer once it is proven to belong to
// the current projections and preflight. The stage decides nothing about duplicates itself.
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/duplicate_reuse.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

// The projection set and preflight the workflow points at, while they still describe one
// finalized, unexpired assessment that a duplicate check may run on.
struct DuplicateCheckInputs {
  const api::TrackerReleaseProjectionSet* projections = nullptr;
  const api::TrackerPreflightAssessment* preflight = nullptr;
};

Result<DuplicateCheckInputs> duplicateCheckInputs(const State& state, const Time& now) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections || !header.TrackerPreflight) {
    return InvalidTransition("finalized tracker projections and preflight are required");
  }
  const Error stale = InvalidTransition("duplicate assessment dependencies are stale or not ready");
  auto set = state.Projections.find(header.TrackerProjections->ID);
  auto preflight = state.Preflights.find(header.TrackerPreflight->ID);
  if (set == state.Projections.end() || preflight == state.Preflights.end()) return stale;
  if (!set->second.Preflight || *set->second.Preflight != *header.TrackerPreflight) return stale;
  const bool ready =
      set->second.Status == api::StageStatusReady && preflight->second.Status == api::StageStatusReady;
  if (!ready && !diagnosticProjectionsReady(set->second)) return stale;
  if (!preflight->second.ExpiresAt.After(now)) return stale;
  return DuplicateCheckInputs{&set->second, &preflight->second};
}

}  // namespace

bool strictDuplicateForTracker(const api::DupeAssessment* assessment, const api::TrackerID& tracker) {
  if (assessment == nullptr || tracker.empty()) return false;
  for (const auto& result : assessment->Results) {
    if (result.TrackerID != tracker) continue;
    if (result.Decision == api::DupeDecisionAccepted && strictDupeResult(result)) return true;
  }
  return false;
}

Result<api::ReleaseWorkflowCurrent> checkDuplicates(StageCall& call, const CheckDuplicatesCommand& command) {
  Module& module = call.module;
  const std::shared_ptr<DupeAssessmentBuilder> builder = module.dupeBuilder();
  if (!builder) return InvalidTransition("duplicate assessment builder is unavailable");
  const DuplicateCheckInputs inputs = TRY(duplicateCheckInputs(call.state, call.now));
  // Copies: the publication below changes the maps these point into.
  const api::TrackerReleaseProjectionSet projections = *inputs.projections;
  const api::TrackerPreflightAssessment preflight = *inputs.preflight;

  api::DuplicateCheckInput input;
  input.Release = projections.ReleaseRef;
  for (const auto& projection : projections.Projections) input.Trackers.push_back(projection.TrackerID.str());
  input.Skip = command.SkipRemote;
  auto subject = module.preparer().ResolveDuplicateSubject(call.ctx, input);
  if (!subject) return Wrap(subject.error(), "release workflow resolve duplicate subject");

  const std::optional<DuplicateAssessmentReuse> reuse =
      TRY(pendingDuplicateReuse(module, call.owner, call.state, call.now, projections, command));

  auto* incremental = dynamic_cast<const IncrementalDupeAssessmentBuilder*>(builder.get());
  auto built = incremental && reuse ? incremental->BuildWithReuse(call.ctx, *subject, projections, preflight, call.now,
                                                                  command.SkipRemote, *reuse)
                                    : builder->Build(call.ctx, *subject, projections, preflight, call.now,
                                                     command.SkipRemote);
  if (!built) return Wrap(built.error(), "release workflow build duplicate assessment");

  api::DupeAssessment projected =
      TRY(projectDuplicateQuestionnaires(module, call.ctx, call.state, projections, std::move(built->Assessment)));
  api::ReleaseWorkflowCurrent result;
  result.Dupes = TRY(publishBuiltDupes(module, call.owner, call.state, call.revision, call.now, command.CheckOrdinal,
                                       projections, std::move(projected), std::move(built->Evidence),
                                       command.SkipRemote));
  return result;
}

}  // namespace strev::releaseworkflow
