#include "trackers/dupe_policy.h"

#include <gtest/gtest.h>

#include "json/codec.h"

namespace strev::trackers {
namespace dupe_policy_test {

DupeSetPredicate predicate(std::string_view dimension, std::vector<std::string> values) {
  DupeSetPredicate p;
  p.Dimension = DupeDimension(dimension);
  p.Values = std::move(values);
  return p;
}

DupeRule rule(std::string id, std::string relation, std::string evidence = "") {
  DupeRule r;
  r.ID = std::move(id);
  r.Relation = api::DupeRelation(std::move(relation));
  r.EvidenceID = std::move(evidence);
  return r;
}

DupeSetRule setRule(std::string id, int64_t capacity) {
  DupeSetRule r;
  r.ID = std::move(id);
  r.TargetPredicates = std::vector<DupeSetPredicate>{predicate("resolution", {"1080p"})};
  r.CandidatePredicates = std::vector<DupeSetPredicate>{predicate("type", {"ENCODE"})};
  r.Capacity = capacity;
  return r;
}

// A valid automatic policy that each case below breaks in one way.
DupePolicy validPolicy() {
  DupePolicy policy;
  policy.ID = "blu/duplicates/v1";
  policy.EvidenceID = "blu-rules-2024";
  policy.SlotDimensions = std::vector<DupeDimension>{DupeDimension("resolution")};
  policy.CoexistenceRules = std::vector<DupeRule>{rule("hdr_and_sdr", "coexists")};
  policy.SetRules = std::vector<DupeSetRule>{setRule("two_encodes", 2)};
  return policy;
}

TEST(ValidateDupePolicyTest, Messages) {
  struct Case {
    std::string name;
    std::function<void(DupePolicy&)> change;
    std::string want;  // empty: valid
  } cases[] = {
      {"valid", [](DupePolicy&) {}, ""},
      {"blank id", [](DupePolicy& p) { p.ID = "  "; }, "policy ID is empty"},
      {"automatic without evidence", [](DupePolicy& p) { p.EvidenceID = " "; }, "automatic policy has no evidence ID"},
      {"exact match only makes a compatibility policy automatic",
       [](DupePolicy& p) {
         p = compatibilityDupePolicy("BLU");
         p.ExactMatchOnly = true;
       },
       "automatic policy has no evidence ID"},
      {"slot without predicates",
       [](DupePolicy& p) { p.Slots = std::vector<DupeSlot>{{"hd", std::vector<DupeSetPredicate>{}, ""}}; },
       "slot has no ID or predicates"},
      {"target review without reason",
       [](DupePolicy& p) {
         p.TargetReviewRules =
             std::vector<DupeTargetReview>{{false, "r", std::vector<DupeSetPredicate>{predicate("type", {"x"})}, " "}};
       },
       "target review has no ID, reason, or predicates"},
      {"rule without id", [](DupePolicy& p) { p.PrecedenceRules = std::vector<DupeRule>{rule(" ", "proposed_trumps")}; },
       "rule ID is empty"},
      {"rule id repeated across lists",
       [](DupePolicy& p) { p.ManualReviewRules = std::vector<DupeRule>{rule(" hdr_and_sdr ", "manual_review")}; },
       "duplicate rule ID \"hdr_and_sdr\""},
      {"rule without relation", [](DupePolicy& p) { p.PrecedenceRules = std::vector<DupeRule>{rule("webdl", "")}; },
       "rule \"webdl\" has no relation"},
      {"set rule repeats a rule id",
       [](DupePolicy& p) { p.SetRules = std::vector<DupeSetRule>{setRule("hdr_and_sdr", 1)}; },
       "duplicate rule ID \"hdr_and_sdr\""},
      {"set rule without id", [](DupePolicy& p) { p.SetRules = std::vector<DupeSetRule>{setRule("", 1)}; },
       "set rule ID is empty"},
      {"set rule without candidates",
       [](DupePolicy& p) { (*p.SetRules)[0].CandidatePredicates = std::vector<DupeSetPredicate>{}; },
       "set rule \"two_encodes\" has no target or candidate predicates"},
      {"capacity 0", [](DupePolicy& p) { (*p.SetRules)[0].Capacity = 0; }, "set rule \"two_encodes\" has invalid capacity"},
      {"separation 99.9", [](DupePolicy& p) { (*p.SetRules)[0].MinimumSizeSeparationPercent = 99.9; }, ""},
      {"separation 100", [](DupePolicy& p) { (*p.SetRules)[0].MinimumSizeSeparationPercent = 100; },
       "set rule \"two_encodes\" has invalid size separation"},
      {"separation below 0", [](DupePolicy& p) { (*p.SetRules)[0].MinimumSizeSeparationPercent = -0.5; },
       "set rule \"two_encodes\" has invalid size separation"},
      {"override within capacity",
       [](DupePolicy& p) {
         (*p.SetRules)[0].CapacityOverrides = std::vector<DupeSetCapacityOverride>{
             {std::vector<DupeSetPredicate>{predicate("source", {"WEB"})}, 2}};
       },
       ""},
      {"override above capacity",
       [](DupePolicy& p) {
         (*p.SetRules)[0].CapacityOverrides = std::vector<DupeSetCapacityOverride>{
             {std::vector<DupeSetPredicate>{predicate("source", {"WEB"})}, 3}};
       },
       "set rule \"two_encodes\" has invalid capacity override"},
      {"override without predicates",
       [](DupePolicy& p) { (*p.SetRules)[0].CapacityOverrides = std::vector<DupeSetCapacityOverride>{{std::nullopt, 1}}; },
       "set rule \"two_encodes\" has invalid capacity override"},
  };
  for (const auto& c : cases) {
    DupePolicy policy = validPolicy();
    c.change(policy);
    auto result = validateDupePolicy(policy);
    if (c.want.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message(), c.want) << c.name;
    }
  }
}

TEST(ValidateDupePolicyTest, EvidenceRules) {
  // A compatibility policy, marker in any case, needs no evidence for its coexistence rules.
  DupePolicy compat;
  compat.ID = "blu/Duplicate-Compat/v1";
  compat.CoexistenceRules = std::vector<DupeRule>{rule("a", "coexists")};
  EXPECT_TRUE(validateDupePolicy(compat).has_value());
  compat.ID = "blu/duplicates/v1";
  EXPECT_EQ(validateDupePolicy(compat).error().message(), "automatic policy has no evidence ID");
  // ...but a set rule needs evidence even there.
  compat.ID = "blu/duplicate-compat/v1";
  compat.SetRules = std::vector<DupeSetRule>{setRule("s", 1)};
  EXPECT_EQ(validateDupePolicy(compat).error().message(), "set rule \"s\" has no evidence ID");

  // Manual-review rules alone: no evidence needed.
  DupePolicy manual;
  manual.ID = "hdt/review/v1";
  DupeRule review = rule("pack_review", "");
  review.RequiresManualStep = true;
  manual.ManualReviewRules = std::vector<DupeRule>{review};
  EXPECT_TRUE(validateDupePolicy(manual).has_value());
  // An automatic rule among them needs an evidence id, its own or the policy's.
  manual.ManualReviewRules->push_back(rule("needs_evidence", "manual_review"));
  EXPECT_EQ(validateDupePolicy(manual).error().message(), "automatic rule \"needs_evidence\" has no evidence ID");
  (*manual.ManualReviewRules)[1].EvidenceID = " rules#4 ";
  EXPECT_TRUE(validateDupePolicy(manual).has_value());
}

TEST(CompatibilityDupePolicyTest, IdAndPages) {
  const DupePolicy policy = compatibilityDupePolicy("  AITHER ");
  EXPECT_EQ(policy.ID, "aither/duplicate-compat/v1");
  EXPECT_EQ(policy.SearchScope.MaxPages, 100);
  EXPECT_TRUE(validateDupePolicy(policy).has_value());
  EXPECT_EQ(firstPolicyEvidenceID("  ", " policy "), "policy");
  EXPECT_EQ(firstPolicyEvidenceID(" own ", "policy"), "own");
}

TEST(DirectionalMediaKindRulesTest, WebDownloadOverWebRip) {
  const std::vector<DupeRule> rules = DirectionalMediaKindRules(" aither-rules ", "web_dl", " web-rip");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].ID, "proposed_web_dl_over_web_rip");
  EXPECT_EQ(rules[0].Relation, api::DupeRelationProposedTrumps);
  EXPECT_EQ(rules[1].ID, "existing_web_dl_over_web_rip");
  EXPECT_EQ(rules[1].Relation, api::DupeRelationExistingPreferred);
  for (const DupeRule& r : rules) {
    EXPECT_EQ(r.EvidenceID, "aither-rules");
    EXPECT_TRUE(r.OverridesGeneral);
    ASSERT_TRUE(r.Conditions.has_value());
    ASSERT_EQ(r.Conditions->size(), 2u);
    EXPECT_EQ((*r.Conditions)[1].Dimension, DupeDimensionResolution);
    EXPECT_TRUE((*r.Conditions)[1].ValuesEqual);
    EXPECT_TRUE((*r.Conditions)[1].RequiresComplete);
  }
  // The kinds keep their own spelling in the values.
  EXPECT_EQ((*rules[0].Conditions)[0].TargetValues, (std::vector<std::string>{"web_dl"}));
  EXPECT_EQ((*rules[0].Conditions)[0].CandidateValues, (std::vector<std::string>{"web-rip"}));
  EXPECT_EQ((*rules[1].Conditions)[0].TargetValues, (std::vector<std::string>{"web-rip"}));
  EXPECT_EQ((*rules[1].Conditions)[0].CandidateValues, (std::vector<std::string>{"web_dl"}));

  DupePolicy policy = compatibilityDupePolicy("AITHER");
  policy.ID = "aither/duplicates/v1";
  policy.EvidenceID = "aither-rules";
  policy.PrecedenceRules = rules;
  EXPECT_TRUE(validateDupePolicy(policy).has_value());
}

TEST(CloneDupePolicyTest, PresentAndAbsentLists) {
  DupePolicy policy;
  policy.ID = "x/v1";
  policy.SlotDimensions = std::vector<DupeDimension>{};  // empty: absent in the copy
  policy.SizeVarianceTypes = std::vector<std::string>{"ENCODE"};
  DupeRule r = rule("r", "coexists");
  r.Conditions = std::nullopt;
  DupeCondition condition;
  condition.TargetValues = std::vector<std::string>{};
  r.Conditions = std::vector<DupeCondition>{condition};
  policy.PrecedenceRules = std::vector<DupeRule>{r, rule("bare", "coexists")};
  DupeSetRule s = setRule("s", 1);
  s.CapacityOverrides = std::vector<DupeSetCapacityOverride>{};
  policy.SetRules = std::vector<DupeSetRule>{s};
  policy.Slots = std::vector<DupeSlot>{{"slot", std::nullopt, "why"}};

  const DupePolicy copy = cloneDupePolicy(policy);
  // Rule lists and the lists inside rules are present even when empty or absent.
  ASSERT_TRUE(copy.CoexistenceRules.has_value());
  EXPECT_TRUE(copy.CoexistenceRules->empty());
  ASSERT_TRUE(copy.ManualReviewRules.has_value());
  ASSERT_TRUE((*copy.PrecedenceRules)[1].Conditions.has_value());
  EXPECT_TRUE((*copy.PrecedenceRules)[1].Conditions->empty());
  ASSERT_TRUE((*copy.Slots)[0].Predicates.has_value());
  EXPECT_TRUE((*copy.Slots)[0].Predicates->empty());
  // Every other list is absent when empty.
  EXPECT_FALSE(copy.SlotDimensions.has_value());
  EXPECT_FALSE(copy.OptionalSlotDimensions.has_value());
  EXPECT_FALSE(copy.TargetReviewRules.has_value());
  EXPECT_FALSE((*copy.PrecedenceRules)[0].Conditions->front().TargetValues.has_value());
  EXPECT_FALSE((*copy.SetRules)[0].CapacityOverrides.has_value());
  EXPECT_EQ(copy.SizeVarianceTypes, policy.SizeVarianceTypes);

  // The copy shares nothing with the original.
  DupePolicy changed = cloneDupePolicy(policy);
  (*changed.SetRules)[0].TargetPredicates->front().Values->push_back("2160p");
  changed.SizeVarianceTypes->push_back("REMUX");
  EXPECT_EQ((*policy.SetRules)[0].TargetPredicates->front().Values->size(), 1u);
  EXPECT_EQ(policy.SizeVarianceTypes->size(), 1u);
}

TEST(DupePolicyJSONTest, HooksNeverWrittenAndOmitEmptyFields) {
  DupePolicy policy = compatibilityDupePolicy("BLU");
  policy.TargetSlot = [](const api::UploadSubject&) { return std::string("slot"); };
  auto compat = json::Marshal(policy);
  ASSERT_TRUE(compat.has_value());
  EXPECT_EQ(*compat,
            R"({"ID":"blu/duplicate-compat/v1","EvidenceID":"","GroupRestriction":{"Enabled":false,"Group":""},)"
            R"("DefaultTitleEdition":"","SearchScope":{"MaxPages":100},"SlotDimensions":null,)"
            R"("OptionalSlotDimensions":null,"CompleteSlotDimensions":null,"RequiredDimensions":null,)"
            R"("SuppressGeneralCoexistence":null,"HDRSlotMode":"","HDRPartialMode":"","HDRCompatibilityMode":"",)"
            R"("RequireDolbyVisionProfile":false,"DolbyVisionProfile5Slot":false,)"
            R"("SlotContradictionsRequireManualReview":false,"CoexistenceRules":null,"PrecedenceRules":null,)"
            R"("ManualReviewRules":null,"SetRules":null,"SizeVariancePercent":0,"SizeVarianceResolutions":null,)"
            R"("SizeVarianceTypes":null,"TrumpableOverridesSlot":false})");

  // Absent and empty stay apart; omitempty members appear only when set.
  policy.StaffTokenOverride = true;
  policy.CoexistenceRules = std::vector<DupeRule>{};
  DupeCondition optional;
  optional.Optional = true;
  DupeRule with_condition = rule("r", "coexists");
  with_condition.Conditions = std::vector<DupeCondition>{optional};
  policy.PrecedenceRules = std::vector<DupeRule>{with_condition};
  auto encoded = json::Marshal(policy);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_NE(encoded->find(R"({"StaffTokenOverride":true,"ID")"), std::string::npos) << *encoded;
  EXPECT_NE(encoded->find(R"("CoexistenceRules":[],)"), std::string::npos) << *encoded;
  EXPECT_NE(encoded->find(R"("Conditions":[{"Optional":true,"Dimension":"","TargetValues":null,)"), std::string::npos)
      << *encoded;
}

}  // namespace dupe_policy_test
}  // namespace strev::trackers
