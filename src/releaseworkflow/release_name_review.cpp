#include "releaseworkflow/release_name_review.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/failure.h"
#include "api/fingerprint.h"
#include "api/readiness.h"
#include "base/strings.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {

namespace {

// U+0000..U+001F, U+007F and U+0080..U+009F (UTF-8 C2 80..C2 9F) anywhere in the text.
bool reviewedNameHasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Error nameReviewRefusal(std::string message) {
  return api::NewOperationError(
      api::OperationFailure{api::FailureInvalidInput, api::OperationKindPreparation, {}, {}, std::move(message),
                            api::RecoveryEditInput},
      ErrInvalidTransition);
}

const api::TrackerReleaseProjection* reviewedSetProjection(const api::TrackerReleaseProjectionSet& set,
                                                    const api::TrackerID& tracker) {
  for (const auto& projection : set.Projections) {
    if (projection.TrackerID == tracker) return &projection;
  }
  return nullptr;
}

bool sameReviewedDuplicateSemantics(const api::TrackerReleaseProjection& a, const api::TrackerReleaseProjection& b) {
  return a.CriteriaFingerprint == b.CriteriaFingerprint &&
         a.DuplicateTargetFingerprint == b.DuplicateTargetFingerprint &&
         a.DuplicateSearchFingerprint == b.DuplicateSearchFingerprint && a.DuplicatePolicyID == b.DuplicatePolicyID &&
         a.DuplicatePolicyFingerprint == b.DuplicatePolicyFingerprint && a.CatalogFingerprint == b.CatalogFingerprint &&
         a.ConfigFingerprint == b.ConfigFingerprint;
}

bool eligibleForNameReview(const api::TrackerReleaseProjection& p) {
  return p.Readiness == api::ReadinessReady && p.DupeReady && p.Failures.empty();
}

// Decisions the rebuild computes afresh for the reviewed tracker; every other decision of the
// current projection is carried over.
bool nameReviewRebuildsDecision(const api::TrackerPolicyDecision& decision) {
  return decision.Code == "release_name_confirmation" || decision.Code == "release_name_structure" ||
         HasPrefix(TrimSpace(decision.Code), "release_name_override");
}

api::RequiredAction nameReviewStaffTokenAction(const api::TrackerID& tracker) {
  api::RequiredAction action;
  action.Kind = api::RequiredActionReviewDuplicates;
  action.Status = api::RequiredActionStatusPending;
  action.TrackerID = tracker;
  action.Prompt =
      "Confirm you have the appropriate staff-issued token for this upload. Without confirmation, the upload is "
      "blocked.";
  action.Options = {api::RequiredActionOption{"accepted", "No staff token; block upload", std::nullopt},
                    api::RequiredActionOption{"ignored", "I have the appropriate staff-issued token", std::nullopt}};
  return action;
}

}  // namespace

std::optional<api::RequiredAction> releaseNameConfirmationActionForProjection(
    const api::TrackerReleaseProjection& projection) {
  const bool marked = std::any_of(projection.PolicyDecisions.begin(), projection.PolicyDecisions.end(),
                                  [](const api::TrackerPolicyDecision& d) {
                                    return d.Code == "release_name_confirmation" &&
                                           (d.Decision == "confirmation_required" || d.Decision == "confirmed");
                                  });
  if (!marked) return std::nullopt;
  for (const auto& action : projection.RequiredActions) {
    if (action.Kind == api::RequiredActionProvideTrackerInput && action.TrackerID == projection.TrackerID) {
      return action;
    }
  }
  return std::nullopt;
}

Result<ReviewedReleaseName> validatedReleaseNameConfirmation(const api::RequiredActionAnswer& answer,
                                                             const api::RequiredAction& action) {
  if (!answer.Confirmed || !answer.SelectedValues.empty()) {
    return InvalidTransition("tracker name review requires an exact confirmation state");
  }
  if (*answer.Confirmed) {
    if (action.Status != api::RequiredActionStatusPending) {
      return InvalidTransition("tracker name review requires pending confirmation");
    }
    if (!answer.TextValue) return ReviewedReleaseName{"", true, false};
    const std::string_view name = TrimSpace(*answer.TextValue);
    if (name.empty() || reviewedNameHasControlCharacter(name)) {
      return InvalidTransition("reviewed tracker name is empty or contains control characters");
    }
    return ReviewedReleaseName{std::string(name), true, true};
  }
  if (action.Status != api::RequiredActionStatusResolved || answer.TextValue) {
    return InvalidTransition("only a resolved tracker name can be unconfirmed");
  }
  return ReviewedReleaseName{"", false, false};
}

Result<void> validateEditedReleaseName(const api::TrackerID& tracker, const std::string& name,
                                       const api::TrackerReleaseProjection& rebuilt) {
  if (rebuilt.UploadReleaseName == name && rebuilt.Readiness == api::ReadinessReady && rebuilt.DupeReady &&
      rebuilt.UploadReady && rebuilt.Failures.empty()) {
    return {};
  }
  return nameReviewRefusal(fmt::format(
      "Tracker {} cannot use the requested release name {}; the enforced name is {}. Edit the name or clear the "
      "override and confirm the generated name.",
      tracker.str(), Quote(name), Quote(rebuilt.UploadReleaseName)));
}

Result<void> validateGeneratedReleaseNameConfirmation(const api::TrackerID& tracker, const std::string& displayed,
                                                      const api::TrackerReleaseProjection& rebuilt) {
  if (TrimSpace(rebuilt.UploadReleaseName) == TrimSpace(displayed) && rebuilt.Readiness == api::ReadinessReady &&
      rebuilt.DupeReady && rebuilt.Failures.empty() && !rebuilt.NamingFingerprint.empty()) {
    return {};
  }
  return nameReviewRefusal(fmt::format(
      "Tracker {} cannot confirm the displayed release name {}; the generated name is {}. Clear the override and "
      "review the generated name again.",
      tracker.str(), Quote(displayed), Quote(rebuilt.UploadReleaseName)));
}

Result<api::TrackerReleaseProjectionSet> mergeReviewedReleaseNameProjections(
    const api::TrackerID& tracker, bool confirm, const api::TrackerReleaseProjectionSet& current,
    const api::TrackerReleaseProjectionSet& rebuilt) {
  if (current.Projections.size() != rebuilt.Projections.size()) {
    return InvalidTransition("tracker projections changed during name review");
  }
  api::TrackerReleaseProjectionSet merged = current;
  merged.InputFingerprint = rebuilt.InputFingerprint;
  merged.PolicyFingerprint = rebuilt.PolicyFingerprint;
  merged.Projections.clear();
  bool seen = false;
  for (const auto& was : current.Projections) {
    const std::string id = was.TrackerID.str();
    const api::TrackerReleaseProjection* found = reviewedSetProjection(rebuilt, was.TrackerID);
    if (!found) return InvalidTransition(fmt::format("tracker {} disappeared during name review", id));
    if (!sameReviewedDuplicateSemantics(was, *found)) {
      return InvalidTransition(fmt::format("duplicate semantics changed for tracker {} during name review", id));
    }
    if (was.TrackerID != tracker) {
      if (was.ProjectorFingerprint != found->ProjectorFingerprint) {
        return InvalidTransition(fmt::format("unrelated tracker {} changed during name review", id));
      }
      api::TrackerReleaseProjection kept = was;
      kept.InputFingerprint = found->InputFingerprint;
      merged.Projections.push_back(std::move(kept));
      continue;
    }

    if (!eligibleForNameReview(was) || !eligibleForNameReview(*found)) {
      return InvalidTransition(fmt::format("tracker {} is not eligible for release-name review", id));
    }
    const auto action = releaseNameConfirmationActionForProjection(was);
    const bool fits = action && (confirm ? (!was.UploadReady && found->UploadReady &&
                                            action->Status == api::RequiredActionStatusPending)
                                         : (was.UploadReady && !found->UploadReady &&
                                            action->Status == api::RequiredActionStatusResolved));
    if (!fits) return InvalidTransition(fmt::format("tracker {} release-name confirmation state is stale", id));

    api::TrackerReleaseProjection reviewed = *found;
    if (confirm) {
      api::RequiredAction resolved = *action;
      resolved.Status = api::RequiredActionStatusResolved;
      resolved.Options = {api::RequiredActionOption{reviewed.UploadReleaseName, reviewed.UploadReleaseName, std::nullopt}};
      reviewed.RequiredActions.push_back(std::move(resolved));
    } else {
      // The restored question keeps the answered action's id, so a front end answers the same
      // action again.
      auto restored = std::find_if(reviewed.RequiredActions.begin(), reviewed.RequiredActions.end(),
                                   [&](const api::RequiredAction& a) {
                                     return a.Kind == api::RequiredActionProvideTrackerInput && a.TrackerID == tracker;
                                   });
      if (restored == reviewed.RequiredActions.end()) {
        return InvalidTransition(fmt::format("tracker {} did not restore release-name confirmation", id));
      }
      restored->ID = action->ID;
    }
    for (const auto& decision : was.PolicyDecisions) {
      if (nameReviewRebuildsDecision(decision)) continue;
      if (std::find(reviewed.PolicyDecisions.begin(), reviewed.PolicyDecisions.end(), decision) !=
          reviewed.PolicyDecisions.end()) {
        continue;
      }
      reviewed.PolicyDecisions.push_back(decision);
    }
    merged.Projections.push_back(std::move(reviewed));
    seen = true;
  }
  if (!seen) return InvalidTransition("tracker name review target is absent");
  merged.RequiredActions.clear();
  for (const auto& projection : merged.Projections) {
    merged.RequiredActions.insert(merged.RequiredActions.end(), projection.RequiredActions.begin(),
                                  projection.RequiredActions.end());
  }
  return merged;
}

Result<api::DupeAssessment> rebaseDupesForReviewedNames(const api::DupeAssessment& assessment,
                                                        const api::TrackerReleaseProjectionSet& projections) {
  auto copy = api::cloneWorkflowValue(assessment);
  if (!copy) return Wrap(copy.error(), "release workflow clone duplicate assessment for name review");
  api::DupeAssessment rebased = std::move(*copy);
  for (auto& result : rebased.Results) {
    const api::TrackerReleaseProjection* projection = reviewedSetProjection(projections, result.TrackerID);
    if (!projection) {
      return InvalidTransition(
          fmt::format("duplicate result tracker {} is absent after name review", result.TrackerID.str()));
    }
    auto fingerprint = api::CanonicalWorkflowFingerprint(*projection);
    if (!fingerprint) {
      return Wrapf(fingerprint.error(), "fingerprint reviewed tracker projection {}", result.TrackerID.str());
    }
    result.ProjectionFingerprint = *fingerprint;
    result.UploadReleaseName = projection->UploadReleaseName;
    if (result.RequiresStaffToken) {
      result.StaffTokenConfirmed = false;
      result.Decision = api::DupeDecisionPending;
      result.Status = api::StageStatusBlocked;
      result.RequiredActions = {nameReviewStaffTokenAction(result.TrackerID)};
    }
  }
  rebased.ProjectionSet = api::TrackerReleaseProjectionSetRef{projections.ID, projections.Revision};
  return rebased;
}

}  // namespace strev::releaseworkflow
