// The upload plan: the reviewed, single-use snapshot from which both the dry run and the real
// upload of a release workflow proceed. Per tracker it carries the final release name, the
// taxonomy, a preview of the form and file fields that will be sent, the tracker's
// eligibility and outcome, and opaque handles of the prepared submission and exact torrent.
//
// Previews never carry secrets: a field whose key looks secret shows "[redacted]", and web
// addresses (endpoints, and addresses anywhere in a value) are shown without user
// information, query or fragment, where passkeys and session ids travel. Build previews with
// UploadPlanPreviewFields and redactPreviewURL; Validate refuses a plan that exposes any of
// them, and anything fingerprinted from a plan is taken over this stored form.
//
// JSON keys are camelCase; times are RFC 3339 text.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/failure.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/projection.h"
#include "api/references.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// Why a tracker lane is skipped; empty when it is not.
STREV_API_CONSTANT(UploadSkipReason, UploadSkipNotReady, "not_ready");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipDuplicateCheckFailed, "duplicate_check_failed");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipDuplicateFound, "duplicate_found");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipTrackerNotApprovedInGate, "tracker_not_approved_in_gate");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipImageHostingFailed, "image_hosting_failed");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipDescriptionSkipped, "description_skipped");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipDescriptionFailed, "description_failed");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipUploadPreparationSkipped, "upload_preparation_skipped");
STREV_API_CONSTANT(UploadSkipReason, UploadSkipUploadPreparationFailed, "upload_preparation_failed");

// What a preview shows in place of a secret value and of a file field's content.
inline constexpr std::string_view kRedactedPreviewValue = "[redacted]";
inline constexpr std::string_view kAttachmentPreviewValue = "[attachment]";

// One form field of a preview.
struct UploadPlanField {
  // As sent to the tracker.
  std::string Key;
  // As shown: "[redacted]" for a secret-looking key, "[attachment]" for a file field, web
  // addresses without user information, query or fragment.
  std::string Value;
  friend bool operator==(const UploadPlanField&, const UploadPlanField&) = default;
};
STREV_JSON_DECLARE(UploadPlanField);

// One file field of a preview.
struct UploadPlanFile {
  std::string Field;
  // A file will be attached under that name.
  bool Present = false;
  friend bool operator==(const UploadPlanFile&, const UploadPlanFile&) = default;
};
STREV_JSON_DECLARE(UploadPlanFile);

// One tracker of a plan.
struct UploadPlanTracker {
  // The questionnaire answers as reviewed (secrets and private paths blanked).
  std::vector<TrackerQuestionnaireRequirement> Questionnaire;
  api::TrackerID TrackerID;
  std::string DisplayName;
  std::string UploadReleaseName;
  TrackerTaxonomy Taxonomy;
  // Key of the description group whose text the tracker uses.
  std::string DescriptionGroup;
  // The submission endpoint as shown; no query values.
  std::string Endpoint;
  // Sorted by key.
  std::vector<UploadPlanField> Fields;
  // Sorted by field name.
  std::vector<UploadPlanFile> Files;
  // The tracker will be submitted when the plan is executed.
  bool Eligible = false;
  // Empty, "ready", "failed", "blocked" or "skipped".
  StageStatus Status;
  // Empty, "completed", "failed" or "skipped"; a message comes exactly with a status.
  StageStatus ClientInjectionStatus;
  std::string ClientInjectionMessage;
  std::vector<std::string> Warnings;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  // Opaque handle of the prepared, single-use submission; required when eligible.
  PublicResourceID PreparedOperationID;
  // Opaque handle and fingerprint of the exact per-tracker torrent; both or neither.
  PublicResourceID TorrentArtifactID;
  WorkflowFingerprint TorrentFingerprint;
  // Exactly when the client injection failed.
  OperationFailureCode ClientFailureCode;
  // What the submission means: decides whether a repeated submission is the same one.
  WorkflowFingerprint SemanticFingerprint;
  std::vector<TrackerEditionFeature> EditionFeatures;
  friend bool operator==(const UploadPlanTracker&, const UploadPlanTracker&) = default;
};
STREV_JSON_DECLARE(UploadPlanTracker);

struct UploadPlan {
  UploadPlanID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseSnapshotRef Release;
  api::ReleaseRef ReleaseRef;
  TrackerReleaseProjectionSetRef ProjectionSet;
  DupeAssessmentRef Dupes;
  std::optional<TrackerApprovalSnapshotRef> TrackerApproval;
  // Required by Validate although optional in the JSON.
  std::optional<MediaArtifactSetRef> Media;
  std::optional<DescriptionSetRef> Descriptions;
  WorkflowFingerprint InputFingerprint;
  // Unique by normalised tracker id.
  std::vector<UploadPlanTracker> Trackers;
  // "ready", "blocked", "skipped" or "unavailable".
  StageStatus Status;
  // Always true: a plan is executed at most once.
  bool SingleUse = false;
  Time CreatedAt;
  // Strictly after CreatedAt.
  Time ExpiresAt;

  // The first violated rule: identities, references, exact release ref, media and
  // description refs, single use, expiry, input fingerprint, every tracker entry (names,
  // uniqueness, statuses, endpoint, fields, fingerprints, handles, client failure code),
  // the plan status, and last whether the plan can be encoded at all.
  Result<void> Validate() const;
  friend bool operator==(const UploadPlan&, const UploadPlan&) = default;
};
STREV_JSON_DECLARE(UploadPlan);

// True when a key that is already trimmed and lower-cased contains one of "password",
// "passkey", "api_key", "apikey", "api_token", "token", "cookie", "auth", "secret".
bool workflowFieldLooksSecret(std::string_view key);

// A text as previews may show it: every web address in it loses its user information, query
// and fragment ("https://u:p@host/a?passkey=x#f" becomes "https://host/a"), wherever it
// stands ("see https://t.example/?rsskey=9", "[url=https://t/x?passkey=1]"). An address is a
// scheme followed by "://", or "//" where a value or a word begins ("//u:p@host"), up to the
// first white space, control character or one of " ' < > [ ] { } | \ ^ `. A value that is
// one address comes back trimmed; other text is unchanged around the addresses.
std::string redactPreviewURL(std::string_view value);

// True when any address in the text carries user information or a query.
bool previewURLExposesCredentials(std::string_view value);

// One preview field: "[redacted]" when the key looks secret, else "[attachment]" when the
// key is also a file field, else the value through redactPreviewURL.
UploadPlanField UploadPlanPreviewField(std::string_view key, std::string_view value, bool attachment);

// The preview fields of a submission's form values, sorted by key; keys listed in
// `file_fields` show "[attachment]".
std::vector<UploadPlanField> UploadPlanPreviewFields(const std::map<std::string, std::string>& payload,
                                                     const std::set<std::string>& file_fields = {});

// The checks the plan and the dry-run report share for one preview field and endpoint;
// `subject` opens each message ("upload plan tracker X", "upload dry-run tracker X").
Result<void> validatePreviewFieldValue(std::string_view subject, const std::string& lowered_key,
                                       std::string_view value);
Result<void> validatePreviewEndpoint(std::string_view subject, std::string_view endpoint);

}  // namespace strev::api
