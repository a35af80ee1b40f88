// Input readiness: whether the user's input is complete for the selected trackers. Holds the
// metadata requirements trackers declare (normalised into one canonical set), the outcome
// of each checked input field, the evaluation the tracker rules produce, the workflow
// snapshot that records it, and the small vocabularies shared by rule and evidence records:
// rule dispositions, metadata evidence statuses, readiness and input-field statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/prepared_release.h"
#include "api/projection.h"
#include "api/references.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// How a failed rule acts: "strict" blocks, "advisory" is shown only, "waivable" blocks unless
// the user waives it.
STREV_API_CONSTANT(RuleDisposition, RuleDispositionStrict, "strict");
STREV_API_CONSTANT(RuleDisposition, RuleDispositionAdvisory, "advisory");
STREV_API_CONSTANT(RuleDisposition, RuleDispositionWaivable, "waivable");

// How complete the evidence behind a fact or decision is.
STREV_API_CONSTANT(MetadataEvidenceStatus, MetadataEvidenceComplete, "complete");
STREV_API_CONSTANT(MetadataEvidenceStatus, MetadataEvidencePartial, "partial");
STREV_API_CONSTANT(MetadataEvidenceStatus, MetadataEvidenceUnavailable, "unavailable");
STREV_API_CONSTANT(MetadataEvidenceStatus, MetadataEvidenceContradictory, "contradictory");

// A tracker's readiness in a projection or a duplicate check result. "stale" is recognised
// by the lane view only; "ineligible" and "stale" are final for a tracker.
STREV_API_CONSTANT(ReadinessStatus, ReadinessReady, "ready");
STREV_API_CONSTANT(ReadinessStatus, ReadinessBlocked, "blocked");
STREV_API_CONSTANT(ReadinessStatus, ReadinessIneligible, "ineligible");
STREV_API_CONSTANT(ReadinessStatus, ReadinessStale, "stale");

STREV_API_CONSTANT(InputReadinessFieldStatus, InputReadinessFieldReady, "ready");
STREV_API_CONSTANT(InputReadinessFieldStatus, InputReadinessFieldInvalid, "invalid");
STREV_API_CONSTANT(InputReadinessFieldStatus, InputReadinessFieldMissing, "missing");

STREV_API_CONSTANT(MetadataRequirementScope, MetadataRequirementScopeMovie, "movie");
STREV_API_CONSTANT(MetadataRequirementScope, MetadataRequirementScopeTV, "tv");
STREV_API_CONSTANT(MetadataRequirementScope, MetadataRequirementScopeAny, "any");

// The version the tracker rules write into a requirement set.
inline constexpr std::string_view kMetadataRequirementVersion = "tracker-metadata-v2";

// The disposition as given, without trimming and in exact case: "strict" stays; "advisory"
// and "warning" give "advisory"; "waivable", "blocking" and "" give "waivable"; anything
// else gives "strict".
RuleDisposition NormalizeRuleDisposition(const RuleDisposition& disposition);

// One piece of provider metadata a tracker requires: satisfied when any field is available.
struct MetadataRequirement {
  MetadataRequirementScope Scope;
  std::vector<MetadataRequirementField> AnyOf;
  RuleDisposition Disposition;
  friend bool operator==(const MetadataRequirement&, const MetadataRequirement&) = default;
};
STREV_JSON_DECLARE(MetadataRequirement);

// The union of the requirements of the selected trackers.
struct MetadataRequirementSet {
  bool InspectProgrammeTracks = false;
  std::string Version;
  // Absent when there are none; in canonical order after Normalize.
  std::optional<std::vector<MetadataRequirement>> Requirements;

  // A copy with the version trimmed, every requirement normalised (scope "movie", "tv" or
  // "any"; disposition mapped; fields trimmed, unique and sorted), the requirements sorted
  // by scope, disposition and fields and adjacent equal ones merged. Fails with
  // "unsupported metadata requirement scope" or "metadata requirement requires at least one
  // field", and then the set is empty.
  Result<MetadataRequirementSet> Normalize() const;
  friend bool operator==(const MetadataRequirementSet&, const MetadataRequirementSet&) = default;
};
STREV_JSON_DECLARE(MetadataRequirementSet);

// Fields trimmed, empty ones dropped, duplicates removed, sorted in byte order.
std::vector<MetadataRequirementField> normalizeMetadataRequirementFields(
    const std::vector<MetadataRequirementField>& fields);

// The result for one input field.
struct InputReadinessFieldOutcome {
  std::string TrackID;
  // Not blank; a per-track field is keyed as its correction field, "." and the track id.
  std::string Key;
  std::optional<api::CorrectionField> CorrectionField;
  std::vector<TrackerID> TrackerIDs;
  InputReadinessFieldStatus Status;
  RuleDisposition Disposition;
  std::string Message;
  friend bool operator==(const InputReadinessFieldOutcome&, const InputReadinessFieldOutcome&) = default;
};
STREV_JSON_DECLARE(InputReadinessFieldOutcome);

// What the tracker rules return for the selected trackers.
struct InputReadinessEvaluation {
  // For the caller only; not serialised.
  std::vector<TrackerQuestionnaire> TrackerQuestionnaires;
  std::vector<TrackerQuestionnaire> Schemas;
  // The fingerprint of the normalised requirement set of the selected trackers.
  WorkflowFingerprint RequirementsFingerprint;
  std::vector<InputReadinessFieldOutcome> Fields;
  std::vector<RequiredAction> RequiredActions;
  friend bool operator==(const InputReadinessEvaluation&, const InputReadinessEvaluation&) = default;
};
STREV_JSON_DECLARE(InputReadinessEvaluation);

// The workflow snapshot of one evaluation.
struct InputReadinessSnapshot {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  InputReadinessSnapshot() = default;
  InputReadinessSnapshot(const InputReadinessSnapshot&);
  InputReadinessSnapshot(InputReadinessSnapshot&&) noexcept;
  InputReadinessSnapshot& operator=(const InputReadinessSnapshot&);
  InputReadinessSnapshot& operator=(InputReadinessSnapshot&&) noexcept;
  ~InputReadinessSnapshot();

  std::vector<TrackerQuestionnaire> Schemas;
  InputReadinessSnapshotID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseRef Release;
  ReleaseFactInstructionSnapshotRef FactInstructions;
  uint64_t CorrectionRevision = 0;
  std::vector<TrackerID> SelectedTrackerIDs;
  WorkflowFingerprint RequirementsFingerprint;
  std::vector<InputReadinessFieldOutcome> Fields;
  std::vector<RequiredAction> RequiredActions;
  StageStatus Status;
  Time CreatedAt;

  // Identity and timestamp, workflow, exact release, fact-instruction reference,
  // requirements fingerprint, then each field's key and status.
  Result<void> Validate() const;
  friend bool operator==(const InputReadinessSnapshot&, const InputReadinessSnapshot&);
};
STREV_JSON_DECLARE(InputReadinessSnapshot);

// One failed tracker rule.
struct RuleFailure {
  std::vector<std::string> LanguageCorrectionTrackIDs;
  std::vector<std::string> AudioOriginCorrectionTrackIDs;
  bool QuestionnaireInput = false;
  bool DebugBypass = false;
  WorkflowFingerprint EvidenceFingerprint;
  std::string Rule;
  std::string Reason;
  RuleDisposition Disposition;
  MetadataEvidenceStatus EvidenceStatus;
  friend bool operator==(const RuleFailure&, const RuleFailure&) = default;
};
STREV_JSON_DECLARE(RuleFailure);

// The prepared release under review with its readiness outcomes for the selected trackers.
struct InputReviewContext {
  PreparedRelease Release;
  std::vector<InputReadinessFieldOutcome> Fields;
  std::vector<TrackerID> SelectedTrackerIDs;
  friend bool operator==(const InputReviewContext&, const InputReviewContext&) = default;
};
STREV_JSON_DECLARE(InputReviewContext);

}  // namespace strev::api
