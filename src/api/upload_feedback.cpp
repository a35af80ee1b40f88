#include "api/upload_feedback.h"

#include <set>

#include "api/dupes.h"
#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ReleaseWorkflowUploadActionIdentity,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowRevision, "workflowRevision"))

STREV_JSON_RECORD(ReleaseWorkflowUploadPlaylistSelection,
                  STREV_JSON_FIELD(Selected, "selected"),
                  STREV_JSON_FIELD(UseAll, "useAll", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadMetadataSelection,
                  STREV_JSON_FIELD(SelectedValues, "selectedValues", json::kOmitEmpty),
                  STREV_JSON_FIELD(Facts, "facts", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadTrackerAuthentication, STREV_JSON_FIELD(TrackerID, "trackerId"))

STREV_JSON_RECORD(ReleaseWorkflowUploadTwoFactor,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(ChallengeID, "challengeId"),
                  STREV_JSON_FIELD(Code, "code"))

STREV_JSON_RECORD(ReleaseWorkflowUploadTrackerInput,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(Projection, "projection"))

STREV_JSON_RECORD(ReleaseWorkflowUploadQuestionnaire,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(Answers, "answers"))

STREV_JSON_RECORD(ReleaseWorkflowUploadDuplicateReview,
                  STREV_JSON_FIELD(StaffTokenConfirmed, "staffTokenConfirmed", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerID, "trackerId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Decision, "decision"))

STREV_JSON_RECORD(ReleaseWorkflowUploadTrackerApproval,
                  STREV_JSON_FIELD(Confirmed, "confirmed"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"))

STREV_JSON_RECORD(ReleaseWorkflowUploadApproval,
                  STREV_JSON_FIELD(Confirmed, "confirmed"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadReprepare,
                  STREV_JSON_FIELD(Confirmed, "confirmed"),
                  STREV_JSON_FIELD(Preparation, "preparation", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadReconciliation, STREV_JSON_FIELD(Selection, "selection"))

STREV_JSON_RECORD(ReleaseWorkflowUploadFeedbackResponse,
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(PlaylistSelection, "playlistSelection", json::kOmitEmpty),
                  STREV_JSON_FIELD(MetadataSelection, "metadataSelection", json::kOmitEmpty),
                  STREV_JSON_FIELD(RescanConfirmation, "rescanConfirmation", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerAuthentication, "trackerAuthentication", json::kOmitEmpty),
                  STREV_JSON_FIELD(TwoFactor, "twoFactor", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerInput, "trackerInput", json::kOmitEmpty),
                  STREV_JSON_FIELD(Questionnaire, "questionnaire", json::kOmitEmpty),
                  STREV_JSON_FIELD(RuleAuthorization, "ruleAuthorization", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerPreparation, "trackerPreparation", json::kOmitEmpty),
                  STREV_JSON_FIELD(DuplicateReview, "duplicateReview", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadApproval, "uploadApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Reprepare, "reprepare", json::kOmitEmpty),
                  STREV_JSON_FIELD(Reconciliation, "reconciliation", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadFeedback,
                  STREV_JSON_FIELD(Action, "action"),
                  STREV_JSON_FIELD(Response, "response"))

namespace {

// The key of the one member present, or empty when none or several are.
std::string presentMember(const ReleaseWorkflowUploadFeedbackResponse& r) {
  const std::pair<const char*, bool> members[] = {
      {"playlistSelection", r.PlaylistSelection.has_value()},
      {"metadataSelection", r.MetadataSelection.has_value()},
      {"rescanConfirmation", r.RescanConfirmation.has_value()},
      {"trackerAuthentication", r.TrackerAuthentication.has_value()},
      {"twoFactor", r.TwoFactor.has_value()},
      {"trackerInput", r.TrackerInput.has_value()},
      {"questionnaire", r.Questionnaire.has_value()},
      {"ruleAuthorization", r.RuleAuthorization.has_value()},
      {"trackerPreparation", r.TrackerPreparation.has_value()},
      {"duplicateReview", r.DuplicateReview.has_value()},
      {"trackerApproval", r.TrackerApproval.has_value()},
      {"uploadApproval", r.UploadApproval.has_value()},
      {"reprepare", r.Reprepare.has_value()},
      {"reconciliation", r.Reconciliation.has_value()},
  };
  std::string found;
  for (const auto& [key, present] : members) {
    if (!present) continue;
    if (!found.empty()) return "";
    found = key;
  }
  return found;
}

// No blank id, then no id twice (trimmed and upper-cased); `label` opens the messages.
Result<void> validateApprovalTrackerIDs(const std::vector<TrackerID>& ids, std::string_view label) {
  for (const TrackerID& id : ids) {
    if (normalizeTrackerID(id.str()).empty()) return Errorf("{} tracker IDs must not be empty", label);
  }
  std::set<TrackerID> seen;
  for (const TrackerID& raw : ids) {
    const TrackerID id = normalizeTrackerID(raw.str());
    if (!seen.insert(id).second) return Errorf("{} contains duplicate tracker {}", label, id);
  }
  return Ok();
}

bool blankTracker(const TrackerID& id) { return IsBlank(id.str()); }

}  // namespace

Result<void> ReleaseWorkflowUploadFeedback::Validate() const {
  if (IsBlank(Action.ID.str()) || Action.WorkflowRevision == 0) {
    return Error::New("exact required action identity is required");
  }
  if (IsBlank(IdempotencyKey)) return Error::New("idempotency key is required");
  const ReleaseWorkflowUploadFeedbackResponse& r = Response;
  const std::string member = presentMember(r);
  if (member.empty() || member != r.Kind.str()) {
    return Error::New("feedback response requires exactly one member matching kind");
  }

  const ReleaseWorkflowUploadFeedbackKind& kind = r.Kind;
  if (kind == FeedbackKindMetadataSelection) {
    // Provider ids given here replace those of the request, so they obey the same rules.
    if (r.MetadataSelection->Facts) {
      TRY(validateReleaseWorkflowUploadExternalIDs(r.MetadataSelection->Facts->ExternalIDs));
    }
  } else if (kind == FeedbackKindRescanConfirmation) {
    if (!r.RescanConfirmation->Confirmed) return Error::New("rescan feedback requires confirmation");
  } else if (kind == FeedbackKindTrackerAuthentication) {
    if (blankTracker(r.TrackerAuthentication->TrackerID)) {
      return Error::New("tracker authentication feedback requires tracker ID");
    }
  } else if (kind == FeedbackKindTwoFactor) {
    const auto& two_factor = *r.TwoFactor;
    if (blankTracker(two_factor.TrackerID) || IsBlank(two_factor.ChallengeID) || IsBlank(two_factor.Code)) {
      return Error::New("two-factor feedback requires tracker ID, challenge ID, and code");
    }
  } else if (kind == FeedbackKindTrackerInput) {
    if (blankTracker(r.TrackerInput->TrackerID)) return Error::New("tracker input feedback requires tracker ID");
  } else if (kind == FeedbackKindQuestionnaire) {
    if (blankTracker(r.Questionnaire->TrackerID) || r.Questionnaire->Answers.empty()) {
      return Error::New("questionnaire feedback requires tracker ID and answers");
    }
  } else if (kind == FeedbackKindRuleAuthorization) {
    if (r.RuleAuthorization->confirmedOmitted()) {
      return Error::New("tracker rule feedback requires an explicit confirmed member");
    }
  } else if (kind == FeedbackKindTrackerPreparation) {
    if (r.TrackerPreparation->confirmedOmitted()) {
      return Error::New("tracker preparation feedback requires an explicit confirmed member");
    }
  } else if (kind == FeedbackKindDuplicateReview) {
    const DupeDecision& decision = r.DuplicateReview->Decision;
    if (decision != DupeDecisionAccepted && decision != DupeDecisionIgnored) {
      return Error::New("duplicate feedback decision must be accepted or ignored");
    }
  } else if (kind == FeedbackKindTrackerApproval) {
    const auto& approval = *r.TrackerApproval;
    if (!approval.Confirmed) return Error::New("tracker approval feedback requires confirmation");
    if (approval.TrackerIDs.empty()) return Error::New("tracker approval feedback requires at least one tracker ID");
    TRY(validateApprovalTrackerIDs(approval.TrackerIDs, "tracker approval"));
  } else if (kind == FeedbackKindUploadApproval) {
    const auto& approval = *r.UploadApproval;
    if (!approval.Confirmed) return Error::New("upload approval feedback requires confirmation");
    TRY(validateApprovalTrackerIDs(approval.TrackerIDs, "upload approval"));
  } else if (kind == FeedbackKindReprepare) {
    if (!r.Reprepare->Confirmed) return Error::New("reprepare feedback requires confirmation");
    if (r.Reprepare->Preparation) {
      TRY(validateReleaseWorkflowUploadExternalIDs(r.Reprepare->Preparation->Facts.ExternalIDs));
    }
  } else if (kind == FeedbackKindReconciliation) {
    if (r.Reconciliation->Selection != kReconciliationNotCompleted) {
      return Error::New("reconciliation feedback must select not_completed");
    }
  }
  return Ok();
}

}  // namespace strev::api
