// The answer to a paused one-shot upload. A composite upload pauses with "feedback_required"
// whenever it needs the user to decide; each pause is a required action bound to one
// workflow revision, and `ReleaseWorkflowUploadFeedback` answers exactly one of them. The
// command line builds it from the user's answer or its unattended policy; the public REST API
// accepts it as a JSON body.
//
// JSON keys are camelCase; optional members are absent or null when unset.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "api/patch.h"
#include "api/upload_request.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// The kinds of answer, each the key of the response member that carries it.
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindPlaylistSelection, "playlistSelection");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindMetadataSelection, "metadataSelection");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindRescanConfirmation, "rescanConfirmation");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindTrackerAuthentication, "trackerAuthentication");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindTwoFactor, "twoFactor");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindTrackerInput, "trackerInput");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindQuestionnaire, "questionnaire");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindRuleAuthorization, "ruleAuthorization");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindTrackerPreparation, "trackerPreparation");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindDuplicateReview, "duplicateReview");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindTrackerApproval, "trackerApproval");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindUploadApproval, "uploadApproval");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindReprepare, "reprepare");
STREV_API_CONSTANT(ReleaseWorkflowUploadFeedbackKind, FeedbackKindReconciliation, "reconciliation");

// The one statement a reconciliation may make: the submission did not reach the tracker.
inline constexpr std::string_view kReconciliationNotCompleted = "not_completed";

// The exact required action answered.
struct ReleaseWorkflowUploadActionIdentity {
  RequiredActionID ID;
  // The revision at which the action was raised; not zero.
  api::WorkflowRevision WorkflowRevision = 0;
  friend bool operator==(const ReleaseWorkflowUploadActionIdentity&,
                         const ReleaseWorkflowUploadActionIdentity&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadActionIdentity);

struct ReleaseWorkflowUploadPlaylistSelection {
  // Playlist names.
  std::vector<std::string> Selected;
  bool UseAll = false;
  friend bool operator==(const ReleaseWorkflowUploadPlaylistSelection&,
                         const ReleaseWorkflowUploadPlaylistSelection&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadPlaylistSelection);

struct ReleaseWorkflowUploadMetadataSelection {
  // Chosen candidate values.
  std::vector<std::string> SelectedValues;
  // Facts given by hand.
  std::optional<ReleaseWorkflowUploadFacts> Facts;
  friend bool operator==(const ReleaseWorkflowUploadMetadataSelection&,
                         const ReleaseWorkflowUploadMetadataSelection&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadMetadataSelection);

// A tracker whose authentication the user has taken care of.
struct ReleaseWorkflowUploadTrackerAuthentication {
  api::TrackerID TrackerID;
  friend bool operator==(const ReleaseWorkflowUploadTrackerAuthentication&,
                         const ReleaseWorkflowUploadTrackerAuthentication&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTrackerAuthentication);

// A two-factor code for a tracker login challenge.
struct ReleaseWorkflowUploadTwoFactor {
  api::TrackerID TrackerID;
  std::string ChallengeID;
  std::string Code;
  friend bool operator==(const ReleaseWorkflowUploadTwoFactor&, const ReleaseWorkflowUploadTwoFactor&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTwoFactor);

struct ReleaseWorkflowUploadTrackerInput {
  api::TrackerID TrackerID;
  ReleaseWorkflowUploadTrackerProjection Projection;
  friend bool operator==(const ReleaseWorkflowUploadTrackerInput&, const ReleaseWorkflowUploadTrackerInput&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTrackerInput);

struct ReleaseWorkflowUploadQuestionnaire {
  api::TrackerID TrackerID;
  // Answers by question key; at least one.
  std::map<std::string, std::optional<std::string>> Answers;
  friend bool operator==(const ReleaseWorkflowUploadQuestionnaire&,
                         const ReleaseWorkflowUploadQuestionnaire&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadQuestionnaire);

struct ReleaseWorkflowUploadDuplicateReview {
  // The user holds the staff token the tracker requires.
  bool StaffTokenConfirmed = false;
  api::TrackerID TrackerID;
  // "accepted" or "ignored".
  DupeDecision Decision;
  friend bool operator==(const ReleaseWorkflowUploadDuplicateReview&,
                         const ReleaseWorkflowUploadDuplicateReview&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadDuplicateReview);

// Trackers approved at the approval gate.
struct ReleaseWorkflowUploadTrackerApproval {
  // Must be true.
  bool Confirmed = false;
  // At least one, unique, none blank.
  std::vector<api::TrackerID> TrackerIDs;
  friend bool operator==(const ReleaseWorkflowUploadTrackerApproval&,
                         const ReleaseWorkflowUploadTrackerApproval&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTrackerApproval);

// Approval of the reviewed upload.
struct ReleaseWorkflowUploadApproval {
  // Must be true.
  bool Confirmed = false;
  // Unique, none blank; may be empty.
  std::vector<api::TrackerID> TrackerIDs;
  friend bool operator==(const ReleaseWorkflowUploadApproval&, const ReleaseWorkflowUploadApproval&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadApproval);

struct ReleaseWorkflowUploadReprepare {
  // Must be true.
  bool Confirmed = false;
  std::optional<ReleaseWorkflowUploadPreparation> Preparation;
  friend bool operator==(const ReleaseWorkflowUploadReprepare&, const ReleaseWorkflowUploadReprepare&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadReprepare);

// The user's statement on a submission whose outcome is unknown.
struct ReleaseWorkflowUploadReconciliation {
  // Must be "not_completed".
  std::string Selection;
  friend bool operator==(const ReleaseWorkflowUploadReconciliation&,
                         const ReleaseWorkflowUploadReconciliation&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadReconciliation);

// The answer: its kind and exactly the one member whose key equals the kind.
struct ReleaseWorkflowUploadFeedbackResponse {
  ReleaseWorkflowUploadFeedbackKind Kind;
  std::optional<ReleaseWorkflowUploadPlaylistSelection> PlaylistSelection;
  std::optional<ReleaseWorkflowUploadMetadataSelection> MetadataSelection;
  // Must be confirmed.
  std::optional<ReleaseWorkflowUploadConfirmation> RescanConfirmation;
  std::optional<ReleaseWorkflowUploadTrackerAuthentication> TrackerAuthentication;
  std::optional<ReleaseWorkflowUploadTwoFactor> TwoFactor;
  std::optional<ReleaseWorkflowUploadTrackerInput> TrackerInput;
  std::optional<ReleaseWorkflowUploadQuestionnaire> Questionnaire;
  // "confirmed" must be written explicitly, true or false.
  std::optional<ReleaseWorkflowUploadConfirmation> RuleAuthorization;
  // "confirmed" must be written explicitly, true or false.
  std::optional<ReleaseWorkflowUploadConfirmation> TrackerPreparation;
  std::optional<ReleaseWorkflowUploadDuplicateReview> DuplicateReview;
  std::optional<ReleaseWorkflowUploadTrackerApproval> TrackerApproval;
  std::optional<ReleaseWorkflowUploadApproval> UploadApproval;
  std::optional<ReleaseWorkflowUploadReprepare> Reprepare;
  std::optional<ReleaseWorkflowUploadReconciliation> Reconciliation;
  friend bool operator==(const ReleaseWorkflowUploadFeedbackResponse&,
                         const ReleaseWorkflowUploadFeedbackResponse&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadFeedbackResponse);

struct ReleaseWorkflowUploadFeedback {
  ReleaseWorkflowUploadActionIdentity Action;
  ReleaseWorkflowUploadFeedbackResponse Response;
  // Supplied by the front end beside the body; not serialised.
  std::string IdempotencyKey;

  // The first violated rule: the action identity, the idempotency key, exactly one response
  // member matching the kind, then the rule of that kind.
  Result<void> Validate() const;
  friend bool operator==(const ReleaseWorkflowUploadFeedback&, const ReleaseWorkflowUploadFeedback&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadFeedback);

}  // namespace strev::api
