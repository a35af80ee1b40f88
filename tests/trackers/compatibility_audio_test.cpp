#include "trackers/compatibility_audio.h"

#include <gtest/gtest.h>

#include "language_fixtures.h"

namespace compatibility_audio_test {

using namespace strev;
using namespace strev::trackers;
using namespace language_fixtures;
using Strings = std::vector<std::string>;

TEST(CompatibilityAudio, CodecsAndLanguages) {
  struct Case {
    std::string codec;
    bool want;
  } codecs[] = {{" e-ac-3 ", true}, {"ddp", true}, {"DD+", true}, {"AC-3", true}, {"E-AC3", true},
                {"TrueHD", false},  {"DTS", false}, {"", false}};
  for (const auto& c : codecs) EXPECT_EQ(DolbyCompatibilityCodec(c.codec), c.want) << c.codec;

  EXPECT_EQ(KnownCompatibilityLanguages({"English", "eng", "en"}).size(), 1u);
  EXPECT_EQ(KnownCompatibilityLanguages({"fr", "en"}), KnownCompatibilityLanguages({"English", "French"}));
  EXPECT_TRUE(KnownCompatibilityLanguages({"English", "und"}).empty());
  EXPECT_TRUE(KnownCompatibilityLanguages({}).empty());
}

TEST(CompatibilityAudio, AutomaticMixes) {
  auto commentary = track({.id = "c", .langs = {"en"}});
  commentary.Commentary = true;
  auto oneMix = facts({"en"}, {"en"}, {{.id = "m1", .langs = {"en"}, .codec = "TrueHD Atmos"},
                                       {.id = "c1", .langs = {"English"}, .codec = "AC-3"}});
  auto twoMixes = facts({"en"}, {"en"}, {{.id = "m1", .langs = {"en"}, .codec = "TrueHD"},
                                         {.id = "m2", .langs = {"en"}, .codec = "TrueHD"},
                                         {.id = "c1", .role = "compatibility", .langs = {"en"}, .codec = "AC-3"}});
  auto otherFile = facts({"en"}, {"en"}, {{.id = "m1", .langs = {"en"}, .codec = "TrueHD", .resource = "f2"},
                                          {.id = "c1", .langs = {"en"}, .codec = "AC-3"}});
  auto otherLanguage = facts({"en"}, {"en"}, {{.id = "m1", .langs = {"fr"}, .codec = "TrueHD"},
                                              {.id = "c1", .langs = {"en"}, .codec = "AC-3"}});
  auto unknownCodec = facts({"en"}, {"en"}, {{.id = "m1", .langs = {"en"}, .codec = ""},
                                             {.id = "c1", .langs = {"en"}, .codec = "AC-3"}});
  auto c1 = [](const api::LanguageFacts& f) { return (*f.Tracks).back(); };
  EXPECT_FALSE(StandaloneDolbyAudio(commentary));
  EXPECT_EQ(AutomaticDolbyCompatibilityMix(oneMix, c1(oneMix)), "m1");
  EXPECT_EQ(AutomaticDolbyCompatibilityMix(twoMixes, c1(twoMixes)), "");
  EXPECT_EQ(CompatibilityAudioMixes(twoMixes, c1(twoMixes), true).size(), 2u);
  EXPECT_EQ(AutomaticDolbyCompatibilityMix(otherFile, c1(otherFile)), "");
  EXPECT_EQ(AutomaticDolbyCompatibilityMix(otherLanguage, c1(otherLanguage)), "");
  // A mix whose codec is not known yet still counts as TrueHD, but cannot be paired automatically.
  EXPECT_EQ(CompatibilityAudioMixes(unknownCodec, c1(unknownCodec), true).size(), 1u);
  EXPECT_EQ(AutomaticDolbyCompatibilityMix(unknownCodec, c1(unknownCodec)), "");
  auto embedded = c1(oneMix);
  embedded.Title = "English (Embedded Core)";
  EXPECT_EQ(AutomaticDolbyCompatibilityMix(oneMix, embedded), "");
}

TEST(CompatibilityAudio, AssignmentsUseAugmentingPaths) {
  using C = CompatibilityCompanion;
  struct Case {
    std::string name;
    Strings mixes;
    std::vector<C> companions;
    bool onePerMix, want;
  } cases[] = {
      // A greedy pass gives M1 to A and then finds nothing for M2; moving M1 over to B frees A.
      {"greedy fails, augmenting succeeds",
       {"M1", "M2"},
       {{.ID = "A", .Mixes = {"M1", "M2"}, .CanCover = true}, {.ID = "B", .Mixes = {"M1"}, .CanCover = true}},
       false,
       true},
      {"two mixes, one companion", {"M1", "M2"}, {{.ID = "A", .Mixes = {"M1", "M2"}, .CanCover = true}}, false, false},
      {"required companion that cannot cover, shared",
       {"M1"},
       {{.ID = "A", .Mixes = {"M1"}, .CanCover = true}, {.ID = "B", .Mixes = {"M1"}}},
       false,
       true},
      {"required companion that cannot cover, one per mix",
       {"M1"},
       {{.ID = "A", .Mixes = {"M1"}, .CanCover = true}, {.ID = "B", .Mixes = {"M1"}}},
       true,
       false},
      {"required companion without mixes", {}, {{.ID = "A"}}, false, false},
      {"optional companion without mixes", {}, {{.ID = "A", .Optional = true}}, true, true},
      {"required companion displaces an optional one",
       {},
       {{.ID = "A", .Mixes = {"X"}, .Optional = true}, {.ID = "B", .Mixes = {"X"}}},
       true,
       true},
      {"required holder moves elsewhere",
       {"M1"},
       {{.ID = "A", .Mixes = {"M1", "X"}, .CanCover = true}, {.ID = "B", .Mixes = {"M1"}, .CanCover = true}},
       true,
       true},
      {"three required companions, two mixes",
       {"M1"},
       {{.ID = "A", .Mixes = {"M1", "X"}, .CanCover = true},
        {.ID = "B", .Mixes = {"M1"}, .CanCover = true},
        {.ID = "C", .Mixes = {"X"}}},
       true,
       false},
      {"a companion that is also another's mix",
       {"M1"},
       {{.ID = "A", .Mixes = {"M1"}, .CanCover = true}, {.ID = "B", .Mixes = {"A"}, .Optional = true}},
       true,
       true},
      // B can only attach to A, which is itself a companion: one per mix, that double role is
      // taken away and B is left with nothing.
      {"required companion attached to a companion, one per mix",
       {"M1"},
       {{.ID = "A", .Mixes = {"M1"}, .CanCover = true}, {.ID = "B", .Mixes = {"A"}}},
       true,
       false},
      {"required companion attached to a companion, shared",
       {"M1"},
       {{.ID = "A", .Mixes = {"M1"}, .CanCover = true}, {.ID = "B", .Mixes = {"A"}}},
       false,
       true},
      {"empty mix id", {""}, {{.ID = "A", .Mixes = {""}, .CanCover = true}}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compatibilityAssignmentsPossible(c.mixes, c.companions, c.onePerMix), c.want) << c.name;
  }
}

TEST(CompatibilityAudio, ReviewMarksAnswerableFindings) {
  auto finding = [](std::string rule, std::string disposition, bool questionnaire = false) {
    api::RuleFailure f;
    f.Rule = std::move(rule);
    f.Disposition = api::RuleDisposition(disposition);
    f.QuestionnaireInput = questionnaire;
    return f;
  };
  auto mix = [](std::string id, std::string resource) {
    return track({.id = std::move(id), .codec = "TrueHD", .resource = std::move(resource)});
  };
  std::vector<api::RuleFailure> findings = {
      finding("language_compatibility_missing", "strict"), finding("language_compatibility_format", "strict"),
      finding("language_compatibility_format", "strict", true), finding("language_compatibility_count", "advisory")};
  std::vector<CompatibilityCompanion> companions = {{.ID = "c1", .ResourceID = "f1", .Mixes = {"m1"}, .CanCover = true}};
  ASSERT_TRUE(ReviewCompatibilityAssignments(findings, {mix("m1", "f1")}, companions, true));
  EXPECT_TRUE(findings[0].QuestionnaireInput);
  EXPECT_FALSE(findings[1].QuestionnaireInput);  // not selected: it was not a questionnaire finding
  EXPECT_TRUE(findings[2].QuestionnaireInput);
  EXPECT_FALSE(findings[3].QuestionnaireInput);

  // A mix in a resource without companions: no assignment, and the marks are cleared.
  EXPECT_FALSE(ReviewCompatibilityAssignments(findings, {mix("m1", "f1"), mix("m2", "f2")}, companions, true));
  EXPECT_FALSE(findings[0].QuestionnaireInput);
  EXPECT_FALSE(findings[2].QuestionnaireInput);

  // Two mixes in one resource with a single companion that may cover both.
  std::vector<api::RuleFailure> again = {finding("language_compatibility_missing", "strict")};
  std::vector<CompatibilityCompanion> both = {{.ID = "c1", .ResourceID = "f1", .Mixes = {"m1", "m2"}, .CanCover = true}};
  EXPECT_FALSE(ReviewCompatibilityAssignments(again, {mix("m1", "f1"), mix("m2", "f1")}, both, false));

  std::vector<api::RuleFailure> nothing = {finding("language_original", "strict")};
  EXPECT_FALSE(ReviewCompatibilityAssignments(nothing, {mix("m1", "f1")}, companions, false));
}

}  // namespace compatibility_audio_test
