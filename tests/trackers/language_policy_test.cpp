#include "trackers/language_policy.h"

#include <gtest/gtest.h>

#include "language_fixtures.h"

namespace language_policy_test {

using namespace strev;
using namespace strev::trackers;
using namespace language_fixtures;
using Strings = std::vector<std::string>;

Strings rules(const std::vector<api::RuleFailure>& failures) {
  Strings out;
  for (const auto& f : failures) out.push_back(f.Rule + "/" + f.Disposition.str() + "/" + f.EvidenceStatus.str());
  return out;
}

// Japanese original with an English dub, both on one file, complete evidence.
api::LanguageFacts anime() {
  auto f = facts({"ja"}, {"ja", "en"},
                 {{.id = "a1", .origin = "original", .langs = {"ja"}}, {.id = "a2", .origin = "dubbed", .langs = {"en"}}});
  f.SubtitleLanguages = Strings{"en"};
  return f;
}

TEST(LanguagePolicy, NothingToJudge) {
  LanguagePolicy strict = EnglishLanguagePolicy();
  strict.CompatibilityRequired = true;
  strict.OriginalFirst = "Prohibited";
  auto disc = subject(facts({"ja"}, {"es"}, {{.id = "d", .origin = "dubbed", .langs = {"es"}}}));
  disc.DiscType = "BDMV";
  EXPECT_TRUE(EvaluateLanguagePolicy(disc, strict).empty());
  disc.Type = "REMUX";  // a remux of a disc is judged
  EXPECT_FALSE(EvaluateLanguagePolicy(disc, strict).empty());
  EXPECT_TRUE(EvaluateLanguagePolicy(disc, LanguagePolicy{}).empty());
}

TEST(LanguagePolicy, DubbedTracks) {
  auto f = facts({"ja"}, {"ja", "es", "fr"},
                 {{.id = "a1", .origin = "original", .langs = {"ja"}}, {.id = "a2", .origin = "dubbed", .langs = {"es", "fr"}}});
  f.SubtitleLanguages = Strings{"en"};
  auto got = EvaluateLanguagePolicy(subject(f), {.ExtraDubs = "Prohibited"});
  ASSERT_EQ(rules(got), (Strings{"language_extra_dub/strict/complete", "language_extra_dub/strict/complete"}));
  const std::string advice =
      " Do not modify another group's release. Use a compliant source instead, then prepare that source again for "
      "fresh metadata and tracker checks.";
  EXPECT_EQ(got[0].Reason, "Prohibited — non-original, non-English programme dub: es (AITHER). Original: ja; "
                           "programme audio: ja, es, fr." + advice);
  EXPECT_TRUE(got[1].Reason.starts_with("Prohibited — non-original, non-English programme dub: fr"));

  // Trumpable dubs are graded without remediation advice.
  auto trumpable = EvaluateLanguagePolicy(subject(f), {.ExtraDubs = "Trumpable release"});
  ASSERT_EQ(trumpable.size(), 2u);
  EXPECT_EQ(trumpable[0].Disposition.str(), "waivable");
  EXPECT_EQ(trumpable[0].Reason.find("Do not modify"), std::string::npos);

  // Contradictory programme evidence: no per-dub findings, but the contradiction is reported.
  auto contradictory = facts({}, {"es"}, {{.id = "a2", .origin = "dubbed", .langs = {"es"}}}, "contradictory");
  EXPECT_EQ(rules(EvaluateLanguagePolicy(subject(contradictory), {.ExtraDubs = "Prohibited"})),
            Strings{"language_dub_evidence/strict/partial"});

  // A dub whose language is unknown names the track to identify.
  auto unknown = facts({"ja"}, {"ja"}, {{.id = "a1", .origin = "original", .langs = {"ja"}},
                                        {.id = "a2", .origin = "dubbed", .langs = {"und"}}});
  auto u = EvaluateLanguagePolicy(subject(unknown), {.ExtraDubs = "Guidance"});
  ASSERT_EQ(rules(u), Strings{"language_dub_evidence/advisory/partial"});
  EXPECT_TRUE(u[0].Reason.starts_with("Guidance — Unresolved: identify the confirmed dub's language"));
  EXPECT_EQ(u[0].LanguageCorrectionTrackIDs, Strings{"a2"});
}

TEST(LanguagePolicy, DubWithoutOriginalSoundtrack) {
  auto f = facts({}, {"en"}, {{.id = "a1", .origin = "dubbed", .langs = {"en"}}}, "partial");
  auto got = EvaluateLanguagePolicy(subject(f), {.OriginalAudio = "Guidance"});
  ASSERT_EQ(rules(got), Strings{"language_dub_original_evidence/advisory/partial"});
  EXPECT_TRUE(got[0].Reason.starts_with("Guidance — Unresolved: a confirmed dub requires original-soundtrack evidence"));

  // With an unresolved companion track, the companion's origin is asked for instead.
  auto g = facts({}, {"en", "de"}, {{.id = "a1", .origin = "dubbed", .langs = {"en"}}, {.id = "a2", .langs = {"de"}}});
  auto origin = EvaluateLanguagePolicy(subject(g), {.OriginalAudio = "Prohibited"});
  ASSERT_FALSE(origin.empty());
  EXPECT_EQ(origin[0].Rule, "language_dub_original_origin");
  EXPECT_TRUE(origin[0].Reason.ends_with(" A confirmed dub requires an original soundtrack for this tracker."));
  EXPECT_EQ(origin[0].AudioOriginCorrectionTrackIDs, Strings{"a2"});
}

TEST(LanguagePolicy, EnglishSubtitles) {
  auto foreign = anime();
  foreign.SubtitleLanguages = Strings{};
  auto zxx = facts({"zxx"}, {"zxx"}, {{.id = "a1", .origin = "original", .langs = {"zxx"}}});
  auto english = facts({"en"}, {"en"}, {{.id = "a1", .origin = "original", .langs = {"en"}}});
  auto japaneseOnly = facts({"ja"}, {"ja"}, {{.id = "a1", .origin = "original", .langs = {"ja"}}});
  auto partialSubs = japaneseOnly;
  partialSubs.SubtitleStatus = api::MetadataEvidenceStatus("partial");
  struct Case {
    std::string name;
    api::LanguageFacts facts;
    std::string mode;
    Strings want;
  } cases[] = {
      {"foreign with an English dub", foreign, "foreign", {"language_subtitles/strict/complete"}},
      {"an English dub needs none", foreign, "foreign_without_dub", {}},
      {"no linguistic content", zxx, "spoken", {}},
      {"no linguistic content is not foreign", zxx, "foreign", {}},
      {"English original, spoken", english, "spoken", {"language_subtitles/strict/complete"}},
      {"English programme", english, "without_english", {}},
      {"Japanese only", japaneseOnly, "foreign_without_dub", {"language_subtitles/strict/complete"}},
      {"subtitle evidence incomplete", partialSubs, "foreign", {"language_subtitles/strict/partial"}},
  };
  for (const auto& c : cases) {
    LanguagePolicy p{.EnglishSubtitles = c.mode, .MissingSubtitles = "Staff approval required"};
    EXPECT_EQ(rules(EvaluateLanguagePolicy(subject(c.facts), p)), c.want) << c.name;
  }
  EXPECT_FALSE(ForeignLanguageContent(zxx));
  EXPECT_TRUE(ForeignLanguageContent(japaneseOnly));
  EXPECT_FALSE(ForeignLanguageContent(english));
}

TEST(LanguagePolicy, CompatibilityAudio) {
  // Two TrueHD mixes of one language in one file and no Dolby track.
  auto f = facts({"en"}, {"en"}, {{.id = "m1", .origin = "original", .langs = {"en"}, .codec = "TrueHD"},
                                  {.id = "m2", .role = "alternate_mix", .origin = "original", .langs = {"en"}, .codec = "TrueHD"}});
  auto got = EvaluateLanguagePolicy(subject(f), {.CompatibilityRequired = true});
  EXPECT_EQ(rules(got), (Strings{"language_compatibility_mix/strict/partial", "language_compatibility_missing/strict/partial",
                                 "language_compatibility_mix/strict/partial", "language_compatibility_missing/strict/partial"}));

  // One mix with its Dolby track: associated, nothing missing; a disallowed codec is reported.
  auto paired = facts({"en"}, {"en"}, {{.id = "m1", .origin = "original", .langs = {"en"}, .codec = "TrueHD"},
                                       {.id = "c1", .role = "compatibility", .langs = {"en"}, .codec = "AC-3"}});
  EXPECT_TRUE(EvaluateLanguagePolicy(subject(paired), {.CompatibilityRequired = true}).empty());
  EXPECT_EQ(rules(EvaluateLanguagePolicy(subject(paired), {.CompatibilityRequired = true, .CompatibilityCodecs = {"e-ac-3"}})),
            Strings{"language_compatibility_format/strict/complete"});
  // A compatibility track beside no TrueHD mix.
  auto lonely = facts({"en"}, {"en"}, {{.id = "m1", .origin = "original", .langs = {"en"}, .codec = "DTS-HD MA"},
                                       {.id = "c1", .role = "compatibility", .langs = {"en"}, .codec = "AC-3"}});
  EXPECT_EQ(rules(EvaluateLanguagePolicy(subject(lonely), {.CompatibilityOnlyTrueHD = true})),
            Strings{"language_compatibility_mix/strict/complete"});
  // A TrueHD track with an embedded core satisfies the requirement when allowed.
  auto embedded = facts({"en"}, {"en"}, {{.id = "m1", .origin = "original", .langs = {"en"}, .codec = "TrueHD"}});
  (*embedded.Tracks)[0].EmbeddedCompatibility = true;
  EXPECT_TRUE(EvaluateLanguagePolicy(subject(embedded), {.CompatibilityRequired = true, .EmbeddedCompatibilityAllowed = true}).empty());
  EXPECT_EQ(rules(EvaluateLanguagePolicy(subject(embedded), {.DisallowedRoles = {"programme"}})),
            Strings{"language_track_role/strict/complete"});
}

TEST(LanguagePolicy, OrderAndDefaults) {
  auto ordered = [](int64_t original, int64_t dub, bool originalDefault) {
    auto f = anime();
    auto& t = *f.Tracks;
    t[0].StreamOrder = original;
    t[0].StreamOrderKnown = true;
    t[0].Default = originalDefault;
    t[0].DefaultKnown = true;
    t[1].StreamOrder = dub;
    t[1].StreamOrderKnown = true;
    t[1].DefaultKnown = true;
    t[1].Default = !originalDefault;
    return f;
  };
  LanguagePolicy p{.OriginalFirst = "Trumpable release", .OriginalDefault = "Guidance"};
  EXPECT_TRUE(EvaluateLanguagePolicy(subject(ordered(0, 1, true)), p).empty());
  EXPECT_EQ(rules(EvaluateLanguagePolicy(subject(ordered(1, 0, false)), p)),
            (Strings{"language_original_order/waivable/complete", "language_original_default/advisory/complete"}));
  // Both tracks claim the same position: stream order cannot tell.
  EXPECT_EQ(rules(EvaluateLanguagePolicy(subject(ordered(0, 0, true)), p)),
            Strings{"language_original_order/strict/partial"});

  auto single = facts({"ja"}, {"ja"}, {{.id = "a1", .langs = {"und"}}});
  (*single.Tracks)[0].StreamOrderKnown = true;
  EXPECT_EQ(originalAudioOrderStatus(single), "partial");
  auto original = facts({"ja"}, {"ja"}, {{.id = "a1", .origin = "original", .langs = {"ja"}}});
  EXPECT_EQ(originalAudioOrderStatus(original), "");
  EXPECT_EQ(subtitleLanguages({"English (Forced)", "French - Full", "de"}), (Strings{"English", "French", "de"}));
}

TEST(LanguagePolicy, Bindings) {
  ValidationPolicyBinding base{.ID = "x", .Check = [](const Context&, const api::TrackerValidationSubject&, api::Logger&)
                                                     -> Result<std::vector<api::RuleFailure>> {
                                 api::RuleFailure f;
                                 f.Rule = "base_rule";
                                 return std::vector<api::RuleFailure>{f};
                               }};
  auto english = WithEnglishLanguageFallback(base);
  EXPECT_EQ(english.ID, "x/languages-v6/english-fallback-v1");
  auto f = facts({"ja"}, {"ja"}, {{.id = "a1", .origin = "original", .langs = {"ja"}}});
  auto got = english.Check(Context::Background(), subject(f), api::DiscardLogger());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(rules(*got), (Strings{"base_rule//", "language_subtitles/strict/complete"}));
  EXPECT_TRUE((*got)[1].Reason.ends_with(
      " Applied strev default (AITHER-like); verified tracker-specific language rules are unavailable. Review "
      "Inspected tracks for missing evidence, or prepare a compliant source again."));
  ASSERT_TRUE(english.LanguageAssessment);
  EXPECT_EQ(english.LanguageAssessment(subject(f)).size(), 1u);

  ValidationPolicyBinding failing{.ID = "y", .Check = [](const Context&, const api::TrackerValidationSubject&, api::Logger&)
                                                        -> Result<std::vector<api::RuleFailure>> {
                                    return Error::New("boom");
                                  }};
  auto wrapped = WithLanguageAssessment(failing, WithLanguagePolicy(EnglishLanguagePolicy()));
  EXPECT_EQ(wrapped.ID, "y/languages-v6");
  auto err = wrapped.Check(Context::Background(), subject(f), api::DiscardLogger());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "evaluate base tracker rules: boom");
}

}  // namespace language_policy_test
