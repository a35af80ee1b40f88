#include "releaseworkflow/continuation_goals.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "releaseworkflow/continuation.h"
#include "releaseworkflow/internal/fingerprint_record.h"
#include "releaseworkflow/planner_support.h"
#include "releaseworkflow/tracker_ids.h"

namespace strev::releaseworkflow {

namespace {

template <class Ref, class Snapshot>
bool namesSnapshot(const Ref& ref, const Snapshot& snapshot) {
  return ref.ID == snapshot.ID && ref.Revision == snapshot.Revision;
}

bool actionOpen(const api::RequiredAction& action) {
  return action.Status.empty() || action.Status.str() == "pending";
}

}  // namespace

int workflowGoalRank(const api::WorkflowGoal& goal) {
  const std::string& g = goal.str();
  if (g == "prepared") return 1;
  if (g == "input_ready") return 2;
  if (g == "trackers_projected" || g == "trackers_assessed") return 3;
  if (g == "duplicates_decided") return 4;
  if (g == "media_ready") return 5;
  if (g == "descriptions_ready") return 6;
  if (g == "dry_run" || g == "upload_reviewed") return 7;
  if (g == "uploaded") return 8;
  return 0;
}

api::InteractionMode continuationInteractionMode(const api::WorkflowIntent& intent) {
  if (!intent.Interaction.empty()) return intent.Interaction;
  if (intent.Preparation && !intent.Preparation->Controls.Interaction.empty()) {
    return intent.Preparation->Controls.Interaction;
  }
  return api::InteractionInteractive;
}

std::optional<std::string> preferredImageHost(const api::WorkflowIntent& intent) {
  if (!intent.Descriptions) return std::nullopt;
  return intent.Descriptions->ImageHost.PreferredHost;
}

bool preflightRequiresManualAction(const std::optional<api::TrackerPreflightAssessment>& preflight,
                                   const std::optional<api::TrackerReleaseProjectionSet>& projections) {
  if (!preflight) return false;
  auto settled = [&](const api::RequiredAction& action) {
    if (!projections) return false;
    for (const auto& projection : projections->Projections) {
      for (const auto& a : projection.RequiredActions) {
        if (a.ID == action.ID && a.Status.str() == "resolved") return true;
      }
    }
    return false;
  };
  for (const auto& result : preflight->Results) {
    for (const auto& action : result.RequiredActions) {
      if (actionOpen(action) && !settled(action)) return true;
    }
  }
  return false;
}

std::vector<api::TrackerID> normalizeContinuationTrackerIDs(const std::vector<api::TrackerID>& ids) {
  return NormalizeTrackerIDList(ids);
}

bool trackerListsEqual(const std::vector<api::TrackerID>& a, const std::vector<api::TrackerID>& b) {
  return NormalizeTrackerIDList(a) == NormalizeTrackerIDList(b);
}

std::vector<api::TrackerID> withoutConfirmedSubmissions(const std::vector<api::TrackerID>& ids,
                                                        const api::ReleaseWorkflow& workflow) {
  std::vector<api::TrackerID> out;
  for (const auto& id : ids) {
    bool excluded = false;
    for (const auto& exclusion : workflow.SubmissionExclusions) excluded = excluded || exclusion.TrackerID == id;
    if (!excluded) out.push_back(id);
  }
  return out;
}

std::vector<api::TrackerID> workflowTrackerScope(const State& state, const std::vector<api::TrackerID>& requested) {
  if (!requested.empty()) return requested;
  if (state.TrackerScope && !state.TrackerScope->empty()) return *state.TrackerScope;
  if (const auto& ref = state.Workflow.Selection) {
    auto it = state.Selections.find(ref->ID);
    if (it != state.Selections.end() && it->second.Revision == ref->Revision) return it->second.TrackerIDs;
  }
  return {};
}

std::string continuationIdempotencyKey(std::string_view request_key, std::string_view label,
                                       api::WorkflowRevision revision) {
  return fmt::format("{}:{}:{}", TrimSpace(request_key), label, revision);
}

Result<api::WorkflowFingerprint> preparationLineageFingerprint(const api::PrepareInput& input) {
  api::PrepareInput lineage = input;
  lineage.Intent = {};
  lineage.ExternalFreshness = {};
  lineage.RequirePrepared = false;
  lineage.Controls.Interaction = {};
  lineage.Controls.ConfirmBDMVRescan = false;
  lineage.Controls.ForceRecheck.reset();
  lineage.Controls.CaptureHDRMetadata = false;
  if (lineage.Instructions.TrackerIDs && lineage.Instructions.TrackerIDs->empty()) {
    lineage.Instructions.TrackerIDs.reset();
  }
  auto fingerprint = api::CanonicalWorkflowFingerprint(lineage);
  if (!fingerprint) return Wrap(fingerprint.error(), "canonicalize preparation lineage");
  return *fingerprint;
}

bool continuationPreparationSatisfied(const std::optional<api::ReleaseSnapshot>& release,
                                      const std::optional<api::PrepareInput>& input) {
  if (!release) return false;
  if (!input) return true;
  auto fingerprint = preparationLineageFingerprint(*input);
  return fingerprint && *fingerprint == release->PreparationFingerprint;
}

std::pair<api::PrepareInput, bool> unchangedCorrectionPreparation(const std::optional<api::ReleaseSnapshot>& release,
                                                                  const api::PrepareInput& input,
                                                                  const api::ReleaseFactInstructions& stored) {
  if (continuationPreparationSatisfied(release, input)) return {input, true};
  api::ReleaseCorrectionValues values{input.Instructions.Identity, input.Instructions.ReleaseName,
                                      input.Instructions.Metadata};
  if (input.Instructions.Category || !values.Fields().empty()) return {api::PrepareInput{}, false};
  api::PrepareInput completed = input;
  completed.Instructions.Identity = stored.Identity;
  completed.Instructions.ReleaseName = stored.ReleaseName;
  completed.Instructions.Metadata = stored.Metadata;
  completed.Instructions.Category = stored.Category;
  bool satisfied = continuationPreparationSatisfied(release, completed);
  return {std::move(completed), satisfied};
}

bool continuationPreflightCurrent(const Time& now, const api::ReleaseWorkflowCurrent& current) {
  if (!current.Preflight || !current.Projections) return false;
  if (!current.Preflight->ExpiresAt.After(now)) return false;
  if (current.Projections->Preflight) {
    const auto& named = *current.Projections->Preflight;
    if (!current.Workflow.TrackerPreflight || !(*current.Workflow.TrackerPreflight == named)) return false;
    return namesSnapshot(named, *current.Preflight);
  }
  return namesSnapshot(current.Preflight->ProjectionSet, *current.Projections);
}

bool projectionInstructionIsEmpty(const api::TrackerProjectionInstructions& i) {
  return !i.UploadReleaseName.Present && !i.ScreenshotCount && !i.ScreenshotCountIsDefault &&
         (!i.AdditionalNames || i.AdditionalNames->empty()) && (!i.Questionnaire || i.Questionnaire->empty()) &&
         !i.TrackerConfig.AnySet() && !i.TrackerSite.TIK.AnySet();
}

std::map<api::TrackerID, api::TrackerProjectionInstructions> effectiveProjectionInstructions(
    const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions) {
  std::map<api::TrackerID, api::TrackerProjectionInstructions> out;
  for (const auto& [tracker, entry] : instructions) {
    api::TrackerProjectionInstructions copy = entry;
    copy.ConfirmedNameFingerprint = {};
    if (!projectionInstructionIsEmpty(copy)) out.emplace(tracker, std::move(copy));
  }
  return out;
}

bool trackerIntentMatches(const api::WorkflowIntent& intent, const api::ReleaseWorkflowCurrent& current) {
  if (!current.Selection || !current.ProjectionInstructions || !current.Projections) return false;
  if (api::NormalizeWorkflowExecutionMode(current.Projections->ExecutionMode) !=
      api::NormalizeWorkflowExecutionMode(intent.ExecutionMode)) {
    return false;
  }
  if (!intent.TrackerIDs.empty() &&
      !trackerListsEqual(withoutConfirmedSubmissions(intent.TrackerIDs, current.Workflow),
                         current.Selection->TrackerIDs)) {
    return false;
  }
  // An intent's map is "present" when it names any tracker; an absent map and an empty one
  // are one value in the intent record.
  if (!intent.ProjectionInstructions.empty()) {
    auto wanted = api::CanonicalWorkflowFingerprint(effectiveProjectionInstructions(intent.ProjectionInstructions));
    auto stored =
        api::CanonicalWorkflowFingerprint(effectiveProjectionInstructions(current.ProjectionInstructions->Instructions));
    if (!wanted || !stored || *wanted != *stored) return false;
  }
  return true;
}

bool duplicateDecisionsComplete(const std::optional<api::DupeAssessment>& dupes) {
  if (!dupes || !stageSucceeded(dupes->Status)) return false;
  for (const auto& result : dupes->Results) {
    if (result.Decision.str() == "pending") return false;
  }
  return true;
}

bool duplicateIntentMatches(const std::optional<api::DupeAssessment>& dupes,
                            const std::map<api::TrackerID, api::DupeDecision>& decisions) {
  if (dupes && dupes->SkipRemote) return true;
  for (const auto& [tracker, decision] : decisions) {
    if (decision.empty() || decision.str() == "pending") continue;
    if (!dupes) return false;
    const api::TrackerDupeAssessment* found = nullptr;
    for (const auto& result : dupes->Results) {
      if (result.TrackerID == tracker) found = &result;
    }
    if (found == nullptr || found->Decision != decision) return false;
  }
  return true;
}

uint8_t normalizedDuplicateCheckOrdinal(uint8_t ordinal) { return ordinal == 0 ? 1 : ordinal; }

Result<api::WorkflowFingerprint> continuationCaptureFingerprint(const api::MediaCaptureInstructions& instructions,
                                                                const api::ReleaseWorkflowCurrent& current) {
  internal::FingerprintRecord record("capture fingerprint");
  api::ReleaseRef release;
  api::TrackerReleaseProjectionSetID projection;
  api::WorkflowRevision revision = 0;
  if (current.Projections) {
    release = current.Projections->ReleaseRef;
    projection = current.Projections->ID;
    revision = current.Projections->Revision;
  }
  record.Add("Release", release).Add("ProjectionID", projection).Add("Revision", revision);
  record.Add("Instructions", instructions);
  record.Add("Requirements", current.Media ? current.Media->RequirementsFingerprint : api::WorkflowFingerprint{});
  return record.Finish();
}

bool continuationMediaCaptureSatisfied(const std::optional<api::MediaCaptureInstructions>& instructions,
                                       const api::ReleaseWorkflowCurrent& current) {
  if (!instructions) return current.Media.has_value();
  if (!current.Media) return false;
  const auto& media = *current.Media;
  const auto& in = *instructions;
  auto fingerprint = continuationCaptureFingerprint(in, current);
  bool fingerprint_equal = fingerprint && *fingerprint == media.CaptureFingerprint;
  bool purpose_final = in.Purpose.empty() || in.Purpose.str() == "final";

  if (purpose_final && !in.SavedImagePlanID.empty() && in.ScreenshotCount == 0 && in.Selections.empty() &&
      in.ManualFrames.empty()) {
    bool menus_settled = !in.CaptureDVDMenus || fingerprint_equal;
    bool hosted_from_screenshot = false;
    bool tracker_screenshot = false;
    std::set<std::string> screenshot_ids;
    for (const auto& a : media.Artifacts) {
      if (a.Kind.str() == "dvd_menu" && a.Selected && a.Source == "dvd_menu") menus_settled = true;
      if (a.Kind.str() == "screenshot") {
        screenshot_ids.insert(a.ID.str());
        if (a.Source == "tracker") tracker_screenshot = true;
      }
    }
    for (const auto& a : media.Artifacts) {
      if (a.Kind.str() == "hosted_image" && screenshot_ids.contains(a.Source)) hosted_from_screenshot = true;
    }
    return menus_settled && (stageSucceeded(media.Status) || media.Status == api::StageStatusBlocked) &&
           media.SavedImagePlanID == in.SavedImagePlanID && (tracker_screenshot || hosted_from_screenshot);
  }
  // A selection list that is present but empty cannot be told from an absent one in the
  // instructions record; both are read as "no selections" below.
  if (purpose_final && !in.Selections.empty()) {
    for (const auto& selection : in.Selections) {
      bool found = false;
      for (const auto& a : media.Artifacts) {
        if (a.Kind.str() == "screenshot" && a.Source != "tracker" && a.Index == selection.Index) found = true;
      }
      if (!found) return false;
    }
    return true;
  }
  if (fingerprint_equal) return true;
  int64_t screenshots = 0;
  int64_t menus = 0;
  for (const auto& a : media.Artifacts) {
    if (!a.Selected) continue;
    if (a.Kind.str() == "screenshot") ++screenshots;
    if (a.Kind.str() == "dvd_menu" && a.Source == "dvd_menu") ++menus;
  }
  const std::string& purpose = in.Purpose.str();
  if (purpose == "menu") return !in.CaptureDVDMenus || (menus > 0 && stageSucceeded(media.Status));
  if (purpose.empty() || purpose == "final") {
    int64_t wanted = in.ScreenshotCount;
    if (wanted > 0) return screenshots >= wanted;
    return stageSucceeded(media.Status);
  }
  return false;
}

bool mediaHasSelectedLocalImages(const api::MediaArtifactSet& media) {
  for (const auto& a : media.Artifacts) {
    if (a.Selected && (a.Kind.str() == "screenshot" || a.Kind.str() == "dvd_menu")) return true;
  }
  return false;
}

bool mediaRequirementsPrepared(const std::optional<api::MediaArtifactSet>& media) {
  if (!media || !stageSucceeded(media->Status)) return false;
  if (media->ImageRequirementsPrepared) return true;
  return !mediaHasSelectedLocalImages(*media);
}

bool mediaRequirementsPreparedForIntent(const std::optional<api::MediaArtifactSet>& media, bool skip_upload) {
  if (!mediaRequirementsPrepared(media)) return false;
  if (!media->ImageRequirementsPrepared || skip_upload == media->ImageHostUploadSkipped) return true;
  if (!skip_upload) return false;
  return !mediaHasSelectedLocalImages(*media);
}

bool mediaRequirementsPreparedForImagePolicy(const std::optional<api::MediaArtifactSet>& media,
                                             const api::WorkflowIntent& intent) {
  if (!mediaRequirementsPreparedForIntent(media, intent.SkipImageHostUpload)) return false;
  if (intent.SkipImageHostUpload) return true;
  if (!mediaHasSelectedLocalImages(*media)) return true;
  auto wanted = preferredImageHost(intent);
  const auto& stored = media->ImageHostPreference;
  if (wanted && stored) return EqualFold(TrimSpace(*wanted), TrimSpace(*stored));
  return !wanted && !stored;
}

bool dryRunMatchesIntent(const std::optional<api::UploadDryRunResult>& dry, bool no_seed,
                         const std::vector<api::TrackerID>& trackers) {
  if (!dry || dry->NoSeed != no_seed) return false;
  if (trackers.empty()) return true;
  return trackerListsEqual(dry->TrackerIDs, trackers);
}

bool dryRunGoalSatisfied(const std::optional<api::UploadDryRunResult>& dry, const api::WorkflowGoal& goal,
                         bool no_seed, const std::vector<api::TrackerID>& trackers) {
  if (!dry) return false;
  if (goal == api::WorkflowGoalDryRun && !no_seed && dry->Status != api::StageStatusSkipped &&
      !dry->ClientInjectionRequested) {
    return false;
  }
  return (dry->Status == api::StageStatusCompleted || dry->Status == api::StageStatusSkipped) &&
         dryRunMatchesIntent(dry, no_seed, trackers);
}

std::vector<api::TrackerID> partialDryRunReadyTrackerIDs(const std::optional<api::UploadDryRunResult>& dry,
                                                         bool no_seed, const std::vector<api::TrackerID>& trackers) {
  std::vector<api::TrackerID> out;
  if (!dry || (dry->Status != api::StageStatusPartial && dry->Status != api::StageStatusBlocked)) return out;
  if (!dryRunMatchesIntent(dry, no_seed, trackers)) return out;
  for (const auto& report : dry->Reports) {
    if (report.Status == api::StageStatusCompleted) out.push_back(report.TrackerID);
  }
  return out;
}

bool trackerProjectionGoalSatisfied(const api::ReleaseWorkflowCurrent& current) {
  if (!current.Projections || current.Projections->Status == api::StageStatusStale || !current.Selection) return false;
  auto requested =
      normalizeContinuationTrackerIDs(withoutConfirmedSubmissions(current.Selection->TrackerIDs, current.Workflow));
  if (requested.empty() || current.Projections->Projections.size() != requested.size()) return false;
  std::vector<api::TrackerID> projected;
  for (const auto& projection : current.Projections->Projections) {
    if (projection.Readiness.str() == "stale") return false;
    projected.push_back(projection.TrackerID);
  }
  return normalizeContinuationTrackerIDs(projected) == requested;
}

bool dupesAllowContinuation(const api::ReleaseWorkflowCurrent& current) {
  if (!current.Projections || !current.Dupes) return false;
  return !DownstreamEligibleProjections(*current.Projections, *current.Dupes).Projections.empty();
}

bool continuationGoalReached(const api::ContinueReleaseWorkflowRequest& request,
                             const api::ReleaseWorkflowCurrent& current) {
  const api::WorkflowIntent& intent = request.Intent;
  const int rank = workflowGoalRank(request.Goal);
  if (intent.HDRAnalysis && rank > 5) {
    auto instructions = requestedHDRInstructions(*intent.HDRAnalysis, current);
    if (!instructions || !requestedHDRMatches(current, *instructions) || !requestedHDRUsable(current.HDRAnalysis) ||
        !current.Workflow.HDRAnalysisEnabled) {
      return false;
    }
  }
  if (current.Workflow.AllSelectedTrackersAlreadyUploaded() && !current.Workflow.SubmissionExclusions.empty()) {
    return withoutConfirmedSubmissions(intent.TrackerIDs, current.Workflow).empty();
  }
  if (!intent.TrackerInputAnswers.empty()) return false;
  if (continuationInteractionMode(intent) == api::InteractionUnattended &&
      preflightRequiresManualAction(current.Preflight, current.Projections)) {
    return false;
  }
  if (rank >= 3 && !trackerIntentMatches(intent, current)) return false;
  if (rank >= 4 && current.Dupes && current.Dupes->SkipRemote != intent.SkipRemoteDuplicates) return false;

  const std::string& goal = request.Goal.str();
  if (goal == "prepared") return current.Release && continuationPreparationSatisfied(current.Release, intent.Preparation);
  if (goal == "input_ready") return inputReadinessGoalSatisfied(current.InputReadiness, intent.TrackerIDs, current);
  if (goal == "trackers_projected") return trackerProjectionGoalSatisfied(current);
  if (goal == "trackers_assessed") return current.Preflight && current.Projections;
  if (goal == "duplicates_decided") {
    return duplicateDecisionsComplete(current.Dupes) &&
           normalizedDuplicateCheckOrdinal(current.Dupes->CheckOrdinal) >=
               normalizedDuplicateCheckOrdinal(intent.DuplicateCheckCount) &&
           duplicateIntentMatches(current.Dupes, intent.DuplicateDecisions);
  }
  if (goal == "media_ready") {
    return current.Media && stageSucceeded(current.Media->Status) &&
           continuationMediaCaptureSatisfied(intent.Media, current);
  }
  if (goal == "descriptions_ready") {
    return descriptionsHaveViableTracker(current.Descriptions) &&
           mediaRequirementsPreparedForImagePolicy(current.Media, intent);
  }
  if (goal == "dry_run" || goal == "upload_reviewed") {
    return dryRunGoalSatisfied(current.DryRun, request.Goal, intent.NoSeed, intent.UploadTrackerIDs) &&
           mediaRequirementsPreparedForImagePolicy(current.Media, intent);
  }
  if (goal == "uploaded") {
    return current.UploadResult && mediaRequirementsPreparedForImagePolicy(current.Media, intent);
  }
  return false;
}

}  // namespace strev::releaseworkflow
