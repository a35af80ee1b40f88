// What a composite run decides before it plans: whether a pending action needs the user, and
// what the one-shot request settled in advance (trackers to drop, per-tracker defaults, the
// screenshot count, the duplicate disposition), applied one change per pass.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/continuation.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/planner_support.h"
#include "releaseworkflow/projection_actions.h"

namespace strev::releaseworkflow {

namespace {

bool inClientDuplicate(const api::TrackerDupeAssessment& result) {
  return result.Decision == api::DupeDecisionAccepted && strictDupeResult(result);
}

const api::TrackerDupeAssessment* dupeResult(const api::ReleaseWorkflowCurrent& view, const api::TrackerID& tracker) {
  if (!view.Dupes) return nullptr;
  for (const auto& r : view.Dupes->Results) {
    if (r.TrackerID == tracker) return &r;
  }
  return nullptr;
}

bool unattendedLaneKind(const api::RequiredActionKind& kind) {
  for (const auto* k : {&api::RequiredActionAuthorizeRules, &api::RequiredActionProvideTwoFactor,
                        &api::RequiredActionAnswerQuestionnaire, &api::RequiredActionAuthenticateTracker,
                        &api::RequiredActionProvideTrackerInput, &api::RequiredActionResolveTrackerPreparation}) {
    if (kind == *k) return true;
  }
  return false;
}

// The change of updateCompositeIntent: load under the command lock, check the binding and
// the revision, change the intent, save.
Result<void> updateCompositeIntent(Module& module, Context& ctx, std::string_view owner,
                                   const api::WorkflowID& workflow_id, api::WorkflowRevision expected,
                                   const std::function<void(api::WorkflowIntent&)>& change,
                                   const api::WorkflowOperationID& operation_id) {
  const std::string trimmed(TrimSpace(owner));
  std::lock_guard lock(module.coordinator().CommandLock(internal::WorkflowLockKey(trimmed, workflow_id)));
  auto state = module.repository().Load(ctx, trimmed, workflow_id);
  if (!state) return Wrap(state.error(), "release workflow load composite intent");
  if (state->Workflow.Revision != expected || !state->Composite ||
      state->Composite->ActiveOperationID != operation_id) {
    return ErrRevisionConflict;
  }
  change(state->Composite->Intent);
  if (auto saved = saveCompositeMetadata(module, ctx, trimmed, *state); !saved) {
    return Wrap(saved.error(), "release workflow save composite intent");
  }
  return Ok();
}

Result<bool> ensureCompositeDuplicateReviewActions(Module& module, Context& ctx, std::string_view owner,
                                                   const CompositeUploadSession& session,
                                                   const api::WorkflowOperationID& operation_id,
                                                   const api::ReleaseWorkflowCurrent& view) {
  if (!view.Dupes) return false;
  std::vector<std::pair<api::TrackerID, Time>> noted;
  for (const auto& r : view.Dupes->Results) {
    if (r.Decision.str() != "accepted" || inClientDuplicate(r) || session.Intent.DuplicateDecisions.contains(r.TrackerID)) {
      continue;
    }
    bool raised = false;
    for (const auto& a : view.Workflow.RequiredActions) {
      raised = raised || (a.Kind == api::RequiredActionReviewDuplicates && a.Status.str() == "pending" &&
                          a.TrackerID == r.TrackerID);
    }
    if (!raised) noted.emplace_back(r.TrackerID, r.FreshUntil);
  }
  if (noted.empty()) return false;
  const std::string trimmed(TrimSpace(owner));
  const api::WorkflowID& workflow_id = view.Workflow.ID;
  std::lock_guard lock(module.coordinator().CommandLock(internal::WorkflowLockKey(trimmed, workflow_id)));
  auto state = module.repository().Load(ctx, trimmed, workflow_id);
  if (!state) return Wrap(state.error(), "release workflow load duplicate review actions");
  if (state->Workflow.Revision != view.Workflow.Revision || !state->Composite ||
      state->Composite->ActiveOperationID != operation_id) {
    return ErrRevisionConflict;
  }
  const Time now = module.Now();
  for (const auto& [tracker, fresh_until] : noted) {
    api::RequiredAction action;
    action.ID = api::RequiredActionID(TRY(module.NewID("action")));
    action.Kind = api::RequiredActionReviewDuplicates;
    action.Status = api::RequiredActionStatus("pending");
    action.TrackerID = tracker;
    action.Prompt = "Review duplicate evidence before continuing this tracker.";
    action.CreatedAt = now;
    if (!fresh_until.IsZero()) action.ExpiresAt = fresh_until;
    state->Workflow.RequiredActions.push_back(std::move(action));
  }
  state->Workflow.Status = api::WorkflowStatusBlocked;
  if (auto saved = saveCompositeMetadata(module, ctx, trimmed, *state); !saved) {
    return Wrap(saved.error(), "release workflow save duplicate review actions");
  }
  return true;
}

}  // namespace

bool continuationActionBlocksAllLanes(const api::ReleaseWorkflowCurrent& view, const api::RequiredAction& action) {
  if (action.TrackerID.empty()) return true;
  for (const auto& lane : projectTrackerLaneOutcomes(view)) {
    if (lane.TrackerID == action.TrackerID) continue;
    const std::string& d = lane.Disposition.str();
    if (d != "failed" && d != "canceled" && d != "needs_action") return false;
  }
  return true;
}

bool continuationActionBlocksAllLanesForMode(const TrackerDecisionMode& mode, const api::ReleaseWorkflowCurrent& view,
                                             const api::RequiredAction& action) {
  const bool post_dupe_gate = NormalizeTrackerDecisionMode(mode) == TrackerDecisionPostDupeGate;
  if (projectionRuleAuthorizationAction(view.Projections, action.ID)) return post_dupe_gate;
  if (post_dupe_gate && action.Kind == api::RequiredActionReviewDuplicates) return true;
  return continuationActionBlocksAllLanes(view, action);
}

std::optional<api::RequiredAction> compositeUploadPendingAction(const CompositeUploadSession& session,
                                                               const api::ReleaseWorkflowCurrent& view) {
  const api::WorkflowIntent& intent = session.Intent;
  const bool debug = intent.ExecutionMode == api::WorkflowExecutionDebug;
  const bool stale_gate = view.Dupes && view.Dupes->SkipRemote != intent.SkipRemoteDuplicates;
  for (const auto& action : view.Continuation.RequiredActions) {
    if (action.Status.str() != "pending") continue;
    const bool gate_kind =
        action.Kind == api::RequiredActionReviewDuplicates || action.Kind == api::RequiredActionApproveTrackers;
    if (gate_kind && stale_gate) continue;
    if (debug && action.Kind == api::RequiredActionApproveTrackers && view.Dupes) {
      bool unreflected = false;
      for (const auto& r : view.Dupes->Results) {
        if (inClientDuplicate(r)) continue;
        auto it = intent.DuplicateDecisions.find(r.TrackerID);
        if (it != intent.DuplicateDecisions.end() ? it->second != r.Decision
                                                  : (r.Decision.str() == "accepted" &&
                                                     session.DuplicateDisposition.str() != "block")) {
          unreflected = true;
        }
      }
      if (unreflected) continue;
    }
    if (!action.TrackerID.empty()) {
      const auto* r = dupeResult(view, action.TrackerID);
      if (r && inClientDuplicate(*r)) continue;
    }
    if (!session.Confirm && continuationInteractionMode(intent) == api::InteractionUnattended &&
        !action.TrackerID.empty() && unattendedLaneKind(action.Kind)) {
      continue;
    }
    // A tracker's release name is confirmed once its duplicates are known, not before.
    if (!view.Dupes && releaseNameConfirmationAction(view.Projections, action.ID)) continue;
    if (action.Kind == api::RequiredActionReviewDuplicates) {
      auto it = intent.DuplicateDecisions.find(action.TrackerID);
      if (it == intent.DuplicateDecisions.end()) {
        if (session.DuplicateDisposition.str() == "block") continue;
      } else if (debug) {
        continue;
      } else if (it->second.str() == "ignored" && view.Dupes) {
        auto confirmed = intent.StaffTokenConfirmations.find(action.TrackerID);
        const bool bound = confirmed != intent.StaffTokenConfirmations.end() && confirmed->second == view.Dupes->ID;
        const auto* r = dupeResult(view, action.TrackerID);
        if (bound || !(r && r->RequiresStaffToken && !r->StaffTokenConfirmed)) continue;
      } else {
        continue;
      }
    }
    if (action.TrackerID.empty()) return action;
    if (continuationActionBlocksAllLanesForMode(TrackerDecisionPostDupeGate, view, action)) return action;
  }
  return std::nullopt;
}

std::pair<std::vector<api::TrackerID>, bool> compositeUploadTrackerRemovalUpdate(const CompositeUploadSession& session,
                                                                                 const api::ReleaseWorkflowCurrent& view) {
  if (!view.Selection || session.RemoveTrackers.empty()) return {{}, false};
  std::vector<api::TrackerID> kept;
  bool dropped = false;
  for (const auto& id : view.Selection->TrackerIDs) {
    if (std::find(session.RemoveTrackers.begin(), session.RemoveTrackers.end(), id) != session.RemoveTrackers.end()) {
      dropped = true;
    } else {
      kept.push_back(id);
    }
  }
  if (!dropped || trackerListsEqual(kept, session.Intent.TrackerIDs)) return {{}, false};
  return {std::move(kept), true};
}

api::TrackerProjectionInstructions mergeCompositeProjectionDefaults(
    api::TrackerProjectionInstructions out, const api::ReleaseWorkflowUploadTrackerProjection& defaults) {
  if (defaults.UploadReleaseName.Present && !out.UploadReleaseName.Present) out.UploadReleaseName = defaults.UploadReleaseName;
  auto fill = [](std::optional<std::map<std::string, std::optional<std::string>>>& mine,
                 const std::map<std::string, std::optional<std::string>>& theirs) {
    if (theirs.empty()) return;
    if (!mine) mine.emplace();
    for (const auto& [k, v] : theirs) mine->try_emplace(k, v);
  };
  fill(out.AdditionalNames, defaults.AdditionalNames);
  fill(out.Questionnaire, defaults.Questionnaire);
  auto take = [](auto& mine, const auto& theirs) {
    if (!mine && theirs) mine = theirs;
  };
  take(out.TrackerConfig.Anon, defaults.Config.Anon);
  take(out.TrackerConfig.Draft, defaults.Config.Draft);
  take(out.TrackerConfig.ModQ, defaults.Config.ModQ);
  take(out.TrackerConfig.Channel, defaults.Config.Channel);
  take(out.TrackerSite.TIK.Foreign, defaults.Site.TIK.Foreign);
  take(out.TrackerSite.TIK.Opera, defaults.Site.TIK.Opera);
  take(out.TrackerSite.TIK.Asian, defaults.Site.TIK.Asian);
  take(out.TrackerSite.TIK.DiscType, defaults.Site.TIK.DiscType);
  return out;
}

std::vector<api::PublicResourceID> compositeUploadSelectedScreenshotExcess(const std::vector<api::MediaArtifact>& artifacts,
                                                                          int64_t limit) {
  std::vector<api::MediaArtifact> ordered = artifacts;
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.Order < b.Order; });
  std::vector<api::PublicResourceID> out;
  int64_t counted = 0;
  for (const auto& a : ordered) {
    if (!a.Selected || a.Kind.str() != "screenshot" || a.Purpose.str() != "final" || a.Source == "comparison") continue;
    if (++counted > limit) out.push_back(a.ID);
  }
  return out;
}

Result<bool> applyCompositeAutomaticPolicy(Module& module, Context& ctx, std::string_view owner,
                                           const CompositeUploadSession& session,
                                           const api::WorkflowOperationID& operation_id,
                                           const api::ReleaseWorkflowCurrent& view) {
  const api::WorkflowID& workflow_id = view.Workflow.ID;
  const api::WorkflowRevision revision = view.Workflow.Revision;
  const api::WorkflowIntent& intent = session.Intent;

  if (auto [kept, changed] = compositeUploadTrackerRemovalUpdate(session, view); changed) {
    TRY(updateCompositeIntent(module, ctx, owner, workflow_id, revision,
                              [&](api::WorkflowIntent& i) { i.TrackerIDs = kept; }, operation_id));
    return true;
  }

  if (view.Selection && (session.DefaultProjection || session.RequestedScreenshotCount)) {
    auto merged = intent.ProjectionInstructions;
    bool changed = false;
    for (const auto& tracker : view.Selection->TrackerIDs) {
      api::TrackerProjectionInstructions current;
      if (auto it = merged.find(tracker); it != merged.end()) current = it->second;
      auto before = api::CanonicalWorkflowFingerprint(current);
      if (!before) return Wrap(before.error(), "release workflow fingerprint current tracker defaults");
      api::TrackerProjectionInstructions next = current;
      if (session.DefaultProjection) next = mergeCompositeProjectionDefaults(std::move(next), *session.DefaultProjection);
      if (session.RequestedScreenshotCount) {
        next.ScreenshotCount = session.RequestedScreenshotCount;
        next.ScreenshotCountIsDefault = session.RequestedScreenshotCountIsDefault;
      }
      auto after = api::CanonicalWorkflowFingerprint(next);
      if (!after) return Wrap(after.error(), "release workflow fingerprint merged tracker defaults");
      if (*before != *after) {
        merged[tracker] = std::move(next);
        changed = true;
      }
    }
    if (changed) {
      TRY(updateCompositeIntent(module, ctx, owner, workflow_id, revision,
                                [&](api::WorkflowIntent& i) { i.ProjectionInstructions = merged; }, operation_id));
      return true;
    }
  }

  // Trim the screenshots beyond the largest count the trackers going on to media ask for.
  if (session.RequestedScreenshotCount && view.Media && view.Workflow.Media && intent.Media &&
      intent.Media->Selections.empty() && intent.Media->ManualFrames.empty() && !intent.MediaSelection &&
      view.Projections && view.Dupes) {
    int64_t limit = 0;
    for (const auto& p : DownstreamEligibleProjections(*view.Projections, *view.Dupes).Projections) {
      limit = std::max(limit, p.Artifacts.ScreenshotCount);
    }
    auto excess = compositeUploadSelectedScreenshotExcess(view.Media->Artifacts, limit);
    if (!excess.empty()) {
      SetMediaSelectionCommand command;
      command.PreserveAutomaticScreenshotSelection = session.RequestedScreenshotCountIsDefault;
      command.WorkflowID = workflow_id;
      command.ExpectedRevision = revision;
      command.Media = *view.Workflow.Media;
      command.ArtifactIDs = std::move(excess);
      command.Selected = false;
      command.IdempotencyKey =
          compositeUploadOperationKey(session.RequestFingerprint.str() + ":trim-screenshots", revision);
      if (auto done = module.execute(ctx, owner, command); !done) {
        return Wrap(done.error(), "release workflow trim composite screenshots");
      }
      return true;
    }
  }

  if (view.Dupes && view.Dupes->SkipRemote == intent.SkipRemoteDuplicates) {
    const std::string& disposition = session.DuplicateDisposition.str();
    if (disposition == "ask") {
      if (TRY(ensureCompositeDuplicateReviewActions(module, ctx, owner, session, operation_id, view))) return true;
    }
    std::map<api::TrackerID, api::DupeDecision> decided;
    for (const auto& r : view.Dupes->Results) {
      const std::string& d = r.Decision.str();
      if ((d != "pending" && d != "accepted") || inClientDuplicate(r) || intent.DuplicateDecisions.contains(r.TrackerID)) {
        continue;
      }
      if (disposition == "block") decided[r.TrackerID] = api::DupeDecision("accepted");
      if (disposition == "upload" && !(r.RequiresStaffToken && intent.ExecutionMode != api::WorkflowExecutionDebug)) {
        decided[r.TrackerID] = api::DupeDecision("ignored");
      }
    }
    if (!decided.empty()) {
      TRY(updateCompositeIntent(module, ctx, owner, workflow_id, revision,
                                [&](api::WorkflowIntent& i) {
                                  for (const auto& [t, d] : decided) i.DuplicateDecisions[t] = d;
                                },
                                operation_id));
      return true;
    }
  }
  return false;
}

}  // namespace strev::releaseworkflow
