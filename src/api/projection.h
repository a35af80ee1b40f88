// The tracker projection set: for one exact prepared release, what each selected tracker
// will receive (release names, taxonomy, provider ids, duplicate-search criteria and target,
// naming and rule decisions with their lineage fingerprints, artifact needs, questionnaire
// and readiness flags), with the stage status, required actions and failures.
//
// A projection is upload-ready when its readiness is "ready" and UploadReady is set;
// Validate demands nothing of UploadReady or DiagnosticReady.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/preflight.h"
#include "api/references.h"
#include "api/snapshots.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// A name under which the tracker's duplicate search looks, when it differs from the upload name.
STREV_API_CONSTANT(TrackerReleaseNameRole, TrackerReleaseNameSearch, "search");
// The scene name of the release, when it differs from the generated name.
STREV_API_CONSTANT(TrackerReleaseNameRole, TrackerReleaseNameScene, "scene");

// The duplicate assessment blocked the tracker.
STREV_API_CONSTANT(TrackerBlockReason, TrackerBlockReasonDupe, "dupe");

STREV_API_CONSTANT(UploadEligibility, UploadEligibilityEligible, "eligible");
STREV_API_CONSTANT(UploadEligibility, UploadEligibilitySkipped, "skipped");
STREV_API_CONSTANT(UploadEligibility, UploadEligibilityUnknown, "unknown");

struct TrackerReleaseName {
  TrackerReleaseNameRole Role;
  std::string Value;
  friend bool operator==(const TrackerReleaseName&, const TrackerReleaseName&) = default;
};
STREV_JSON_DECLARE(TrackerReleaseName);

struct TrackerTaxonomyValue {
  // The tracker's own identifier of the value.
  std::string ID;
  std::string Label;
  friend bool operator==(const TrackerTaxonomyValue&, const TrackerTaxonomyValue&) = default;
};
STREV_JSON_DECLARE(TrackerTaxonomyValue);

struct TrackerTaxonomy {
  TrackerTaxonomyValue Category;
  TrackerTaxonomyValue Type;
  TrackerTaxonomyValue Resolution;
  TrackerTaxonomyValue Source;
  TrackerTaxonomyValue Container;
  TrackerTaxonomyValue Codec;
  friend bool operator==(const TrackerTaxonomy&, const TrackerTaxonomy&) = default;
};
STREV_JSON_DECLARE(TrackerTaxonomy);

// A provider id sent to the tracker ("tmdb", "imdb", "tvdb", "tvmaze", "mal"; decimal value).
struct TrackerProviderID {
  std::string Provider;
  std::string Value;
  friend bool operator==(const TrackerProviderID&, const TrackerProviderID&) = default;
};
STREV_JSON_DECLARE(TrackerProviderID);

struct TrackerDerivedFlag {
  std::string Key;
  bool Value = false;
  friend bool operator==(const TrackerDerivedFlag&, const TrackerDerivedFlag&) = default;
};
STREV_JSON_DECLARE(TrackerDerivedFlag);

struct TrackerEditionFeature {
  std::string Label;
  std::string Category;
  bool Selected = false;
  // Where the feature was found.
  std::string Evidence;
  friend bool operator==(const TrackerEditionFeature&, const TrackerEditionFeature&) = default;
};
STREV_JSON_DECLARE(TrackerEditionFeature);

// What the upload to one tracker needs.
struct TrackerArtifactRequirements {
  int64_t ScreenshotCount = 0;
  int64_t DVDMenuCount = 0;
  bool DudivEdod = false;
  bool DiscTally = false;
  bool NFO = false;
  bool Description = false;
  bool AllowEmptyDescription = false;
  bool ImageHosting = false;
  std::vector<std::string> AllowedImageHosts;
  bool Torrent = false;
  friend bool operator==(const TrackerArtifactRequirements&, const TrackerArtifactRequirements&) = default;
};
STREV_JSON_DECLARE(TrackerArtifactRequirements);

// What the duplicate search asks the tracker for.
struct TrackerDuplicateCriteria {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerDuplicateCriteria() = default;
  TrackerDuplicateCriteria(const TrackerDuplicateCriteria&);
  TrackerDuplicateCriteria(TrackerDuplicateCriteria&&) noexcept;
  TrackerDuplicateCriteria& operator=(const TrackerDuplicateCriteria&);
  TrackerDuplicateCriteria& operator=(TrackerDuplicateCriteria&&) noexcept;
  ~TrackerDuplicateCriteria();

  // Required (not blank) for a ready projection.
  std::string Name;
  std::vector<TrackerProviderID> ProviderIDs;
  TrackerTaxonomyValue Category;
  TrackerTaxonomyValue Type;
  TrackerTaxonomyValue Resolution;
  TrackerTaxonomyValue Source;
  TrackerTaxonomyValue Container;
  std::vector<std::string> Codecs;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::string Date;
  friend bool operator==(const TrackerDuplicateCriteria&, const TrackerDuplicateCriteria&);
};
STREV_JSON_DECLARE(TrackerDuplicateCriteria);

// Normalised facts that decide whether two releases may coexist.
struct DupeReleaseEvidence {
  bool PersonalRelease = false;
  std::string InternalStatus;
  std::string Group;
  std::string BackCatalogue;
  std::string HDRLayerSource;
  std::string DiscIdentity;
  std::string DiscForm;
  friend bool operator==(const DupeReleaseEvidence&, const DupeReleaseEvidence&) = default;
};
STREV_JSON_DECLARE(DupeReleaseEvidence);

// Evidence of the proposed release compared with one candidate.
struct DupeComparisonEvidence {
  std::string CandidateID;
  WorkflowFingerprint CandidateFingerprint;
  DupeReleaseEvidence Candidate;
  bool VisualImprovement = false;
  std::string MeaningfulBenefit;
  std::string Quality;
  bool DefectImproved = false;
  std::string Replacement;
  bool Reviewed = false;
  std::string Source;
  friend bool operator==(const DupeComparisonEvidence&, const DupeComparisonEvidence&) = default;
};
STREV_JSON_DECLARE(DupeComparisonEvidence);

// The proposed release's facts as the tracker's duplicate policy compares them.
struct TrackerDuplicateTarget {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerDuplicateTarget() = default;
  TrackerDuplicateTarget(const TrackerDuplicateTarget&);
  TrackerDuplicateTarget(TrackerDuplicateTarget&&) noexcept;
  TrackerDuplicateTarget& operator=(const TrackerDuplicateTarget&);
  TrackerDuplicateTarget& operator=(TrackerDuplicateTarget&&) noexcept;
  ~TrackerDuplicateTarget();

  DupeReleaseEvidence Evidence;
  std::vector<DupeComparisonEvidence> Comparisons;
  std::string TrackerSlot;
  std::vector<std::string> Names;
  std::string Category;
  std::string Type;
  std::string Source;
  std::string Provider;
  std::string ReleaseOrigin;
  std::string Resolution;
  std::string Container;
  std::string VideoCodec;
  std::string VideoEncode;
  HDRFacts HDR;
  std::string Edition;
  std::string Region;
  std::string ThreeD;
  std::string Group;
  std::string Repack;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::string Date;
  bool Pack = false;
  EpisodeCoverage Coverage;
  int64_t SizeBytes = 0;
  std::vector<std::string> FileNames;
  std::vector<ReleaseFeature> ReleaseFeatures;
  friend bool operator==(const TrackerDuplicateTarget&, const TrackerDuplicateTarget&);
};
STREV_JSON_DECLARE(TrackerDuplicateTarget);

// One question a tracker asks before upload.
struct TrackerQuestionnaireRequirement {
  bool HDRGradeComparison = false;
  bool NeedsReview = false;
  std::string Kind;
  std::string Value;
  std::string Help;
  // The answer's key in QuestionnaireAnswers.
  std::string Key;
  std::string Label;
  bool Required = false;
  std::vector<std::string> Options;
  friend bool operator==(const TrackerQuestionnaireRequirement&, const TrackerQuestionnaireRequirement&) = default;
};
STREV_JSON_DECLARE(TrackerQuestionnaireRequirement);

// One field of a tracker implementation's questionnaire (JSON keys are the field names).
struct TrackerQuestionnaireField {
  bool HDRGradeComparison = false;
  bool NeedsReview = false;
  std::string Key;
  std::string Label;
  std::string Kind;
  std::vector<std::string> Options;
  std::string Value;
  std::string Placeholder;
  std::string Help;
  bool Required = false;
  friend bool operator==(const TrackerQuestionnaireField&, const TrackerQuestionnaireField&) = default;
};
STREV_JSON_DECLARE(TrackerQuestionnaireField);

// What a tracker implementation returns for its questionnaire (keys "Tracker", "Fields").
struct TrackerQuestionnaire {
  std::string Tracker;
  std::vector<TrackerQuestionnaireField> Fields;
  friend bool operator==(const TrackerQuestionnaire&, const TrackerQuestionnaire&) = default;
};
STREV_JSON_DECLARE(TrackerQuestionnaire);

// One tracker's projection.
struct TrackerReleaseProjection {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerReleaseProjection() = default;
  TrackerReleaseProjection(const TrackerReleaseProjection&);
  TrackerReleaseProjection(TrackerReleaseProjection&&) noexcept;
  TrackerReleaseProjection& operator=(const TrackerReleaseProjection&);
  TrackerReleaseProjection& operator=(TrackerReleaseProjection&&) noexcept;
  ~TrackerReleaseProjection();

  std::optional<bool> ModifiedReleaseDecision;
  std::optional<api::TrackerTitleSearchEvidence> TitleSearchEvidence;
  std::optional<std::map<std::string, std::string>> QuestionnaireAnswers;
  api::TrackerID TrackerID;
  std::string DisplayName;
  std::string CanonicalReleaseName;
  // Required for a ready projection.
  std::string UploadReleaseName;
  std::vector<TrackerEditionFeature> EditionFeatures;
  std::vector<TrackerReleaseName> AdditionalNames;
  TrackerTaxonomy Taxonomy;
  std::vector<TrackerProviderID> ProviderIDs;
  TrackerDuplicateCriteria DuplicateCriteria;
  TrackerDuplicateTarget DuplicateTarget;
  std::string DuplicatePolicyID;
  WorkflowFingerprint DuplicatePolicyFingerprint;
  WorkflowFingerprint DuplicateTargetFingerprint;
  WorkflowFingerprint DuplicateSearchFingerprint;
  std::string NamingPolicyID;
  std::string NamingElementPolicyVersion;
  api::EpisodeTitleMode EpisodeTitleMode;
  WorkflowFingerprint NamingFingerprint;
  std::vector<TrackerPolicyDecision> PolicyDecisions;
  WorkflowFingerprint WaivableRuleFingerprint;
  // When set it must equal WaivableRuleFingerprint.
  WorkflowFingerprint RuleAuthorizationFingerprint;
  TrackerArtifactRequirements Artifacts;
  std::string DescriptionGroup;
  std::string MetadataLocale;
  std::vector<TrackerQuestionnaireRequirement> Questionnaire;
  std::vector<TrackerDerivedFlag> DerivedFlags;
  WorkflowFingerprint InputFingerprint;
  WorkflowFingerprint CatalogFingerprint;
  WorkflowFingerprint ConfigFingerprint;
  WorkflowFingerprint ProjectorFingerprint;
  WorkflowFingerprint CriteriaFingerprint;
  WorkflowFingerprint PreparedResourceFingerprint;
  ReadinessStatus Readiness;
  bool DiagnosticReady = false;
  bool DupeReady = false;
  bool UploadReady = false;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  friend bool operator==(const TrackerReleaseProjection&, const TrackerReleaseProjection&);
};
STREV_JSON_DECLARE(TrackerReleaseProjection);

// The stage snapshot of every selected tracker's projection of one exact release.
struct TrackerReleaseProjectionSet {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerReleaseProjectionSet() = default;
  TrackerReleaseProjectionSet(const TrackerReleaseProjectionSet&);
  TrackerReleaseProjectionSet(TrackerReleaseProjectionSet&&) noexcept;
  TrackerReleaseProjectionSet& operator=(const TrackerReleaseProjectionSet&);
  TrackerReleaseProjectionSet& operator=(TrackerReleaseProjectionSet&&) noexcept;
  ~TrackerReleaseProjectionSet();

  TrackerReleaseProjectionSetID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseSnapshotRef Release;
  api::ReleaseRef ReleaseRef;
  TrackerCatalogSnapshotRef Catalog;
  TrackerRuntimeSnapshotRef Runtime;
  TrackerSelectionRef Selection;
  std::optional<TrackerProjectionInstructionSnapshotRef> Instructions;
  std::optional<TrackerPreflightAssessmentRef> Preflight;
  WorkflowExecutionMode ExecutionMode;
  WorkflowFingerprint InputFingerprint;
  WorkflowFingerprint PolicyFingerprint;
  std::vector<TrackerReleaseProjection> Projections;
  StageStatus Status;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  Time CreatedAt;

  // The first violated rule: identity and references, release ref, execution mode, set
  // fingerprints, then each projection (names, uniqueness, fingerprints, rule authority,
  // naming decisions, lineage, dupe readiness), then the status rules.
  Result<void> Validate() const;
  friend bool operator==(const TrackerReleaseProjectionSet&, const TrackerReleaseProjectionSet&);
};
STREV_JSON_DECLARE(TrackerReleaseProjectionSet);

}  // namespace strev::api
