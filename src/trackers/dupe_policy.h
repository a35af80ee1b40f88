// A tracker's declarative duplicate policy: which release properties define a slot that holds
// one release, which releases may coexist, which trumps which, what needs a person's review
// and how many releases a set of candidates may hold. The duplicate assessment interprets it;
// this file holds the record, its validation at registration, the deep copy the registry
// keeps and hands out, the compatibility policy of a tracker that declares none, and one
// ready-made pair of precedence rules.
//
// Lists are optional so that an absent list and an empty one stay apart: the JSON form (which
// enters the tracker's policy fingerprint) writes null for the first and [] for the second.
// Hook functions never appear in the JSON form.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/dupes.h"
#include "api/named_types.h"
#include "api/projection.h"
#include "api/stage_subjects.h"
#include "api/upload_subject.h"
#include "base/named.h"
#include "base/result.h"
#include "config/tracker_config.h"
#include "json/fwd.h"
#include "trackers/definition.h"

namespace strev::trackers {

// Dimensions the assessment compares: "3d", "hdr", "date", "pack", "size", "type", "codec",
// "group", "season", "source", "region", "repack", "edition", "episode", "provider",
// "container", "media_kind", "resolution", "media_class", "source_family", "release_origin".
STREV_NAMED_TEXT(DupeDimension);
inline const DupeDimension DupeDimensionMediaKind{"media_kind"};
inline const DupeDimension DupeDimensionResolution{"resolution"};

// "" (no HDR slots) or "sdr_hdr_dv".
STREV_NAMED_TEXT(DupeHDRSlotMode);
// "", "explicit_title" or "generic_marker".
STREV_NAMED_TEXT(DupeHDRPartialMode);
// "", "directional" or "hdr10_plus".
STREV_NAMED_TEXT(DupeHDRCompatibilityMode);

// The marker of a compatibility policy's id, matched without regard to case.
inline constexpr std::string_view kDupeCompatibilityMarker = "/duplicate-compat/";

// One test on one dimension.
struct DupeSetPredicate {
  std::optional<std::vector<std::string>> ValueTokens;  // omitted when empty
  DupeDimension Dimension;
  std::optional<std::vector<std::string>> Values;          // the value is one of these
  std::optional<std::vector<std::string>> ExcludedValues;  // the value is none of these
  bool RequiresComplete = false;
  bool MatchTarget = false;  // the candidate's value must equal the proposed release's
  bool Optional = false;     // may be left undecided
  friend bool operator==(const DupeSetPredicate&, const DupeSetPredicate&) = default;
};
STREV_JSON_DECLARE(DupeSetPredicate);

// One test of a rule.
struct DupeCondition {
  bool Optional = false;  // omitted when false
  DupeDimension Dimension;
  std::optional<std::vector<std::string>> TargetValues;     // of the proposed release
  std::optional<std::vector<std::string>> CandidateValues;  // of the existing candidate
  bool ValuesEqual = false;
  bool ValuesDifferent = false;
  bool RequiresComplete = false;
  bool MissingNotApplicable = false;
  friend bool operator==(const DupeCondition&, const DupeCondition&) = default;
};
STREV_JSON_DECLARE(DupeCondition);

struct DupeRule {
  std::string ID;
  std::string EvidenceID;  // blank falls back to the policy's
  std::optional<std::vector<DupeCondition>> Conditions;  // all must hold
  api::DupeRelation Relation;
  std::string ReasonCode;
  bool RequiresManualStep = false;
  int64_t Priority = 0;
  bool OverridesGeneral = false;
  friend bool operator==(const DupeRule&, const DupeRule&) = default;
};
STREV_JSON_DECLARE(DupeRule);

struct DupeSlot {
  std::string ID;
  std::optional<std::vector<DupeSetPredicate>> Predicates;
  std::string ReviewReason;
  friend bool operator==(const DupeSlot&, const DupeSlot&) = default;
};
STREV_JSON_DECLARE(DupeSlot);

struct DupeTargetReview {
  bool IncludeIndeterminate = false;  // omitted when false
  std::string ID;
  std::optional<std::vector<DupeSetPredicate>> Predicates;
  std::string Reason;
  friend bool operator==(const DupeTargetReview&, const DupeTargetReview&) = default;
};
STREV_JSON_DECLARE(DupeTargetReview);

// A smaller capacity, from 1 to the rule's, for the candidates these predicates select.
struct DupeSetCapacityOverride {
  std::optional<std::vector<DupeSetPredicate>> CandidatePredicates;
  int64_t Capacity = 0;
  friend bool operator==(const DupeSetCapacityOverride&, const DupeSetCapacityOverride&) = default;
};
STREV_JSON_DECLARE(DupeSetCapacityOverride);

struct DupeSetRule {
  bool RequireSameContent = false;  // omitted when false
  std::string ID;
  std::string EvidenceID;
  std::optional<std::vector<DupeSetPredicate>> TargetPredicates;
  std::optional<std::vector<DupeSetPredicate>> CandidatePredicates;
  int64_t Capacity = 0;  // at least 1
  std::optional<std::vector<DupeSetCapacityOverride>> CapacityOverrides;
  double MinimumSizeSeparationPercent = 0;  // from 0 up to, not including, 100
  friend bool operator==(const DupeSetRule&, const DupeSetRule&) = default;
};
STREV_JSON_DECLARE(DupeSetRule);

struct DupeGroupRestriction {
  bool Enabled = false;
  std::string Group;
  friend bool operator==(const DupeGroupRestriction&, const DupeGroupRestriction&) = default;
};
STREV_JSON_DECLARE(DupeGroupRestriction);

struct DupeSearchScope {
  int64_t MaxPages = 0;  // the assessment reads 100 pages when below 1
  friend bool operator==(const DupeSearchScope&, const DupeSearchScope&) = default;
};
STREV_JSON_DECLARE(DupeSearchScope);

struct DupePolicy {
  std::function<std::vector<api::TrackerQuestionnaireField>(const PreparationInput&)> Questionnaire;
  std::function<std::pair<api::DupeReleaseEvidence, std::vector<api::DupeComparisonEvidence>>(const api::UploadSubject&)>
      TargetEvidence;
  std::function<api::DupeEvidenceDecision(const api::DupeEvidenceContext&)> CompareEvidence;
  std::function<std::string(const api::UploadSubject&)> TargetSlot;
  std::function<api::DupeRelation(const std::string& target_slot, const std::string& candidate_slot,
                                  const std::vector<std::string>& target_names, const std::string& candidate_name)>
      CompareSlots;
  bool StaffTokenOverride = false;  // omitted when false
  std::function<bool(const config::TrackerConfig&, const api::DuplicateSubject&,
                     const std::vector<api::DupeCandidateEvaluation>&)>
      StaffTokenOverrideRequired;
  std::function<std::map<std::string, std::string>(const PreparationInput&)> DecisionInputs;
  std::string ID;
  std::string EvidenceID;
  DupeGroupRestriction GroupRestriction;
  bool ExactMatchOnly = false;                 // omitted when false
  bool PackContainmentRequiresReview = false;  // omitted when false
  std::function<std::string(const api::UploadSubject&, bool internal)> TargetReleaseOrigin;
  std::string DefaultTitleEdition;
  DupeSearchScope SearchScope;
  std::optional<std::vector<DupeSlot>> Slots;                      // omitted when empty
  std::optional<std::vector<DupeTargetReview>> TargetReviewRules;  // omitted when empty
  std::optional<std::vector<DupeDimension>> SlotDimensions;
  std::optional<std::vector<DupeDimension>> OptionalSlotDimensions;
  std::optional<std::vector<DupeDimension>> CompleteSlotDimensions;
  std::optional<std::vector<DupeDimension>> RequiredDimensions;
  std::optional<std::vector<DupeDimension>> SuppressGeneralCoexistence;
  DupeHDRSlotMode HDRSlotMode;
  DupeHDRPartialMode HDRPartialMode;
  DupeHDRCompatibilityMode HDRCompatibilityMode;
  bool RequireDolbyVisionProfile = false;
  bool DolbyVisionProfile5Slot = false;
  bool SlotContradictionsRequireManualReview = false;
  std::optional<std::vector<DupeRule>> CoexistenceRules;
  std::optional<std::vector<DupeRule>> PrecedenceRules;
  std::optional<std::vector<DupeRule>> ManualReviewRules;
  std::optional<std::vector<DupeSetRule>> SetRules;
  double SizeVariancePercent = 0;  // 0 or less: no size-variance test
  std::optional<std::vector<std::string>> SizeVarianceResolutions;
  std::optional<std::vector<std::string>> SizeVarianceTypes;
  bool TrumpableOverridesSlot = false;
};
STREV_JSON_DECLARE(DupePolicy);

// The policy of a tracker that declares none: ID the name trimmed and lower-cased followed by
// "/duplicate-compat/v1", 100 pages of search; everything else empty.
DupePolicy compatibilityDupePolicy(std::string_view tracker);

// The first failed check, in the order: id, evidence of an automatic policy, slots, target
// reviews, the coexistence, precedence and manual-review rules (one id space, continued by
// the set rules), then the set rules.
Result<void> validateDupePolicy(const DupePolicy& policy);

// The rule's evidence id trimmed, or the policy's trimmed when the rule's is blank.
std::string firstPolicyEvidenceID(std::string_view rule_evidence_id, std::string_view policy_evidence_id);

// A copy that shares no list with the policy. The rule lists, every rule's conditions and
// every predicate list of set rules, overrides, slots and target reviews are present even
// when empty; every other list is absent when empty. Hooks are copied as they are.
DupePolicy cloneDupePolicy(const DupePolicy& policy);

// Two rules, both with evidence id E and OverridesGeneral, with K = A "_over_" B ("-" read
// as "_"): "proposed_K" (a proposed A trumps an existing B of the same resolution) and
// "existing_K" (an existing A is preferred over a proposed B).
std::vector<DupeRule> DirectionalMediaKindRules(std::string_view evidence_id, std::string_view preferred_kind,
                                                std::string_view other_kind);

}  // namespace strev::trackers
