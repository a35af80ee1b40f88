#include "releaseworkflow/dupe_publication.h"

#include <algorithm>
#include <map>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {
namespace {

// What the published InputFingerprint covers: the builder's fingerprint and the two choices
// that make a repeated or local-only check a different check.
struct DupeOrdinalFingerprint {
  api::WorkflowFingerprint BuilderFingerprint;
  uint8_t CheckOrdinal = 0;
  bool SkipRemote = false;
};
STREV_JSON_RECORD(DupeOrdinalFingerprint, STREV_JSON_FIELD(BuilderFingerprint, "BuilderFingerprint"),
                  STREV_JSON_FIELD(CheckOrdinal, "CheckOrdinal"), STREV_JSON_FIELD(SkipRemote, "SkipRemote"))

bool eligibleForDuplicateCheck(const api::TrackerReleaseProjection& projection, const api::WorkflowExecutionMode& mode) {
  if (projection.Readiness == api::ReadinessReady && projection.DupeReady) return true;
  return mode == api::WorkflowExecutionDebug && projection.DiagnosticReady;
}

}  // namespace

Result<void> validateDupeBuild(const api::TrackerReleaseProjectionSet& projections, const api::DupeAssessment& assessment) {
  if (assessment.Results.size() != projections.Projections.size()) {
    return Errorf("duplicate assessment must return one result per projection");
  }
  std::map<api::TrackerID, const api::TrackerDupeAssessment*> results;
  for (const auto& result : assessment.Results) results[result.TrackerID] = &result;
  for (const auto& projection : projections.Projections) {
    auto found = results.find(projection.TrackerID);
    if (found == results.end()) return Errorf("duplicate assessment omitted tracker {}", projection.TrackerID.str());
    const api::TrackerDupeAssessment& result = *found->second;
    auto fingerprint = api::CanonicalWorkflowFingerprint(projection);
    if (!fingerprint) return Wrapf(fingerprint.error(), "fingerprint duplicate projection {}", projection.TrackerID.str());
    auto criteria = api::CanonicalWorkflowFingerprint(result.Criteria);
    if (!criteria) return Wrapf(criteria.error(), "fingerprint duplicate criteria {}", projection.TrackerID.str());
    const bool lineage = result.UploadReleaseName == projection.UploadReleaseName &&
                         *criteria == projection.CriteriaFingerprint &&
                         result.ProjectionFingerprint == *fingerprint &&
                         result.CriteriaFingerprint == projection.CriteriaFingerprint &&
                         result.TargetFingerprint == projection.DuplicateTargetFingerprint &&
                         result.SearchFingerprint == projection.DuplicateSearchFingerprint &&
                         result.PolicyID == projection.DuplicatePolicyID &&
                         result.PolicyFingerprint == projection.DuplicatePolicyFingerprint;
    if (!lineage) return Errorf("duplicate assessment lineage mismatch for tracker {}", projection.TrackerID.str());
  }
  return {};
}

Result<void> stampDupeActions(Module& module, api::DupeAssessment& assessment, api::WorkflowRevision revision,
                              const Time& now) {
  for (auto& result : assessment.Results) {
    for (auto& action : result.RequiredActions) {
      if (action.ID.empty()) action.ID = api::RequiredActionID(TRY(module.NewID("action")));
      action.Status = api::RequiredActionStatusPending;
      action.WorkflowRevision = revision;
      action.TrackerID = result.TrackerID;
      action.CreatedAt = now;
      if (!action.ExpiresAt) action.ExpiresAt = result.FreshUntil;
    }
  }
  return {};
}

api::StageStatus dupeAssessmentStatus(const api::DupeAssessment& assessment) {
  bool failed = false;
  bool settled = false;
  for (const auto& result : assessment.Results) {
    if (result.Decision == api::DupeDecisionPending || result.Status == api::StageStatusBlocked) {
      return api::StageStatusBlocked;
    }
    if (result.Status == api::StageStatusCompleted || result.Status == api::StageStatusSkipped) settled = true;
    if (result.Status == api::StageStatusFailed) failed = true;
  }
  if (settled) return api::StageStatusCompleted;
  return failed ? api::StageStatusFailed : api::StageStatusCompleted;
}

bool strictDupeResult(const api::TrackerDupeAssessment& result) {
  return std::any_of(result.Matches.begin(), result.Matches.end(),
                     [](const api::DupeMatchProjection& match) { return EqualFold(TrimSpace(match.Reason), "in_client"); });
}

Result<api::DupeAssessment> publishDupes(Module& module, State& state, api::WorkflowRevision revision, const Time& now,
                                         const api::DupeAssessment& assessment) {
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Release || !header.Selection || !header.TrackerProjections || !header.TrackerPreflight) {
    return InvalidTransition("duplicate assessment dependencies are incomplete");
  }
  auto preflight = state.Preflights.find(header.TrackerPreflight->ID);
  if (preflight == state.Preflights.end() || preflight->second.Revision != header.TrackerPreflight->Revision ||
      !preflight->second.ExpiresAt.After(now)) {
    return InvalidTransition("tracker preflight is unavailable, expired, or not ready");
  }
  auto set = state.Projections.find(header.TrackerProjections->ID);
  bool matches = set != state.Projections.end() &&
                 (!set->second.Preflight || *set->second.Preflight == *header.TrackerPreflight);
  if (matches && preflight->second.Status != api::StageStatusReady) {
    const auto& projections = set->second.Projections;
    matches = set->second.ExecutionMode == api::WorkflowExecutionDebug &&
              std::any_of(projections.begin(), projections.end(), [&](const api::TrackerReleaseProjection& p) {
                return eligibleForDuplicateCheck(p, set->second.ExecutionMode);
              });
  }
  if (!matches) return InvalidTransition("finalized tracker projections do not match preflight");

  api::DupeAssessment published = assessment;
  published.ID = api::DupeAssessmentID(TRY(module.NewID("dupes")));
  published.WorkflowID = header.ID;
  published.Revision = revision;
  published.Release = *header.Release;
  if (auto release = state.Releases.find(header.Release->ID); release != state.Releases.end()) {
    published.ReleaseRef =
        api::ReleaseRef{release->second.Release.Source.SourcePath, release->second.Release.Generation};
  }
  published.Selection = *header.Selection;
  published.ProjectionSet = *header.TrackerProjections;
  published.Preflight = *header.TrackerPreflight;
  published.CreatedAt = now;
  if (auto valid = published.Validate(); !valid) return Wrap(valid.error(), "release workflow publish dupes");

  state.Dupes[published.ID] = published;
  header.Dupes = api::DupeAssessmentRef{published.ID, published.Revision};
  ClearAfterDupes(header);
  ReopenCompleted(header);

  std::vector<api::RequiredAction> actions = set->second.RequiredActions;
  std::vector<api::WorkflowFailure> failures;
  for (const auto& result : published.Results) {
    actions.insert(actions.end(), result.RequiredActions.begin(), result.RequiredActions.end());
    failures.insert(failures.end(), result.Failures.begin(), result.Failures.end());
  }
  // An action of a tracker that already has the release in its client is moot: it stays in the
  // result but is not asked of the user.
  std::erase_if(actions, [&](const api::RequiredAction& action) {
    if (action.TrackerID.empty()) return false;
    return std::any_of(published.Results.begin(), published.Results.end(), [&](const api::TrackerDupeAssessment& r) {
      return r.TrackerID == action.TrackerID && r.Decision == api::DupeDecisionAccepted && strictDupeResult(r);
    });
  });
  setWorkflowStageStatus(header, published.Status, std::move(actions), std::move(failures));
  return published;
}

Result<api::DupeAssessment> publishBuiltDupes(Module& module, std::string_view owner, State& state,
                                              api::WorkflowRevision revision, const Time& now, uint8_t check_ordinal,
                                              const api::TrackerReleaseProjectionSet& projections,
                                              api::DupeAssessment assessment, PrivateValue evidence, bool skip_remote) {
  if (auto valid = validateDupeBuild(projections, assessment); !valid) {
    return Wrap(valid.error(), "release workflow build duplicate assessment");
  }
  assessment.CheckOrdinal = normalizedDuplicateCheckOrdinal(check_ordinal);
  assessment.SkipRemote = skip_remote;
  auto fingerprint = api::CanonicalWorkflowFingerprint(
      DupeOrdinalFingerprint{assessment.InputFingerprint, assessment.CheckOrdinal, assessment.SkipRemote});
  if (!fingerprint) return Wrap(fingerprint.error(), "release workflow fingerprint duplicate assessment ordinal");
  assessment.InputFingerprint = *fingerprint;
  TRY(stampDupeActions(module, assessment, revision, now));
  assessment.Status = dupeAssessmentStatus(assessment);
  api::DupeAssessment published = TRY(publishDupes(module, state, revision, now, assessment));
  if (evidence) {
    if (auto kept = module.privateStore().Put(owner, state.Workflow.ID, "dupe:" + published.ID.str(), evidence,
                                              published.ExpiresAt);
        !kept) {
      return Wrap(kept.error(), "release workflow retain duplicate evidence");
    }
  }
  state.PendingDuplicateReuse.reset();
  return published;
}

}  // namespace strev::releaseworkflow
