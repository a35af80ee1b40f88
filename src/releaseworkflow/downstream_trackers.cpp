#include "releaseworkflow/downstream_trackers.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include <fmt/format.h>
#include <fmt/ranges.h>
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/fingerprint_record.h"
#include "releaseworkflow/planner_support.h"

namespace strev::releaseworkflow {

namespace {

bool uploadReady(const api::TrackerReleaseProjection& p) { return p.UploadReady && p.Readiness.str() == "ready"; }

template <class Map, class Ref>
const typename Map::mapped_type* findAt(const Map& map, const Ref& ref) {
  auto it = map.find(ref.ID);
  if (it == map.end() || it->second.Revision != ref.Revision) return nullptr;
  return &it->second;
}

std::map<std::string, const api::TrackerDupeAssessment*> indexResults(const api::DupeAssessment& dupes) {
  std::map<std::string, const api::TrackerDupeAssessment*> out;
  for (const auto& r : dupes.Results) out[r.TrackerID.str()] = &r;
  return out;
}

std::vector<api::TrackerID> trackerIDsOf(const api::TrackerReleaseProjectionSet& set) {
  std::vector<api::TrackerID> ids;
  for (const auto& p : set.Projections) ids.push_back(p.TrackerID);
  return ids;
}

Result<api::WorkflowFingerprint> downstreamAuthorityFingerprint(const TrackerDecisionMode& mode,
                                                                const std::vector<api::TrackerID>& candidates) {
  return internal::FingerprintRecord("fingerprint downstream tracker authority")
      .Add("Mode", mode)
      .Add("Candidates", candidates)
      .Finish();
}

}  // namespace

bool diagnosticProjectionsReady(const api::TrackerReleaseProjectionSet& set) {
  if (set.ExecutionMode != api::WorkflowExecutionDebug) return false;
  return std::ranges::any_of(set.Projections, [](const api::TrackerReleaseProjection& p) {
    return (p.Readiness.str() == "ready" && p.DupeReady) || p.DiagnosticReady;
  });
}

bool workflowDebugMode(const State& state) {
  const auto& ref = state.Workflow.TrackerProjections;
  if (!ref) return false;
  const auto* set = findAt(state.Projections, *ref);
  return set != nullptr && set->ExecutionMode == api::WorkflowExecutionDebug;
}

Result<DownstreamEvidence> currentDownstreamEvidence(const State& state, Time now) {
  const auto& w = state.Workflow;
  if (!w.Release || !w.Selection || !w.TrackerProjections || !w.TrackerPreflight || !w.Dupes) {
    return InvalidTransition("downstream tracker evidence is incomplete");
  }
  const auto stale = [] { return InvalidTransition("downstream tracker evidence is stale or unresolved"); };
  const auto* set = findAt(state.Projections, *w.TrackerProjections);
  const auto* preflight = findAt(state.Preflights, *w.TrackerPreflight);
  const auto* dupes = findAt(state.Dupes, *w.Dupes);
  if (set == nullptr || preflight == nullptr || dupes == nullptr) return stale();
  if (!set->Preflight || *set->Preflight != *w.TrackerPreflight) return stale();
  if (dupes->ProjectionSet != *w.TrackerProjections || dupes->Selection != *w.Selection) return stale();
  if (!preflight->ExpiresAt.After(now) || !dupes->ExpiresAt.After(now)) return stale();
  if (preflight->Status != api::StageStatusReady && !diagnosticProjectionsReady(*set)) return stale();
  if (DownstreamEligibleProjections(*set, *dupes).Projections.empty()) return stale();
  return DownstreamEvidence{*set, *dupes};
}

Result<TrackerApprovalCandidates> trackerApprovalCandidates(const State& state, Time now) {
  auto evidence = TRY(currentDownstreamEvidence(state, now));
  const bool debug = evidence.Projections.ExecutionMode == api::WorkflowExecutionDebug;
  auto results = indexResults(evidence.Dupes);
  for (const auto& p : evidence.Projections.Projections) {
    if (!uploadReady(p) && !(debug && p.DiagnosticReady)) continue;
    auto it = results.find(p.TrackerID.str());
    if (it == results.end()) return TrackerApprovalCandidates{};
    const auto& r = *it->second;
    if (r.Decision == api::DupeDecisionPending && !(debug && r.Status == api::StageStatusFailed)) {
      return TrackerApprovalCandidates{};
    }
  }
  TrackerApprovalCandidates out;
  out.Eligible = DownstreamEligibleProjections(evidence.Projections, evidence.Dupes);
  out.TrackerIDs = trackerIDsOf(out.Eligible);
  out.Dupes = std::move(evidence.Dupes);
  return out;
}

Result<api::WorkflowFingerprint> trackerApprovalActionInput(const State& state,
                                                            const std::vector<api::TrackerID>& candidates,
                                                            const api::DupeAssessment& dupes) {
  const auto& w = state.Workflow;
  return internal::FingerprintRecord("fingerprint tracker approval action")
      .Add("Mode", NormalizeTrackerDecisionMode(state.TrackerDecisionMode))
      .Add("WorkflowID", w.ID)
      .Add("Release", w.Release)
      .Add("Selection", w.Selection)
      .Add("ProjectionSet", w.TrackerProjections)
      .Add("Preflight", w.TrackerPreflight)
      .Add("Dupes", w.Dupes)
      .Add("DupeInput", dupes.InputFingerprint)
      .Add("CandidateTrackerIDs", candidates)
      .Finish();
}

Result<api::WorkflowFingerprint> trackerApprovalFingerprint(const api::WorkflowFingerprint& action_input,
                                                            const std::vector<api::TrackerID>& candidates,
                                                            const std::vector<api::TrackerID>& approved) {
  return internal::FingerprintRecord("fingerprint tracker approval")
      .Add("ActionInput", action_input)
      .Add("CandidateTrackerIDs", candidates)
      .Add("ApprovedTrackerIDs", approved)
      .Finish();
}

Result<ProjectedTrackerApproval> projectedTrackerApprovalAction(const State& state, Time now) {
  if (NormalizeTrackerDecisionMode(state.TrackerDecisionMode) != TrackerDecisionPostDupeGate ||
      state.Workflow.TrackerApproval) {
    return ProjectedTrackerApproval{};
  }
  auto candidates = trackerApprovalCandidates(state, now);
  if (!candidates || candidates->TrackerIDs.empty()) return ProjectedTrackerApproval{};
  auto input = TRY(trackerApprovalActionInput(state, candidates->TrackerIDs, candidates->Dupes));

  api::RequiredAction action;
  action.ID = api::RequiredActionID("approve-trackers-" + input.str().substr(0, 16));
  action.Kind = api::RequiredActionApproveTrackers;
  action.Status = api::RequiredActionStatus("pending");
  action.WorkflowRevision = state.Workflow.Revision;
  action.Prompt = candidates->Eligible.ExecutionMode == api::WorkflowExecutionDebug
                      ? "Select trackers to prepare and inspect. Debug mode never submits tracker uploads."
                      : "Select trackers to continue through preparation and upload.";
  for (const auto& p : candidates->Eligible.Projections) {
    std::string label(TrimSpace(p.DisplayName));
    if (label.empty()) label = p.TrackerID.str();
    action.Options.push_back(api::RequiredActionOption{p.TrackerID.str(), label, std::nullopt});
  }
  action.CreatedAt = candidates->Dupes.CreatedAt;
  action.ExpiresAt = candidates->Dupes.ExpiresAt;
  return ProjectedTrackerApproval{std::move(action), std::move(input)};
}

Result<api::TrackerApprovalSnapshot> currentTrackerApproval(const State& state, Time now,
                                                            const std::vector<api::TrackerID>& candidates,
                                                            const api::DupeAssessment& dupes) {
  const auto& w = state.Workflow;
  if (!w.TrackerApproval) return InvalidTransition("tracker approval is required");
  const auto* snapshot = findAt(state.TrackerApprovals, *w.TrackerApproval);
  const bool current =
      snapshot != nullptr && snapshot->WorkflowID == w.ID && w.Release && snapshot->Release == *w.Release &&
      w.Selection && snapshot->Selection == *w.Selection && w.TrackerProjections &&
      snapshot->ProjectionSet == *w.TrackerProjections && w.TrackerPreflight &&
      snapshot->Preflight == *w.TrackerPreflight && w.Dupes && snapshot->Dupes == *w.Dupes &&
      dupes.ExpiresAt.After(now) && snapshot->CandidateTrackerIDs == candidates;
  if (!current) return InvalidTransition("tracker approval is stale");
  auto input = TRY(trackerApprovalActionInput(state, candidates, dupes));
  auto fingerprint =
      TRY(trackerApprovalFingerprint(input, snapshot->CandidateTrackerIDs, snapshot->ApprovedTrackerIDs));
  if (fingerprint != snapshot->InputFingerprint) return InvalidTransition("tracker approval fingerprint is stale");
  return *snapshot;
}

std::string normalizeDownstreamTrackerID(std::string_view id) { return ToUpper(TrimSpace(id)); }

Result<downstreamTrackerSet> resolveDownstreamTrackerSet(const State& state,
                                                         const std::vector<api::TrackerID>& requested,
                                                         std::string_view stage, Time now) {
  auto evidence = TRY(currentDownstreamEvidence(state, now));
  auto eligible = DownstreamEligibleProjections(evidence.Projections, evidence.Dupes);
  auto candidates = trackerIDsOf(eligible);
  const auto mode = NormalizeTrackerDecisionMode(state.TrackerDecisionMode);
  auto authority = TRY(downstreamAuthorityFingerprint(mode, candidates));

  std::vector<api::TrackerID> authorised = candidates;
  std::optional<api::TrackerApprovalSnapshotRef> approval;
  if (mode == TrackerDecisionPostDupeGate) {
    auto snapshot = TRY(currentTrackerApproval(state, now, candidates, evidence.Dupes));
    authorised = snapshot.ApprovedTrackerIDs;
    approval = state.Workflow.TrackerApproval;
    authority = snapshot.InputFingerprint;
  }
  std::vector<std::string> allowed;
  for (const auto& id : authorised) allowed.push_back(normalizeDownstreamTrackerID(id.str()));

  if ((stage == "descriptions" || stage == "upload") && state.Workflow.Media) {
    const auto* media = findAt(state.Media, *state.Workflow.Media);
    if (media == nullptr) return InvalidTransition("retained media is stale");
    std::vector<std::string> kept;
    std::vector<std::string> removed;
    for (auto& id : allowed) (TrackerImageHostFailure(id, *media) ? removed : kept).push_back(id);
    if (kept.empty() && !removed.empty()) {
      std::ranges::sort(removed);
      return InvalidTransition(
          fmt::format("image hosting failed for every downstream tracker ({})", fmt::join(removed, ", ")));
    }
    allowed = std::move(kept);
  }

  std::set<std::string> selection;
  if (!requested.empty()) {
    const std::set<std::string> allowed_set(allowed.begin(), allowed.end());
    for (const auto& raw : requested) {
      auto id = normalizeDownstreamTrackerID(raw.str());
      if (id.empty()) return InvalidTransition("downstream tracker ID is required");
      if (!allowed_set.contains(id)) {
        return InvalidTransition(fmt::format("tracker {} is outside current downstream authority", id));
      }
      if (!selection.insert(id).second) {
        return InvalidTransition(fmt::format("tracker {} appears more than once in the downstream selection", id));
      }
    }
  } else {
    selection.insert(allowed.begin(), allowed.end());
  }

  api::TrackerReleaseProjectionSet projections = eligible;
  projections.Projections.clear();
  std::vector<api::TrackerID> ids;
  for (const auto& p : eligible.Projections) {
    if (!selection.contains(p.TrackerID.str())) continue;
    projections.Projections.push_back(p);
    ids.push_back(p.TrackerID);
  }
  if (!requested.empty() && ids.size() != requested.size()) {
    return Error::New("downstream tracker selection could not be resolved exactly");
  }
  return downstreamTrackerSet(std::move(ids), std::move(projections), std::move(approval), std::move(authority));
}

bool skippedTerminalImageHostFailure(const api::MediaArtifactSet& media, const api::WorkflowFailure& failure) {
  return media.ImageHostUploadSkipped && failure.Failure.Operation.str() == "image_hosting" &&
         failure.Failure.Code.str() != "unknown_submission_outcome";
}

std::optional<api::WorkflowFailure> TrackerImageHostFailure(std::string_view tracker,
                                                            const api::MediaArtifactSet& media) {
  const auto want = normalizeDownstreamTrackerID(tracker);
  if (want.empty()) return std::nullopt;
  for (const auto& failure : media.Failures) {
    if (failure.Failure.Operation.str() != "image_hosting" || skippedTerminalImageHostFailure(media, failure)) {
      continue;
    }
    if (normalizeDownstreamTrackerID(failure.TrackerID.str()) == want) return failure;
  }
  return std::nullopt;
}

std::map<api::TrackerID, api::DescriptionTrackerResult> DescriptionResultsByTracker(const api::DescriptionSet& set) {
  std::map<api::TrackerID, api::DescriptionTrackerResult> out;
  for (const auto& description : set.Descriptions) {
    for (const auto& id : description.TrackerIDs) out[id] = {id, api::StageStatusCompleted, ""};
  }
  for (const auto& failure : set.Failures) {
    if (failure.TrackerID.str().empty()) continue;
    out[failure.TrackerID] = {failure.TrackerID, api::StageStatusFailed,
                              std::string(TrimSpace(failure.Failure.Message))};
  }
  for (const auto& result : set.TrackerResults) out[result.TrackerID] = result;
  return out;
}

std::string TrackerBlockingPolicyMessage(const api::TrackerReleaseProjection& projection) {
  for (const auto& decision : projection.PolicyDecisions) {
    auto message = TrimSpace(decision.Message);
    if (decision.Blocking && !message.empty()) return std::string(message);
  }
  return "";
}

LaneEligibility TrackerDescriptionEligibility(const api::TrackerReleaseProjection& projection,
                                              const api::DescriptionTrackerResult* result) {
  if (!projection.Artifacts.Description) return {"eligible", ""};
  if (result == nullptr) return {"skipped", "description_failed"};
  if (result->Status == api::StageStatusSkipped) return {"skipped", "description_skipped"};
  if (result->Status == api::StageStatusCompleted) return {"eligible", ""};
  return {"skipped", "description_failed"};
}

LaneEligibility TrackerDryRunEligibility(const api::TrackerDryRunReport* report) {
  if (report == nullptr) return {"unknown", ""};
  const auto& status = report->Status.str();
  if (status == "skipped") return {"skipped", "upload_preparation_skipped"};
  if (status == "blocked") return {"skipped", "not_ready"};
  if (status == "ready" || status == "executed" || status == "completed") return {"eligible", ""};
  return {"skipped", "upload_preparation_failed"};
}

}  // namespace strev::releaseworkflow
