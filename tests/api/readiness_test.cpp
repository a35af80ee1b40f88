#include "api/readiness.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace readiness_test {

TEST(RuleDispositionTest, MapsExactTextsOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"strict", "strict"},     {"advisory", "advisory"}, {"warning", "advisory"},  {"waivable", "waivable"},
      {"blocking", "waivable"}, {"", "waivable"},         {"Advisory", "strict"},   {" waivable", "strict"},
      {"WARNING", "strict"},    {"soft", "strict"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeRuleDisposition(RuleDisposition(c.in)), c.want) << c.in;
}

MetadataRequirement requirement(std::string scope, std::vector<std::string> fields, std::string disposition) {
  MetadataRequirement r;
  r.Scope = MetadataRequirementScope(scope);
  for (auto& f : fields) r.AnyOf.emplace_back(f);
  r.Disposition = RuleDisposition(disposition);
  return r;
}

std::vector<MetadataRequirementField> fields(std::vector<std::string> names) {
  std::vector<MetadataRequirementField> out;
  for (auto& n : names) out.emplace_back(n);
  return out;
}

TEST(MetadataRequirementSetTest, NormalisesIntoCanonicalOrder) {
  MetadataRequirementSet set;
  set.Version = " tracker-metadata-v2 ";
  set.InspectProgrammeTracks = true;
  set.Requirements = std::vector<MetadataRequirement>{
      requirement(" TV ", {" tmdb", "imdb", "tmdb", ""}, "warning"),
      requirement("", {"year"}, "strict"),
      requirement("tv", {"imdb", "tmdb "}, "advisory"),  // the same as the first once normalised
      requirement("movie", {"title"}, "strict"),
      requirement("movie", {"title"}, "blocking"),
      requirement("any", {"poster", "genres"}, "strict"),
  };
  const MetadataRequirementSet before = set;
  auto n = set.Normalize();
  ASSERT_TRUE(n);
  EXPECT_EQ(set, before);
  EXPECT_EQ(n->Version, "tracker-metadata-v2");
  EXPECT_TRUE(n->InspectProgrammeTracks);
  ASSERT_TRUE(n->Requirements);
  const auto& r = *n->Requirements;
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], requirement("any", {"genres", "poster"}, "strict"));
  EXPECT_EQ(r[1], requirement("any", {"year"}, "strict"));
  EXPECT_EQ(r[2], requirement("movie", {"title"}, "strict"));
  EXPECT_EQ(r[3], requirement("movie", {"title"}, "waivable"));
  EXPECT_EQ(r[4], requirement("tv", {"imdb", "tmdb"}, "advisory"));

  // The order of declaration does not change the normalised set, so neither its fingerprint.
  std::vector<MetadataRequirement> backwards(set.Requirements->rbegin(), set.Requirements->rend());
  MetadataRequirementSet reversed = set;
  reversed.Requirements = std::move(backwards);
  EXPECT_EQ(*CanonicalWorkflowFingerprint(*reversed.Normalize()), *CanonicalWorkflowFingerprint(*n));
}

TEST(MetadataRequirementSetTest, DispositionsAreKeptApartAdvisoryFirst) {
  MetadataRequirementSet set;
  set.Requirements = std::vector<MetadataRequirement>{requirement("tv", {"tvdb"}, "strict"),
                                                      requirement("tv", {"tvdb"}, "warning")};
  auto n = set.Normalize();
  ASSERT_TRUE(n);
  ASSERT_EQ(n->Requirements->size(), 2u);
  EXPECT_EQ((*n->Requirements)[0].Disposition, "advisory");
  EXPECT_EQ((*n->Requirements)[1].Disposition, "strict");
}

TEST(MetadataRequirementSetTest, FieldsJoinedWithNulSortBeforeLongerNames) {
  // "tmdb" + NUL + "x" sorts before "tmdb_id_only": a plain concatenation would not.
  MetadataRequirementSet set;
  set.Requirements = std::vector<MetadataRequirement>{requirement("tv", {"tmdb_id_only"}, "strict"),
                                                      requirement("tv", {"tmdb", "x"}, "strict")};
  auto n = set.Normalize();
  ASSERT_TRUE(n);
  EXPECT_EQ((*n->Requirements)[0].AnyOf, fields({"tmdb", "x"}));
}

TEST(MetadataRequirementSetTest, FailuresGiveAnEmptySet) {
  MetadataRequirementSet set;
  set.Version = "v";
  set.Requirements = std::vector<MetadataRequirement>{requirement("series", {"tmdb"}, "strict")};
  auto n = set.Normalize();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "unsupported metadata requirement scope");

  set.Requirements = std::vector<MetadataRequirement>{requirement("tv", {" ", ""}, "strict")};
  EXPECT_EQ(set.Normalize().error().message(), "metadata requirement requires at least one field");

  MetadataRequirementSet none;
  none.Version = " v2 ";
  none.Requirements = std::vector<MetadataRequirement>{};
  auto empty = none.Normalize();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Version, "v2");
  EXPECT_FALSE(empty->Requirements.has_value()) << "no requirements normalise to an absent list";
  EXPECT_EQ(*json::Marshal(*empty), R"({"version":"v2"})");
}

TEST(MetadataRequirementFieldsTest, TrimDropDeduplicateSort) {
  EXPECT_EQ(normalizeMetadataRequirementFields(fields({" tmdb", "imdb", "tmdb", ""})), fields({"imdb", "tmdb"}));
  EXPECT_TRUE(normalizeMetadataRequirementFields(fields({" ", "\t"})).empty());
}

InputReadinessSnapshot readiness() {
  InputReadinessSnapshot s;
  s.ID = InputReadinessSnapshotID("input_readiness_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 2;
  s.Release = {"/media/Film.2020.mkv", 1};
  s.FactInstructions = {ReleaseFactInstructionSnapshotID("facts_1"), 1};
  s.RequirementsFingerprint = WorkflowFingerprint(std::string(64, 'e'));
  s.Fields = {InputReadinessFieldOutcome{"", "title", std::nullopt, {TrackerID("BHD")}, InputReadinessFieldMissing,
                                         RuleDispositionStrict, ""}};
  s.Status = StageStatusBlocked;
  s.CreatedAt = Time::FromCivil(2024, 5, 6);
  return s;
}

TEST(InputReadinessSnapshotTest, RuleOrder) {
  struct Case {
    std::string name;
    std::function<void(InputReadinessSnapshot&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, ""},
      {"no id", [](auto& s) { s.ID = {}; }, "input readiness requires valid identity and timestamp"},
      {"no time", [](auto& s) { s.CreatedAt = {}; }, "input readiness requires valid identity and timestamp"},
      {"no workflow", [](auto& s) { s.WorkflowID = WorkflowID(" "); }, "input readiness requires a workflow"},
      {"generation 0", [](auto& s) { s.Release.Generation = 0; }, "input readiness requires an exact release"},
      {"no fact instructions", [](auto& s) { s.FactInstructions.Revision = 0; },
       "fact instructions revision must be positive"},
      {"bad requirements fingerprint", [](auto& s) { s.RequirementsFingerprint = {}; },
       "input readiness requires a requirements fingerprint"},
      {"blank key", [](auto& s) { s.Fields[0].Key = " "; }, "input readiness field key is required"},
      {"unknown status", [](auto& s) { s.Fields[0].Status = InputReadinessFieldStatus("needs_input"); },
       "input readiness field status is invalid"},
      {"dispositions are not checked", [](auto& s) { s.Fields[0].Disposition = RuleDisposition("odd"); }, ""},
  };
  for (const auto& c : cases) {
    InputReadinessSnapshot s = readiness();
    c.change(s);
    auto got = s.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(InputReadinessEvaluationTest, QuestionnairesForTheCallerAreNotSerialised) {
  InputReadinessEvaluation e;
  e.TrackerQuestionnaires = {TrackerQuestionnaire{"BHD", {}}};
  e.RequirementsFingerprint = WorkflowFingerprint(std::string(64, 'e'));
  EXPECT_EQ(*json::Marshal(e), R"({"requirementsFingerprint":")" + std::string(64, 'e') + R"("})");
}

}  // namespace readiness_test
}  // namespace strev::api
