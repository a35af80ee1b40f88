#include "trackers/dupe_policy.h"

#include <set>

#include "base/strings.h"
#include "json/record.h"

namespace strev::trackers {

STREV_JSON_RECORD(DupeSetPredicate,
                  STREV_JSON_FIELD(ValueTokens, "ValueTokens", json::kOmitEmpty),
                  STREV_JSON_FIELD(Dimension, "Dimension"),
                  STREV_JSON_FIELD(Values, "Values"),
                  STREV_JSON_FIELD(ExcludedValues, "ExcludedValues"),
                  STREV_JSON_FIELD(RequiresComplete, "RequiresComplete"),
                  STREV_JSON_FIELD(MatchTarget, "MatchTarget"),
                  STREV_JSON_FIELD(Optional, "Optional"))

STREV_JSON_RECORD(DupeCondition,
                  STREV_JSON_FIELD(Optional, "Optional", json::kOmitEmpty),
                  STREV_JSON_FIELD(Dimension, "Dimension"),
                  STREV_JSON_FIELD(TargetValues, "TargetValues"),
                  STREV_JSON_FIELD(CandidateValues, "CandidateValues"),
                  STREV_JSON_FIELD(ValuesEqual, "ValuesEqual"),
                  STREV_JSON_FIELD(ValuesDifferent, "ValuesDifferent"),
                  STREV_JSON_FIELD(RequiresComplete, "RequiresComplete"),
                  STREV_JSON_FIELD(MissingNotApplicable, "MissingNotApplicable"))

STREV_JSON_RECORD(DupeRule,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(EvidenceID, "EvidenceID"),
                  STREV_JSON_FIELD(Conditions, "Conditions"),
                  STREV_JSON_FIELD(Relation, "Relation"),
                  STREV_JSON_FIELD(ReasonCode, "ReasonCode"),
                  STREV_JSON_FIELD(RequiresManualStep, "RequiresManualStep"),
                  STREV_JSON_FIELD(Priority, "Priority"),
                  STREV_JSON_FIELD(OverridesGeneral, "OverridesGeneral"))

STREV_JSON_RECORD(DupeSlot,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Predicates, "Predicates"),
                  STREV_JSON_FIELD(ReviewReason, "ReviewReason"))

STREV_JSON_RECORD(DupeTargetReview,
                  STREV_JSON_FIELD(IncludeIndeterminate, "IncludeIndeterminate", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Predicates, "Predicates"),
                  STREV_JSON_FIELD(Reason, "Reason"))

STREV_JSON_RECORD(DupeSetCapacityOverride,
                  STREV_JSON_FIELD(CandidatePredicates, "CandidatePredicates"),
                  STREV_JSON_FIELD(Capacity, "Capacity"))

STREV_JSON_RECORD(DupeSetRule,
                  STREV_JSON_FIELD(RequireSameContent, "RequireSameContent", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(EvidenceID, "EvidenceID"),
                  STREV_JSON_FIELD(TargetPredicates, "TargetPredicates"),
                  STREV_JSON_FIELD(CandidatePredicates, "CandidatePredicates"),
                  STREV_JSON_FIELD(Capacity, "Capacity"),
                  STREV_JSON_FIELD(CapacityOverrides, "CapacityOverrides"),
                  STREV_JSON_FIELD(MinimumSizeSeparationPercent, "MinimumSizeSeparationPercent"))

STREV_JSON_RECORD(DupeGroupRestriction,
                  STREV_JSON_FIELD(Enabled, "Enabled"),
                  STREV_JSON_FIELD(Group, "Group"))

STREV_JSON_RECORD(DupeSearchScope, STREV_JSON_FIELD(MaxPages, "MaxPages"))

STREV_JSON_RECORD(DupePolicy,
                  STREV_JSON_FIELD(StaffTokenOverride, "StaffTokenOverride", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(EvidenceID, "EvidenceID"),
                  STREV_JSON_FIELD(GroupRestriction, "GroupRestriction"),
                  STREV_JSON_FIELD(ExactMatchOnly, "ExactMatchOnly", json::kOmitEmpty),
                  STREV_JSON_FIELD(PackContainmentRequiresReview, "PackContainmentRequiresReview", json::kOmitEmpty),
                  STREV_JSON_FIELD(DefaultTitleEdition, "DefaultTitleEdition"),
                  STREV_JSON_FIELD(SearchScope, "SearchScope"),
                  STREV_JSON_FIELD(Slots, "Slots", json::kOmitEmpty),
                  STREV_JSON_FIELD(TargetReviewRules, "TargetReviewRules", json::kOmitEmpty),
                  STREV_JSON_FIELD(SlotDimensions, "SlotDimensions"),
                  STREV_JSON_FIELD(OptionalSlotDimensions, "OptionalSlotDimensions"),
                  STREV_JSON_FIELD(CompleteSlotDimensions, "CompleteSlotDimensions"),
                  STREV_JSON_FIELD(RequiredDimensions, "RequiredDimensions"),
                  STREV_JSON_FIELD(SuppressGeneralCoexistence, "SuppressGeneralCoexistence"),
                  STREV_JSON_FIELD(HDRSlotMode, "HDRSlotMode"),
                  STREV_JSON_FIELD(HDRPartialMode, "HDRPartialMode"),
                  STREV_JSON_FIELD(HDRCompatibilityMode, "HDRCompatibilityMode"),
                  STREV_JSON_FIELD(RequireDolbyVisionProfile, "RequireDolbyVisionProfile"),
                  STREV_JSON_FIELD(DolbyVisionProfile5Slot, "DolbyVisionProfile5Slot"),
                  STREV_JSON_FIELD(SlotContradictionsRequireManualReview, "SlotContradictionsRequireManualReview"),
                  STREV_JSON_FIELD(CoexistenceRules, "CoexistenceRules"),
                  STREV_JSON_FIELD(PrecedenceRules, "PrecedenceRules"),
                  STREV_JSON_FIELD(ManualReviewRules, "ManualReviewRules"),
                  STREV_JSON_FIELD(SetRules, "SetRules"),
                  STREV_JSON_FIELD(SizeVariancePercent, "SizeVariancePercent"),
                  STREV_JSON_FIELD(SizeVarianceResolutions, "SizeVarianceResolutions"),
                  STREV_JSON_FIELD(SizeVarianceTypes, "SizeVarianceTypes"),
                  STREV_JSON_FIELD(TrumpableOverridesSlot, "TrumpableOverridesSlot"))

namespace {

template <class T>
bool hasItems(const std::optional<std::vector<T>>& list) {
  return list.has_value() && !list->empty();
}

template <class T>
size_t itemCount(const std::optional<std::vector<T>>& list) {
  return list.has_value() ? list->size() : 0;
}

template <class T>
const std::vector<T>& itemsOf(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> kNone;
  return list.has_value() ? *list : kNone;
}

bool isCompatibilityPolicy(const DupePolicy& policy) {
  return ToLower(policy.ID).find(kDupeCompatibilityMarker) != std::string::npos;
}

bool isAutomaticPolicy(const DupePolicy& policy, bool compatibility) {
  if (policy.ExactMatchOnly || policy.PackContainmentRequiresReview) return true;
  if (compatibility) return false;
  // Manual-review rules alone do not make a policy automatic: they assert nothing.
  return hasItems(policy.SlotDimensions) || hasItems(policy.OptionalSlotDimensions) ||
         hasItems(policy.CompleteSlotDimensions) || hasItems(policy.RequiredDimensions) ||
         hasItems(policy.SuppressGeneralCoexistence) || hasItems(policy.CoexistenceRules) ||
         hasItems(policy.PrecedenceRules) || hasItems(policy.SetRules) || hasItems(policy.Slots) ||
         hasItems(policy.TargetReviewRules) || policy.SizeVariancePercent > 0;
}

Result<void> validateRule(const DupeRule& rule, const DupePolicy& policy, bool compatibility,
                          std::set<std::string>& seen) {
  const std::string id(TrimSpace(rule.ID));
  if (id.empty()) return Error::New("rule ID is empty");
  if (!seen.insert(id).second) return Errorf("duplicate rule ID {}", Quote(id));
  if (IsBlank(rule.Relation.str()) && !rule.RequiresManualStep) return Errorf("rule {} has no relation", Quote(id));
  if (!compatibility && !rule.RequiresManualStep && firstPolicyEvidenceID(rule.EvidenceID, policy.EvidenceID).empty()) {
    return Errorf("automatic rule {} has no evidence ID", Quote(id));
  }
  return Ok();
}

Result<void> validateSetRule(const DupeSetRule& rule, const DupePolicy& policy, std::set<std::string>& seen) {
  const std::string id(TrimSpace(rule.ID));
  if (id.empty()) return Error::New("set rule ID is empty");
  if (!seen.insert(id).second) return Errorf("duplicate rule ID {}", Quote(id));
  if (firstPolicyEvidenceID(rule.EvidenceID, policy.EvidenceID).empty()) {
    return Errorf("set rule {} has no evidence ID", Quote(id));
  }
  if (!hasItems(rule.TargetPredicates) || !hasItems(rule.CandidatePredicates)) {
    return Errorf("set rule {} has no target or candidate predicates", Quote(id));
  }
  if (rule.Capacity < 1) return Errorf("set rule {} has invalid capacity", Quote(id));
  if (rule.MinimumSizeSeparationPercent < 0 || rule.MinimumSizeSeparationPercent >= 100) {
    return Errorf("set rule {} has invalid size separation", Quote(id));
  }
  for (const DupeSetCapacityOverride& override : itemsOf(rule.CapacityOverrides)) {
    if (override.Capacity < 1 || override.Capacity > rule.Capacity || !hasItems(override.CandidatePredicates)) {
      return Errorf("set rule {} has invalid capacity override", Quote(id));
    }
  }
  return Ok();
}

// Lists the copy keeps present even when empty, and lists it drops when empty.
template <class T>
std::optional<std::vector<T>> presentList(const std::optional<std::vector<T>>& list) {
  return list.value_or(std::vector<T>{});
}

template <class T>
std::optional<std::vector<T>> absentWhenEmpty(const std::optional<std::vector<T>>& list) {
  if (!hasItems(list)) return std::nullopt;
  return list;
}

DupeSetPredicate clonePredicate(const DupeSetPredicate& predicate) {
  DupeSetPredicate copy = predicate;
  copy.ValueTokens = absentWhenEmpty(predicate.ValueTokens);
  copy.Values = absentWhenEmpty(predicate.Values);
  copy.ExcludedValues = absentWhenEmpty(predicate.ExcludedValues);
  return copy;
}

std::optional<std::vector<DupeSetPredicate>> clonePredicates(const std::optional<std::vector<DupeSetPredicate>>& list,
                                                             bool keep_present) {
  if (!hasItems(list)) return keep_present ? std::optional<std::vector<DupeSetPredicate>>(std::vector<DupeSetPredicate>{})
                                           : std::nullopt;
  std::vector<DupeSetPredicate> copy;
  copy.reserve(list->size());
  for (const DupeSetPredicate& predicate : *list) copy.push_back(clonePredicate(predicate));
  return copy;
}

DupeRule cloneRule(const DupeRule& rule) {
  DupeRule copy = rule;
  std::vector<DupeCondition> conditions;
  for (const DupeCondition& condition : itemsOf(rule.Conditions)) {
    DupeCondition c = condition;
    c.TargetValues = absentWhenEmpty(condition.TargetValues);
    c.CandidateValues = absentWhenEmpty(condition.CandidateValues);
    conditions.push_back(std::move(c));
  }
  copy.Conditions = std::move(conditions);
  return copy;
}

std::optional<std::vector<DupeRule>> cloneRules(const std::optional<std::vector<DupeRule>>& rules) {
  std::vector<DupeRule> copy;
  for (const DupeRule& rule : itemsOf(rules)) copy.push_back(cloneRule(rule));
  return copy;
}

}  // namespace

DupePolicy compatibilityDupePolicy(std::string_view tracker) {
  DupePolicy policy;
  policy.ID = ToLower(TrimSpace(tracker)) + "/duplicate-compat/v1";
  policy.SearchScope.MaxPages = 100;
  return policy;
}

std::string firstPolicyEvidenceID(std::string_view rule_evidence_id, std::string_view policy_evidence_id) {
  const std::string_view own = TrimSpace(rule_evidence_id);
  if (!own.empty()) return std::string(own);
  return std::string(TrimSpace(policy_evidence_id));
}

Result<void> validateDupePolicy(const DupePolicy& policy) {
  if (IsBlank(policy.ID)) return Error::New("policy ID is empty");
  const bool compatibility = isCompatibilityPolicy(policy);
  if (isAutomaticPolicy(policy, compatibility) && IsBlank(policy.EvidenceID)) {
    return Error::New("automatic policy has no evidence ID");
  }
  for (const DupeSlot& slot : itemsOf(policy.Slots)) {
    if (IsBlank(slot.ID) || !hasItems(slot.Predicates)) return Error::New("slot has no ID or predicates");
  }
  for (const DupeTargetReview& review : itemsOf(policy.TargetReviewRules)) {
    if (IsBlank(review.ID) || IsBlank(review.Reason) || !hasItems(review.Predicates)) {
      return Error::New("target review has no ID, reason, or predicates");
    }
  }
  std::set<std::string> seen;
  for (const auto* rules : {&policy.CoexistenceRules, &policy.PrecedenceRules, &policy.ManualReviewRules}) {
    for (const DupeRule& rule : itemsOf(*rules)) TRY(validateRule(rule, policy, compatibility, seen));
  }
  for (const DupeSetRule& rule : itemsOf(policy.SetRules)) TRY(validateSetRule(rule, policy, seen));
  return Ok();
}

DupePolicy cloneDupePolicy(const DupePolicy& policy) {
  DupePolicy copy = policy;
  if (hasItems(policy.Slots)) {
    std::vector<DupeSlot> slots;
    for (const DupeSlot& slot : *policy.Slots) {
      DupeSlot s = slot;
      s.Predicates = clonePredicates(slot.Predicates, true);
      slots.push_back(std::move(s));
    }
    copy.Slots = std::move(slots);
  } else {
    copy.Slots.reset();
  }
  if (hasItems(policy.TargetReviewRules)) {
    std::vector<DupeTargetReview> reviews;
    for (const DupeTargetReview& review : *policy.TargetReviewRules) {
      DupeTargetReview r = review;
      r.Predicates = clonePredicates(review.Predicates, true);
      reviews.push_back(std::move(r));
    }
    copy.TargetReviewRules = std::move(reviews);
  } else {
    copy.TargetReviewRules.reset();
  }
  copy.SlotDimensions = absentWhenEmpty(policy.SlotDimensions);
  copy.OptionalSlotDimensions = absentWhenEmpty(policy.OptionalSlotDimensions);
  copy.CompleteSlotDimensions = absentWhenEmpty(policy.CompleteSlotDimensions);
  copy.RequiredDimensions = absentWhenEmpty(policy.RequiredDimensions);
  copy.SuppressGeneralCoexistence = absentWhenEmpty(policy.SuppressGeneralCoexistence);
  copy.CoexistenceRules = cloneRules(policy.CoexistenceRules);
  copy.PrecedenceRules = cloneRules(policy.PrecedenceRules);
  copy.ManualReviewRules = cloneRules(policy.ManualReviewRules);
  std::vector<DupeSetRule> set_rules;
  for (const DupeSetRule& rule : itemsOf(policy.SetRules)) {
    DupeSetRule r = rule;
    r.TargetPredicates = clonePredicates(rule.TargetPredicates, true);
    r.CandidatePredicates = clonePredicates(rule.CandidatePredicates, true);
    if (hasItems(rule.CapacityOverrides)) {
      std::vector<DupeSetCapacityOverride> overrides;
      for (const DupeSetCapacityOverride& override : *rule.CapacityOverrides) {
        overrides.push_back({clonePredicates(override.CandidatePredicates, true), override.Capacity});
      }
      r.CapacityOverrides = std::move(overrides);
    } else {
      r.CapacityOverrides.reset();
    }
    set_rules.push_back(std::move(r));
  }
  copy.SetRules = std::move(set_rules);
  copy.SizeVarianceResolutions = absentWhenEmpty(policy.SizeVarianceResolutions);
  copy.SizeVarianceTypes = absentWhenEmpty(policy.SizeVarianceTypes);
  return copy;
}

std::vector<DupeRule> DirectionalMediaKindRules(std::string_view evidence_id, std::string_view preferred_kind,
                                                std::string_view other_kind) {
  const std::string evidence(TrimSpace(evidence_id));
  const std::string preferred(TrimSpace(preferred_kind));
  const std::string other(TrimSpace(other_kind));
  std::string key = preferred + "_over_" + other;
  for (char& c : key) {
    if (c == '-') c = '_';
  }
  auto rule = [&](std::string id, api::DupeRelation relation, const std::string& target, const std::string& candidate) {
    DupeRule r;
    r.ID = std::move(id);
    r.EvidenceID = evidence;
    r.Relation = std::move(relation);
    r.OverridesGeneral = true;
    DupeCondition kind;
    kind.Dimension = DupeDimensionMediaKind;
    kind.TargetValues = std::vector<std::string>{target};
    kind.CandidateValues = std::vector<std::string>{candidate};
    DupeCondition resolution;
    resolution.Dimension = DupeDimensionResolution;
    resolution.ValuesEqual = true;
    resolution.RequiresComplete = true;
    r.Conditions = std::vector<DupeCondition>{kind, resolution};
    return r;
  };
  return {rule("proposed_" + key, api::DupeRelationProposedTrumps, preferred, other),
          rule("existing_" + key, api::DupeRelationExistingPreferred, other, preferred)};
}

}  // namespace strev::trackers
