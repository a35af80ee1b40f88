#include "trackers/language_findings.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "language_fixtures.h"

namespace language_findings_test {

using namespace strev;
using namespace strev::trackers;
using namespace language_fixtures;
using Strings = std::vector<std::string>;

TEST(LanguageFindings, OutcomesAndReasons) {
  const auto s = subject(facts({"Japanese"}, {}, {}));
  struct Case {
    std::string outcome, disposition, status;
    bool fingerprint;
  } cases[] = {
      {"Prohibited", "strict", "complete", false},  {"Staff approval required", "strict", "complete", false},
      {"Trumpable release", "waivable", "complete", true}, {"Guidance", "advisory", "complete", false},
      {"Unresolved", "strict", "partial", false},   {"Anything else", "strict", "complete", false},
  };
  for (const auto& c : cases) {
    auto f = LanguageRuleFailure("extra_dub", "non-original, non-English programme dub: Spanish", c.outcome, s);
    EXPECT_EQ(f.Rule, "language_extra_dub");
    EXPECT_EQ(f.Disposition.str(), c.disposition) << c.outcome;
    EXPECT_EQ(f.EvidenceStatus.str(), c.status) << c.outcome;
    EXPECT_TRUE(f.DebugBypass);
    const std::string tail = c.fingerprint ? ". A compliant replacement may supersede this upload" : "";
    EXPECT_EQ(f.Reason, c.outcome + " — non-original, non-English programme dub: Spanish" + tail +
                            " (AITHER). Original: Japanese; programme audio: unresolved.");
    if (c.fingerprint) {
      EXPECT_EQ(f.EvidenceFingerprint.str(), Sha256Hex(LanguageQuestionKey("extra_dub", s)));
    } else {
      EXPECT_TRUE(f.EvidenceFingerprint.empty()) << c.outcome;
    }
  }
}

TEST(LanguageFindings, QuestionKeysFollowTheFacts) {
  auto base = subject(facts({"ja"}, {"ja", "en"}, {{.id = "a1", .langs = {"ja"}}, {.id = "a2", .langs = {"en"}}}));
  const std::string key = LanguageQuestionKey("subtitles", base);
  ASSERT_EQ(key.size(), std::string("subtitles_").size() + 64);
  EXPECT_TRUE(key.starts_with("subtitles_"));
  EXPECT_EQ(key, LanguageQuestionKey("subtitles", base));  // stable for equal facts
  EXPECT_NE(key, LanguageQuestionKey("origin", base));

  auto flipped = base;
  (*flipped.LanguageFacts.Tracks)[1].Default = true;
  EXPECT_NE(LanguageQuestionKey("subtitles", flipped), key);
  auto personal = base;
  personal.PersonalRelease = true;
  EXPECT_NE(LanguageQuestionKey("subtitles", personal), key);
  auto regenerated = base;
  regenerated.Identity.Generation = 2;
  EXPECT_NE(LanguageQuestionKey("subtitles", regenerated), key);
}

TEST(LanguageFindings, OriginAndEvidenceFindings) {
  // No programme audio track at all, but the facts still report an unresolved origin.
  auto none = subject(facts({"ja"}, {"ja"}, {}));
  auto origin = ProgrammeAudioOriginFailures(none);
  ASSERT_EQ(origin.size(), 1u);
  EXPECT_EQ(origin[0].Rule, "language_origin");
  EXPECT_NE(origin[0].Reason.find("inspected programme track evidence is unavailable"), std::string::npos);
  EXPECT_EQ(origin[0].EvidenceStatus.str(), "partial");

  // Unresolved tracks: one finding each, naming the track for the origin correction.
  auto s = subject(facts({}, {"en"}, {{.id = "a1", .langs = {"en"}}, {.id = "a2", .origin = "original", .langs = {"en"}},
                                      {.id = "", .langs = {"fr"}}}));
  auto per = programmeAudioOriginFailures(
      [](const api::MediaTrackFacts& t) { return t.ID == "a1" ? "Guidance" : "Unresolved"; }, s);
  ASSERT_EQ(per.size(), 2u);
  EXPECT_EQ(per[0].Reason, "Guidance — programme track a1 (en) needs original-versus-dubbed source review (AITHER). "
                           "Original: unresolved; programme audio: en.");
  EXPECT_EQ(per[0].Disposition.str(), "advisory");
  EXPECT_EQ(per[0].EvidenceStatus.str(), "partial");
  EXPECT_EQ(per[0].AudioOriginCorrectionTrackIDs, Strings{"a1"});
  EXPECT_TRUE(per[1].AudioOriginCorrectionTrackIDs.empty());  // a track without an ID cannot be corrected

  // Missing programme-audio evidence names the tracks whose languages are unresolved.
  auto unknown = subject(facts({"ja"}, {"ja"}, {{.id = "a1", .langs = {}}, {.id = "a2", .langs = {"ja"}}}));
  auto evidence = ProgrammeAudioEvidenceFailure("programme language needs review", unknown);
  EXPECT_EQ(evidence.Rule, "language_evidence");
  EXPECT_EQ(evidence.LanguageCorrectionTrackIDs, Strings{"a1"});
  auto direct = LanguageRuleFailure("evidence", "x", "Unresolved", unknown);
  EXPECT_EQ(direct.LanguageCorrectionTrackIDs, Strings{"a1"});

  // A dub without a companion: with no dubbed track to name, the unresolved origins are named.
  auto dub = subject(facts({}, {"en", "fr"}, {{.id = "a1", .langs = {"fr"}}, {.id = "a2", .langs = {"en"}}}));
  auto dubFinding = DubLanguageEvidenceFailure("dub needs review", dub);
  EXPECT_EQ(dubFinding.Rule, "language_dub_evidence");
  EXPECT_EQ(dubFinding.AudioOriginCorrectionTrackIDs, (Strings{"a1", "a2"}));
  EXPECT_NE(dubFinding.Reason.find("a confirmed dub needs an original or English soundtrack companion"),
            std::string::npos);
}

TEST(LanguageFindings, DubRemediation) {
  const std::string remux =
      " For your personal release, create a separate remux without the prohibited extra programme track(s), retaining "
      "original and permitted secondary audio. Then prepare the new file again for fresh metadata and tracker checks.";
  const std::string source =
      " Use a compliant source with the required programme audio; do not remove original or sole programme audio. "
      "Then prepare the new source again for fresh metadata and tracker checks.";
  const std::string notYours =
      " Do not modify another group's release. Use a compliant source instead, then prepare that source again for "
      "fresh metadata and tracker checks.";
  auto separate = facts({"ja"}, {"ja", "es"}, {{.id = "o", .origin = "original", .langs = {"ja"}},
                                               {.id = "d", .origin = "dubbed", .langs = {"es"}}});
  auto mixed = facts({"ja"}, {"ja", "es"}, {{.id = "o", .origin = "original", .langs = {"ja"}},
                                            {.id = "d", .origin = "dubbed", .langs = {"es", "en"}}});
  auto otherFile = facts({"ja"}, {"ja", "es"}, {{.id = "o", .origin = "original", .langs = {"ja"}, .resource = "f1"},
                                                {.id = "d", .origin = "dubbed", .langs = {"es"}, .resource = "f2"}});
  auto partial = separate;
  partial.ProgrammeStatus = api::MetadataEvidenceStatus("partial");
  struct Case {
    std::string name;
    api::LanguageFacts facts;
    bool personal;
    std::string language, want;
  } cases[] = {
      {"separate dub track", separate, true, "Spanish", remux},
      {"dub mixed with English", mixed, true, "es", source},
      {"dub in a file without the original", otherFile, true, "es", source},
      {"another group's release", separate, false, "es", notYours},
      {"no such dub", separate, true, "fr", ""},
      {"evidence incomplete", partial, true, "es", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(programmeDubRemediation(c.language, c.personal, c.facts), c.want) << c.name;
}

}  // namespace language_findings_test
