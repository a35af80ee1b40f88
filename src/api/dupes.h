// The duplicate assessment: for each tracker of a projection set, whether an existing torrent
// makes the proposed release a duplicate and what the user decided about it. Also the
// evidence records the duplicate service and the tracker search adapters exchange: the
// per-tracker check report, one existing torrent as a search returns it, and the context
// and answer of a tracker's own evidence comparison.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/projection.h"
#include "api/references.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// The decision of one tracker's result, with the statuses it goes with.
// "pending": the user must decide (status "blocked", a "review_duplicates" action open).
STREV_API_CONSTANT(DupeDecision, DupeDecisionPending, "pending");
// "no_match": nothing found ("completed" or "skipped").
STREV_API_CONSTANT(DupeDecision, DupeDecisionNoMatch, "no_match");
// "accepted": the existing torrent is taken as a duplicate; the tracker is left out.
STREV_API_CONSTANT(DupeDecision, DupeDecisionAccepted, "accepted");
// "ignored": the user acknowledged the risk and continues.
STREV_API_CONSTANT(DupeDecision, DupeDecisionIgnored, "ignored");
// "skipped": the tracker was not checked ("completed", "skipped" or "failed").
STREV_API_CONSTANT(DupeDecision, DupeDecisionSkipped, "skipped");
// "bypassed": the check was bypassed ("completed").
STREV_API_CONSTANT(DupeDecision, DupeDecisionBypassed, "bypassed");

// How one existing torrent relates to the proposed release.
STREV_API_CONSTANT(DupeRelation, DupeRelationExactDuplicate, "exact_duplicate");
STREV_API_CONSTANT(DupeRelation, DupeRelationExistingPreferred, "existing_preferred");
STREV_API_CONSTANT(DupeRelation, DupeRelationProposedTrumps, "proposed_trumps");
STREV_API_CONSTANT(DupeRelation, DupeRelationSameSlot, "same_slot");
STREV_API_CONSTANT(DupeRelation, DupeRelationCoexists, "coexists");
STREV_API_CONSTANT(DupeRelation, DupeRelationManualReview, "manual_review");
STREV_API_CONSTANT(DupeRelation, DupeRelationInsufficientEvidence, "insufficient_evidence");

// How far a tracker's search went.
struct DupeSearchEvidence {
  // Every page of the search was read.
  bool Complete = false;
  int64_t Pages = 0;
  int64_t CandidateCount = 0;
  std::string Scope;
  std::string WorkScope;
  int64_t WrongWorkCount = 0;
  std::vector<std::string> Warnings;
  friend bool operator==(const DupeSearchEvidence&, const DupeSearchEvidence&) = default;
};
STREV_JSON_DECLARE(DupeSearchEvidence);

struct DupeReason {
  std::string Code;
  std::string Message;
  friend bool operator==(const DupeReason&, const DupeReason&) = default;
};
STREV_JSON_DECLARE(DupeReason);

// One existing torrent shown as a possible duplicate.
struct DupeMatchProjection {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  DupeMatchProjection() = default;
  DupeMatchProjection(const DupeMatchProjection&);
  DupeMatchProjection(DupeMatchProjection&&) noexcept;
  DupeMatchProjection& operator=(const DupeMatchProjection&);
  DupeMatchProjection& operator=(DupeMatchProjection&&) noexcept;
  ~DupeMatchProjection();

  WorkflowFingerprint EvidenceFingerprint;
  std::string ID;
  std::string Name;
  std::string Link;
  int64_t SizeBytes = 0;
  std::vector<std::string> Flags;
  std::string Reason;
  DupeRelation Relation;
  std::vector<DupeReason> Reasons;
  HDRFacts HDR;
  std::string Category;
  std::string Type;
  std::string Resolution;
  std::string Source;
  std::string Codec;
  std::string Container;
  std::string Provider;
  std::string Group;
  std::string ReleaseOrigin;
  std::string Edition;
  std::string Region;
  std::string ThreeD;
  std::string Repack;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::string Date;
  bool Pack = false;
  bool Internal = false;
  bool Trumpable = false;
  HDREvidenceStatus EvidenceStatus;
  friend bool operator==(const DupeMatchProjection&, const DupeMatchProjection&);
};
STREV_JSON_DECLARE(DupeMatchProjection);

// The duplicate service's verdict on one candidate.
struct DupeCandidateEvaluation {
  WorkflowFingerprint EvidenceFingerprint;
  std::string ID;
  std::string Name;
  std::string Link;
  int64_t SizeBytes = 0;
  DupeRelation Relation;
  std::vector<DupeReason> Reasons;
  std::vector<std::string> Flags;
  HDRFacts HDR;
  std::string Category;
  std::string Type;
  std::string Resolution;
  std::string Source;
  std::string Codec;
  std::string Container;
  std::string Provider;
  std::string Group;
  std::string ReleaseOrigin;
  std::string Edition;
  std::string Region;
  std::string ThreeD;
  std::string Repack;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::string Date;
  bool Pack = false;
  bool Internal = false;
  bool Trumpable = false;
  HDREvidenceStatus EvidenceStatus;
  friend bool operator==(const DupeCandidateEvaluation&, const DupeCandidateEvaluation&) = default;
};
STREV_JSON_DECLARE(DupeCandidateEvaluation);

// One tracker's result.
struct TrackerDupeAssessment {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerDupeAssessment() = default;
  TrackerDupeAssessment(const TrackerDupeAssessment&);
  TrackerDupeAssessment(TrackerDupeAssessment&&) noexcept;
  TrackerDupeAssessment& operator=(const TrackerDupeAssessment&);
  TrackerDupeAssessment& operator=(TrackerDupeAssessment&&) noexcept;
  ~TrackerDupeAssessment();

  std::vector<TrackerQuestionnaireRequirement> Questionnaire;
  // The policy allows this upload only with a staff-issued token.
  bool RequiresStaffToken = false;
  bool StaffTokenConfirmed = false;
  api::TrackerID TrackerID;
  // Required unless skipped, or an accepted duplicate.
  std::string UploadReleaseName;
  WorkflowFingerprint ProjectionFingerprint;
  WorkflowFingerprint CriteriaFingerprint;
  TrackerDuplicateCriteria Criteria;
  // Extended lineage: when any of these five is set, all are required.
  WorkflowFingerprint TargetFingerprint;
  WorkflowFingerprint SearchFingerprint;
  std::string PolicyID;
  WorkflowFingerprint PolicyFingerprint;
  WorkflowFingerprint EvidenceFingerprint;
  DupeSearchEvidence Search;
  std::vector<DupeMatchProjection> Matches;
  std::vector<DupeReason> ReviewReasons;
  DupeDecision Decision;
  StageStatus Status;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  Time CheckedAt;
  // Strictly after CheckedAt.
  Time FreshUntil;
  friend bool operator==(const TrackerDupeAssessment&, const TrackerDupeAssessment&);
};
STREV_JSON_DECLARE(TrackerDupeAssessment);

// The duplicate assessment snapshot of one projection set.
struct DupeAssessment {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  DupeAssessment() = default;
  DupeAssessment(const DupeAssessment&);
  DupeAssessment(DupeAssessment&&) noexcept;
  DupeAssessment& operator=(const DupeAssessment&);
  DupeAssessment& operator=(DupeAssessment&&) noexcept;
  ~DupeAssessment();

  bool SkipRemote = false;
  DupeAssessmentID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseSnapshotRef Release;
  api::ReleaseRef ReleaseRef;
  TrackerSelectionRef Selection;
  TrackerReleaseProjectionSetRef ProjectionSet;
  std::optional<TrackerPreflightAssessmentRef> Preflight;
  WorkflowFingerprint InputFingerprint;
  // The duplicate-check run that produced it; 0 counts as 1.
  uint8_t CheckOrdinal = 0;
  std::vector<TrackerDupeAssessment> Results;
  StageStatus Status;
  Time CreatedAt;
  // Strictly after CreatedAt.
  Time ExpiresAt;

  // The first violated rule: identity and references, release ref, input fingerprint,
  // expiry, then each result (tracker id, upload name, uniqueness, freshness, fingerprints,
  // lineage, decision against status, failures), then the status rules.
  Result<void> Validate() const;
  Result<DupeAssessment> Clone() const;
  friend bool operator==(const DupeAssessment&, const DupeAssessment&);
};
STREV_JSON_DECLARE(DupeAssessment);

// What a tracker's evidence-comparison hook receives (JSON keys are the field names).
struct DupeEvidenceContext {
  bool SlotEvidenceComplete = false;
  TrackerDuplicateTarget Target;
  TrackerDuplicateTarget Candidate;
  std::string CandidateID;
  WorkflowFingerprint CandidateFingerprint;
  bool Trumpable = false;
  DupeRelation Relation;
  std::string Reason;
  friend bool operator==(const DupeEvidenceContext&, const DupeEvidenceContext&) = default;
};
STREV_JSON_DECLARE(DupeEvidenceContext);

// The hook's answer.
struct DupeEvidenceDecision {
  DupeRelation Relation;
  std::string Reason;
  friend bool operator==(const DupeEvidenceDecision&, const DupeEvidenceDecision&) = default;
};
STREV_JSON_DECLARE(DupeEvidenceDecision);

// The duplicate service's report for one tracker (JSON keys are the field names).
struct DupeCheckResult {
  bool RequiresStaffToken = false;
  std::string Tracker;
  std::string CanonicalReleaseName;
  std::string UploadReleaseName;
  WorkflowFingerprint ProjectionFingerprint;
  WorkflowFingerprint CriteriaFingerprint;
  ReadinessStatus ProjectionStatus;
  std::string PolicyID;
  WorkflowFingerprint PolicyFingerprint;
  WorkflowFingerprint TargetFingerprint;
  WorkflowFingerprint SearchFingerprint;
  DupeSearchEvidence Search;
  std::vector<DupeCandidateEvaluation> Evaluations;
  std::vector<DupeReason> ReviewReasons;
  bool HasDupes = false;
  std::vector<std::string> Notes;
  bool Skipped = false;
  std::string SkipReason;
  std::string SkipCode;
  std::string Status;
  std::string Error;
  Time CheckedAt;
  friend bool operator==(const DupeCheckResult&, const DupeCheckResult&) = default;
};
STREV_JSON_DECLARE(DupeCheckResult);

// One existing torrent as a tracker's search adapter returns it (JSON keys are the field
// names).
struct DupeEntry {
  DupeReleaseEvidence Evidence;
  bool EnglishSubtitles = false;
  bool EnglishSubtitlesKnown = false;
  std::string TrackerSlot;
  std::string Name;
  int64_t SizeBytes = 0;
  bool SizeKnown = false;
  std::string SizeText;
  std::vector<std::string> Files;
  int64_t FileCount = 0;
  bool Trumpable = false;
  std::string Link;
  std::string Download;
  std::vector<std::string> Flags;
  bool FlagsPresent = false;
  bool FlagsComplete = false;
  HDRFacts HDR;
  std::string ID;
  std::string Type;
  std::string CanonicalType;
  std::string Res;
  std::string Category;
  std::string Source;
  std::string Codec;
  std::string Container;
  std::string Provider;
  std::vector<TrackerProviderID> ProviderIDs;
  std::string Group;
  std::string ReleaseOrigin;
  std::string Edition;
  std::string Region;
  std::string ThreeD;
  std::string Repack;
  std::map<std::string, std::string> Attributes;
  int64_t Season = 0;
  int64_t Episode = 0;
  bool Pack = false;
  bool Internal = false;
  std::string DudivEdod;
  std::string DiscTally;
  std::string Description;
  friend bool operator==(const DupeEntry&, const DupeEntry&) = default;
};
STREV_JSON_DECLARE(DupeEntry);

struct DupeEpisodeMatch {
  std::string ID;
  std::string Name;
  std::string Link;
  std::string Tracker;
  bool Internal = false;
  friend bool operator==(const DupeEpisodeMatch&, const DupeEpisodeMatch&) = default;
};
STREV_JSON_DECLARE(DupeEpisodeMatch);

// The match details kept with a tracker's assessment entry (JSON keys are the field names).
struct DupeMatch {
  std::string FilenameMatch;
  int64_t FileCountMatch = 0;
  std::string SizeMatch;
  std::string TrumpableID;
  std::string MatchedID;
  std::string MatchedName;
  std::string MatchedLink;
  std::string MatchedDownload;
  std::string MatchedReason;
  bool SeasonPackExists = false;
  std::string SeasonPackName;
  std::string SeasonPackLink;
  std::string SeasonPackID;
  bool SeasonPackContainsEpisode = false;
  std::vector<DupeEpisodeMatch> MatchedEpisodeIDs;
  friend bool operator==(const DupeMatch&, const DupeMatch&) = default;
};
STREV_JSON_DECLARE(DupeMatch);

}  // namespace strev::api
