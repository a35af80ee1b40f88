// The answer to a tracker's release-name confirmation: rebuilds the projections with the
// reviewed instructions, publishes the merged set and carries the current duplicate assessment
// (and its retained evidence) over to the new names.
#include <fmt/format.h>

#include <memory>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/release_name_review.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

template <class Map, class Ref>
const typename Map::mapped_type* nameReviewRecord(const Map& map, const std::optional<Ref>& ref) {
  if (!ref) return nullptr;
  auto found = map.find(ref->ID);
  if (found == map.end() || found->second.Revision != ref->Revision) return nullptr;
  return &found->second;
}

const api::TrackerReleaseProjection* nameReviewProjection(const api::TrackerReleaseProjectionSet& set,
                                                  const api::TrackerID& tracker) {
  for (const auto& projection : set.Projections) {
    if (projection.TrackerID == tracker) return &projection;
  }
  return nullptr;
}

bool nameReviewSameTrackerContext(const TrackerProjectionBuild& build, const api::TrackerCatalogSnapshot& catalog,
                        const api::TrackerSelection& selection) {
  return build.Catalog.Fingerprint == catalog.Fingerprint && build.Selection.TrackerIDs == selection.TrackerIDs;
}

// The projector's own log lines are not written during a review: the rebuild is an internal
// check, not a projection the user asked for. An operation logger without a root discards all.
Context nameReviewRebuildContext(const Context& ctx) {
  return logging::WithOperationLogger(ctx, std::make_shared<logging::OperationLogger>(nullptr, api::LogLevel::kError));
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> reviewTrackerReleaseName(StageCall& call, const api::RequiredAction& action,
                                                             const api::RequiredActionAnswer& answer) {
  const ReviewedReleaseName reviewed = TRY(validatedReleaseNameConfirmation(answer, action));
  Module& module = call.module;
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  const auto& builder = module.trackerProjector();
  if (!builder || !header.Release || !header.TrackerCatalog || !header.TrackerRuntime || !header.Selection ||
      !header.ProjectionInstructions || !header.TrackerProjections || !header.TrackerPreflight || !header.Dupes) {
    return InvalidTransition("tracker name review dependencies are incomplete");
  }
  if (reviewed.confirm && (header.TrackerApproval || header.Media || header.Descriptions || header.DryRun ||
                           header.UploadResult)) {
    return InvalidTransition("tracker name must be reviewed before downstream preparation");
  }

  const auto* release = nameReviewRecord(state.Releases, header.Release);
  const auto* catalog = nameReviewRecord(state.Catalogs, header.TrackerCatalog);
  const auto* runtime = nameReviewRecord(state.Runtimes, header.TrackerRuntime);
  const auto* selection = nameReviewRecord(state.Selections, header.Selection);
  const auto* instructions = nameReviewRecord(state.ProjectionInstructions, header.ProjectionInstructions);
  const auto* set = nameReviewRecord(state.Projections, header.TrackerProjections);
  const auto* dupes = nameReviewRecord(state.Dupes, header.Dupes);
  const bool fresh = release && catalog && runtime && selection && instructions && set && dupes && set->Preflight &&
                     *set->Preflight == *header.TrackerPreflight && dupes->ProjectionSet == *header.TrackerProjections &&
                     dupes->ExpiresAt.After(call.now);
  if (!fresh) return InvalidTransition("tracker name review dependencies are stale");

  const api::TrackerID& tracker = action.TrackerID;
  const api::TrackerReleaseProjection* current = nameReviewProjection(*set, tracker);
  if (!current) return InvalidTransition("tracker name review projection is unavailable");
  const bool changed = reviewed.confirm && reviewed.edited && reviewed.name != TrimSpace(current->UploadReleaseName);
  if (reviewed.confirm && !changed && current->NamingFingerprint.empty()) {
    return InvalidTransition("generated release-name confirmation authority is unavailable");
  }

  auto cloned = api::cloneWorkflowValue(*instructions);
  if (!cloned) return Wrap(cloned.error(), "release workflow clone tracker projection instructions");
  api::TrackerProjectionInstructionSnapshot snapshot = std::move(*cloned);
  api::TrackerProjectionInstructions& entry = snapshot.Instructions[tracker];
  entry.UploadReleaseName = changed ? api::WorkflowPatch<std::string>::Set(reviewed.name) : api::WorkflowPatch<std::string>{};
  entry.ConfirmedNameFingerprint = api::WorkflowFingerprint();

  api::UploadSubjectInput input;
  input.Release = set->ReleaseRef;
  for (const auto& id : selection->TrackerIDs) input.Trackers.push_back(id.str());
  input.QuestionnaireAnswers = cloneTrackerInputAnswers(state.TrackerInputAnswers);
  auto subject = module.preparer().ResolveUploadSubject(call.ctx, input);
  if (!subject) return Wrap(subject.error(), "release workflow resolve reviewed tracker name subject");

  Context rebuild_ctx = nameReviewRebuildContext(call.ctx);
  auto build = builder->Build(rebuild_ctx, *release, *subject, selection->TrackerIDs, snapshot.Instructions,
                              projectionRuleAuthorizations(*set), set->ExecutionMode);
  if (!build) return Wrap(build.error(), "release workflow rebuild reviewed tracker name");
  if (!nameReviewSameTrackerContext(*build, *catalog, *selection)) {
    return InvalidTransition("tracker catalog or selection changed during name review");
  }
  if (changed || reviewed.confirm) {
    const api::TrackerReleaseProjection* rebuilt = nameReviewProjection(build->Projections, tracker);
    if (!rebuilt) return InvalidTransition("tracker name review projection disappeared");
    if (changed) {
      TRY(validateEditedReleaseName(tracker, reviewed.name, *rebuilt));
    } else {
      TRY(validateGeneratedReleaseNameConfirmation(tracker, current->UploadReleaseName, *rebuilt));
      // The confirmation binds the naming inputs the user saw; the second build shows the
      // projection as the projector treats a confirmed name.
      snapshot.Instructions[tracker].ConfirmedNameFingerprint = rebuilt->NamingFingerprint;
      auto confirmed = builder->Build(rebuild_ctx, *release, *subject, selection->TrackerIDs, snapshot.Instructions,
                                      projectionRuleAuthorizations(*set), set->ExecutionMode);
      if (!confirmed) return Wrap(confirmed.error(), "release workflow confirm generated tracker name");
      if (!nameReviewSameTrackerContext(*confirmed, *catalog, *selection)) {
        return InvalidTransition("tracker catalog or selection changed during name review");
      }
      build = std::move(confirmed);
    }
  }
  api::TrackerReleaseProjectionSet merged =
      TRY(mergeReviewedReleaseNameProjections(tracker, reviewed.confirm, *set, build->Projections));

  snapshot.ID = api::TrackerProjectionInstructionSnapshotID(TRY(module.NewID("projection_instructions")));
  snapshot.WorkflowID = header.ID;
  snapshot.Revision = call.revision;
  snapshot.CreatedAt = call.now;
  auto fingerprinted = snapshot.WithFingerprint();
  if (!fingerprinted) return Wrap(fingerprinted.error(), "release workflow reviewed tracker projection instructions");
  snapshot = std::move(*fingerprinted);
  if (auto valid = snapshot.Validate(); !valid) {
    return Wrap(valid.error(), "release workflow reviewed tracker projection instructions");
  }

  merged.ID = api::TrackerReleaseProjectionSetID(TRY(module.NewID("projections")));
  merged.WorkflowID = header.ID;
  merged.Revision = call.revision;
  merged.Instructions = api::TrackerProjectionInstructionSnapshotRef{snapshot.ID, snapshot.Revision};
  merged.CreatedAt = call.now;
  TRY(stampProjectionActions(module, merged, call.revision, call.now));
  merged.Status = finalizedProjectionStatus(merged.Projections, merged.RequiredActions);
  if (auto valid = merged.Validate(); !valid) return Wrap(valid.error(), "release workflow publish reviewed tracker name");

  api::DupeAssessment rebased = TRY(rebaseDupesForReviewedNames(*dupes, merged));
  TRY(stampDupeActions(module, rebased, call.revision, call.now));
  // Withdrawn staff-token confirmations leave results waiting for a decision: the assessment's
  // own status must say so, or it would be published as settled.
  rebased.Status = dupeAssessmentStatus(rebased);
  if (auto valid = validateDupeBuild(merged, rebased); !valid) {
    return Wrap(valid.error(), "release workflow retain duplicate assessment after name review");
  }

  const std::string earlier_evidence = "dupe:" + dupes->ID.str();
  PrivateValue evidence;
  if (auto loaded = module.privateStore().Get(call.owner, header.ID, earlier_evidence, call.now); loaded) {
    evidence = std::move(*loaded);
  } else if (!loaded.error().Is(ErrPrivateResourceUnavailable)) {
    return Wrap(loaded.error(), "release workflow load duplicate evidence for name review");
  }

  state.ProjectionInstructions[snapshot.ID] = snapshot;
  state.Projections[merged.ID] = merged;
  header.ProjectionInstructions = api::TrackerProjectionInstructionSnapshotRef{snapshot.ID, snapshot.Revision};
  header.TrackerProjections = api::TrackerReleaseProjectionSetRef{merged.ID, merged.Revision};
  api::DupeAssessment published = TRY(publishDupes(module, state, call.revision, call.now, rebased));
  if (evidence) {
    if (auto kept = module.privateStore().Put(call.owner, header.ID, "dupe:" + published.ID.str(), evidence,
                                              published.ExpiresAt);
        !kept) {
      return Wrap(kept.error(), "release workflow retain duplicate evidence after name review");
    }
  }

  api::ReleaseWorkflowCurrent result;
  result.ProjectionInstructions = std::move(snapshot);
  result.Projections = std::move(merged);
  result.Dupes = std::move(published);
  return result;
}

}  // namespace strev::releaseworkflow
