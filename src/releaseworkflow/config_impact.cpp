#include "releaseworkflow/config_impact.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "api/fingerprint.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/persistent_repository.h"
#include "releaseworkflow/tracker_ids.h"

namespace strev::releaseworkflow {

namespace {

constexpr api::WorkflowRevision kRevisionLimit = static_cast<api::WorkflowRevision>(INT64_MAX);

bool listed(const api::TrackerID& id, const std::vector<api::TrackerID>& tracker_ids) {
  if (id.empty()) return false;
  const api::TrackerID normalized = api::normalizeTrackerID(id.str());
  return std::find(tracker_ids.begin(), tracker_ids.end(), normalized) != tracker_ids.end();
}

// The ten references from the input readiness to the media.
void clearTrackerContext(api::ReleaseWorkflow& header) {
  header.InputReadiness.reset();
  header.TrackerCatalog.reset();
  header.TrackerRuntime.reset();
  header.Selection.reset();
  header.ProjectionInstructions.reset();
  header.TrackerProjections.reset();
  header.TrackerPreflight.reset();
  header.Dupes.reset();
  header.TrackerApproval.reset();
  header.Media.reset();
}

std::string configID(std::string_view word, std::string_view old_id, api::WorkflowRevision revision) {
  return fmt::format("config-{}-{}-{}", word, old_id, revision);
}

}  // namespace

Time nextConfigActivationTime(const Time& t) {
  Time next = t.Add(std::chrono::nanoseconds(1));
  return next.After(t) ? next : t;
}

std::vector<api::RequiredAction> filterConfigImpactActions(const std::vector<api::RequiredAction>& actions,
                                                           const std::vector<api::TrackerID>& tracker_ids) {
  std::vector<api::RequiredAction> out;
  for (const auto& action : actions) {
    if (!listed(action.TrackerID, tracker_ids)) out.push_back(action);
  }
  return out;
}

std::vector<api::WorkflowFailure> filterConfigImpactFailures(const std::vector<api::WorkflowFailure>& failures,
                                                             const std::vector<api::TrackerID>& tracker_ids) {
  std::vector<api::WorkflowFailure> out;
  for (const auto& failure : failures) {
    if (!listed(failure.TrackerID, tracker_ids)) out.push_back(failure);
  }
  return out;
}

void invalidateTrackerLanes(State& state, const std::vector<api::TrackerID>& tracker_ids) {
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections) return;
  const std::vector<api::TrackerID> ids = NormalizeTrackerIDList(tracker_ids);
  auto full_reset = [&] {
    clearTrackerContext(header);
    ResetDescriptions(header);
  };

  auto set_it = state.Projections.find(header.TrackerProjections->ID);
  if (ids.empty() || set_it == state.Projections.end() || set_it->second.Revision != header.TrackerProjections->Revision) {
    full_reset();
    return;
  }
  api::TrackerReleaseProjectionSet set = set_it->second;
  std::erase_if(set.Projections, [&](const api::TrackerReleaseProjection& p) { return listed(p.TrackerID, ids); });
  if (set.Projections.empty()) {
    full_reset();
    return;
  }

  // The revision and update time the common finish will store.
  const api::WorkflowRevision r = header.Revision + 1;
  const Time t = nextConfigActivationTime(header.UpdatedAt);
  set.ID = api::TrackerReleaseProjectionSetID(configID("projections", set_it->second.ID.str(), r));
  set.Revision = r;
  set.Preflight.reset();
  set.Status = api::StageStatusStale;
  set.RequiredActions = filterConfigImpactActions(set.RequiredActions, ids);
  set.Failures = filterConfigImpactFailures(set.Failures, ids);
  set.CreatedAt = t;
  const api::TrackerReleaseProjectionSetRef projections{set.ID, r};
  state.Projections[set.ID] = std::move(set);
  header.TrackerProjections = projections;

  if (header.TrackerPreflight) {
    auto it = state.Preflights.find(header.TrackerPreflight->ID);
    std::optional<api::TrackerPreflightAssessment> kept;
    if (it != state.Preflights.end() && it->second.Revision == header.TrackerPreflight->Revision) {
      kept = it->second;
      std::erase_if(kept->Results, [&](const api::TrackerPreflightResult& result) { return listed(result.TrackerID, ids); });
      if (kept->Results.empty()) kept.reset();
    }
    if (kept) {
      kept->ID = api::TrackerPreflightAssessmentID(configID("preflight", it->second.ID.str(), r));
      kept->Revision = r;
      kept->ProjectionSet = projections;
      kept->Status = api::StageStatusStale;
      kept->CreatedAt = t;
      kept->ExpiresAt = t;
      header.TrackerPreflight = api::TrackerPreflightAssessmentRef{kept->ID, r};
      state.Preflights[kept->ID] = std::move(*kept);
    } else {
      header.TrackerPreflight.reset();
    }
  }

  if (header.Dupes) {
    auto it = state.Dupes.find(header.Dupes->ID);
    std::optional<api::DupeAssessment> kept;
    if (it != state.Dupes.end() && it->second.Revision == header.Dupes->Revision) {
      kept = it->second;
      std::erase_if(kept->Results, [&](const api::TrackerDupeAssessment& result) { return listed(result.TrackerID, ids); });
      if (kept->Results.empty()) kept.reset();
    }
    if (kept) {
      kept->ID = api::DupeAssessmentID(configID("dupes", it->second.ID.str(), r));
      kept->Revision = r;
      kept->ProjectionSet = projections;
      kept->Preflight = header.TrackerPreflight;
      kept->Status = api::StageStatusStale;
      kept->CreatedAt = t;
      kept->ExpiresAt = t;
      header.Dupes = api::DupeAssessmentRef{kept->ID, r};
      state.Dupes[kept->ID] = std::move(*kept);
    } else {
      header.Dupes.reset();
    }
  }

  header.TrackerApproval.reset();
  header.Media.reset();
  ResetDescriptions(header);
  header.RequiredActions = filterConfigImpactActions(header.RequiredActions, ids);
  header.Failures = filterConfigImpactFailures(header.Failures, ids);
  if (header.Status == api::WorkflowStatusBlocked && header.RequiredActions.empty() && header.Failures.empty()) {
    header.Status = api::WorkflowStatusActive;
  }
}

Result<api::ReleaseWorkflowStateRecord> ApplyConfigImpact(const api::ConfigImpactDetail& impact,
                                                          const api::ReleaseWorkflowStateRecord& record) {
  State state = TRY(decodeWorkflowState(record));
  api::ReleaseWorkflow& header = state.Workflow;

  // A finished upload is left alone whatever changed.
  if (header.Status == api::WorkflowStatusCompleted) {
    if (!header.UploadResult) return record;
    auto it = state.UploadResults.find(header.UploadResult->ID);
    if (it != state.UploadResults.end() && it->second.Revision == header.UploadResult->Revision &&
        it->second.Status == api::StageStatusCompleted) {
      return record;
    }
  }
  if (header.Revision >= kRevisionLimit) {
    return Error::New("release workflow: revision exhausted during config activation");
  }

  const api::ConfigImpact& kind = impact.Kind;
  if (kind == api::ConfigImpactProvider) {
    retainInputReview(state);
    state.PendingDuplicateReuse.reset();
    InvalidatePreparedAndDownstream(header);
  } else if (kind == api::ConfigImpactTrackers && impact.TrackerIDs.empty()) {
    retainInputReview(state);
    state.PendingDuplicateReuse.reset();
    clearTrackerContext(header);
    ResetDescriptions(header);
  } else if (kind == api::ConfigImpactTrackers) {
    retainInputReview(state);
    state.PendingDuplicateReuse.reset();
    invalidateTrackerLanes(state, impact.TrackerIDs);
  } else if (kind == api::ConfigImpactDescription) {
    ResetDescriptions(header);
  } else if (kind == api::ConfigImpactImageHosting || kind == api::ConfigImpactScreenshotCapture ||
             kind == api::ConfigImpactScreenshotSelection) {
    header.Media.reset();
    ResetDescriptions(header);
  } else if (kind == api::ConfigImpactClientInjection) {
    header.DryRun.reset();
  } else if (kind == api::ConfigImpactPresentation) {
    return record;
  } else {
    return Error::New("release workflow: unknown config impact");
  }

  header.Revision += 1;
  header.UpdatedAt = nextConfigActivationTime(header.UpdatedAt);
  if (auto valid = header.Validate(); !valid) {
    return Wrap(valid.error(), "release workflow: config impact produced invalid workflow");
  }
  api::ReleaseWorkflowStateRecord out = TRY(workflowStateRecord(record.OwnerID, state));
  out.CreationKey = record.CreationKey;
  out.CreationFingerprint = record.CreationFingerprint;
  return out;
}

}  // namespace strev::releaseworkflow
