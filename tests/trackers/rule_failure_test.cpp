#include "trackers/rule_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "base/context.h"

namespace strev::trackers {
namespace rule_failure_test {

using api::RuleDisposition;
using api::RuleFailure;
using api::WorkflowExecutionMode;

TEST(NewRuleFailureTest, DispositionsAreNormalisedExactly) {
  struct Case {
    std::string given, want;
  } cases[] = {
      {"strict", "strict"},     {"advisory", "advisory"}, {"waivable", "waivable"},  {"warning", "advisory"},
      {"", "waivable"},         {"blocking", "waivable"}, {"Advisory", "strict"},    {" advisory", "strict"},
      {"advisory ", "strict"},  {"WAIVABLE", "strict"},   {"anything", "strict"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewRuleFailure("r", "why", RuleDisposition(c.given)).Disposition.str(), c.want) << '"' << c.given << '"';
  }
}

TEST(NewRuleFailureTest, TrimsRuleAndReasonOnly) {
  const RuleFailure failure = NewRuleFailure("  require_hevc \t", "  HEVC is required.  ", RuleDisposition("strict"));
  EXPECT_EQ(failure.Rule, "require_hevc");
  EXPECT_EQ(failure.Reason, "HEVC is required.");
  EXPECT_EQ(NewRuleFailure("r", "", RuleDisposition("strict")).Reason, "");
  EXPECT_FALSE(failure.QuestionnaireInput);
  EXPECT_TRUE(failure.EvidenceStatus.empty());
  EXPECT_TRUE(NewQuestionnaireRuleFailure(" q ", "answer it", RuleDisposition("")).QuestionnaireInput);
}

TEST(NewRuleFailureTest, EvidenceStatusAlwaysReadsAsOneOfFour) {
  struct Case {
    std::string given, want;
  } cases[] = {
      {"", "unavailable"},          {"bogus", "unavailable"},   {"Complete", "unavailable"},
      {"complete", "complete"},     {"partial", "partial"},     {"contradictory", "contradictory"},
      {"unavailable", "unavailable"},
  };
  for (const auto& c : cases) {
    const RuleFailure failure =
        NewEvidenceRuleFailure("r", "why", RuleDisposition("strict"), api::MetadataEvidenceStatus(c.given));
    EXPECT_EQ(failure.EvidenceStatus.str(), c.want) << c.given;
  }
}

TEST(NormalizeRuleFailureTest, RebuildsAndKeepsTheRest) {
  RuleFailure raw;
  raw.Rule = " language_audio ";
  raw.Reason = " Audio needed ";
  raw.Disposition = RuleDisposition("warning");
  raw.LanguageCorrectionTrackIDs = {"a1", "a2"};
  raw.AudioOriginCorrectionTrackIDs = {"a3"};
  raw.QuestionnaireInput = true;
  raw.DebugBypass = true;
  raw.EvidenceFingerprint = api::WorkflowFingerprint("ff");
  const RuleFailure normalized = NormalizeRuleFailure(raw);
  EXPECT_EQ(normalized.Rule, "language_audio");
  EXPECT_EQ(normalized.Reason, "Audio needed");
  EXPECT_EQ(normalized.Disposition.str(), "advisory");
  EXPECT_EQ(normalized.LanguageCorrectionTrackIDs, raw.LanguageCorrectionTrackIDs);
  EXPECT_EQ(normalized.AudioOriginCorrectionTrackIDs, raw.AudioOriginCorrectionTrackIDs);
  EXPECT_TRUE(normalized.QuestionnaireInput);
  EXPECT_TRUE(normalized.DebugBypass);
  EXPECT_EQ(normalized.EvidenceFingerprint.str(), "ff");
  EXPECT_TRUE(normalized.EvidenceStatus.empty());  // an empty status stays empty

  raw.EvidenceStatus = api::MetadataEvidenceStatus("odd");
  EXPECT_EQ(NormalizeRuleFailure(raw).EvidenceStatus.str(), "unavailable");
  raw.EvidenceStatus = api::MetadataEvidenceStatus("partial");
  EXPECT_EQ(NormalizeRuleFailure(raw).EvidenceStatus.str(), "partial");
}

// Two waivable failures, one advisory and one strict: only the waivable ones are hashed.
std::vector<RuleFailure> fingerprintFixture() {
  RuleFailure hevc = NewRuleFailure("require_hevc", "HEVC required", RuleDisposition(""));
  hevc.LanguageCorrectionTrackIDs = {"t1"};
  RuleFailure audio =
      NewEvidenceRuleFailure("language_audio", "No English audio", RuleDisposition("waivable"),
                             api::MetadataEvidenceStatus("partial"));
  audio.EvidenceFingerprint = api::WorkflowFingerprint("ab12");
  return {hevc, NewRuleFailure("note", "Shown only", RuleDisposition("advisory")), audio,
          NewRuleFailure("require_disc", "Discs only", RuleDisposition("strict"))};
}

// SHA-256 of the canonical record, hashed by hand:
// {"Contract":"tracker-waivable-rules-v1","Tracker":"BLU","Failures":[{"EvidenceFingerprint":"ab12",
// "Rule":"language_audio","Reason":"No English audio","Disposition":"waivable","EvidenceStatus":"partial"},
// {"EvidenceFingerprint":"","Rule":"require_hevc","Reason":"HEVC required","Disposition":"waivable",
// "EvidenceStatus":""}]}
constexpr std::string_view kFixtureFingerprint = "d664940807c6e3f453a3d23cbadb07e3b25a968f418c8a25d339e17b9fe37f6a";

TEST(WaivableRuleFailureFingerprintTest, MatchesTheCanonicalRecordHashedByHand) {
  auto fingerprint = WaivableRuleFailureFingerprint("BLU", fingerprintFixture());
  ASSERT_TRUE(fingerprint.has_value()) << fingerprint.error().message();
  EXPECT_EQ(fingerprint->str(), kFixtureFingerprint);
}

TEST(WaivableRuleFailureFingerprintTest, SameForEveryOrderTrackIdAndTrackerSpelling) {
  std::vector<RuleFailure> fixture = fingerprintFixture();
  std::vector<size_t> order(fixture.size());
  std::iota(order.begin(), order.end(), 0);
  int permutations = 0;
  do {
    std::vector<RuleFailure> permuted;
    for (size_t i : order) permuted.push_back(fixture[i]);
    for (std::string_view tracker : {"BLU", "blu", "  Blu\t"}) {
      auto fingerprint = WaivableRuleFailureFingerprint(tracker, permuted);
      ASSERT_TRUE(fingerprint.has_value());
      EXPECT_EQ(fingerprint->str(), kFixtureFingerprint) << "tracker '" << tracker << "', permutation " << permutations;
    }
    ++permutations;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(permutations, 24);

  // Track ids, flags and untrimmed texts take no part.
  fixture[0].LanguageCorrectionTrackIDs = {"other", "ids"};
  fixture[0].AudioOriginCorrectionTrackIDs = {"x"};
  fixture[0].QuestionnaireInput = true;
  fixture[0].DebugBypass = true;
  fixture[0].Reason = "  HEVC required ";
  fixture[2].Rule = " language_audio";
  EXPECT_EQ(WaivableRuleFailureFingerprint("blu", fixture)->str(), kFixtureFingerprint);
}

TEST(WaivableRuleFailureFingerprintTest, ChangesWithWhatWasFound) {
  const std::string base = WaivableRuleFailureFingerprint("BLU", fingerprintFixture())->str();
  auto changed = [&](auto mutate) {
    std::vector<RuleFailure> failures = fingerprintFixture();
    mutate(failures);
    return WaivableRuleFailureFingerprint("BLU", failures)->str();
  };
  EXPECT_NE(changed([](auto& f) { f[2].EvidenceFingerprint = api::WorkflowFingerprint("ab13"); }), base);
  EXPECT_NE(changed([](auto& f) { f[2].EvidenceStatus = api::MetadataEvidenceStatus("complete"); }), base);
  EXPECT_NE(changed([](auto& f) { f[0].Reason = "HEVC required!"; }), base);
  EXPECT_NE(changed([](auto& f) { f.push_back(f[0]); }), base);  // one more of the same
  EXPECT_NE(changed([](auto& f) { f.erase(f.begin()); }), base);
  EXPECT_NE(WaivableRuleFailureFingerprint("AITHER", fingerprintFixture())->str(), base);
}

TEST(WaivableRuleFailureFingerprintTest, EmptyWithoutWaivableFailures) {
  const std::vector<RuleFailure> none = {NewRuleFailure("a", "x", RuleDisposition("strict")),
                                         NewRuleFailure("b", "y", RuleDisposition("warning"))};
  auto fingerprint = WaivableRuleFailureFingerprint("BLU", none);
  ASSERT_TRUE(fingerprint.has_value());
  EXPECT_TRUE(fingerprint->empty());
  EXPECT_TRUE(WaivableRuleFailureFingerprint("BLU", {})->empty());
}

TEST(RuleFailureBlocksExecutionTest, PerDispositionModeAndWaiver) {
  struct Case {
    std::string disposition;
    bool debug_bypass;
    std::string mode;
    bool waived;
    bool blocks;
  } cases[] = {
      {"strict", false, "normal", false, true},   {"strict", false, "debug", false, true},
      {"strict", false, "", true, true},          {"strict", true, "debug", false, false},
      {"strict", true, "normal", false, true},    {"strict", true, "", false, true},
      {"waivable", false, "normal", false, true}, {"waivable", false, "", false, true},
      {"waivable", false, "normal", true, false}, {"waivable", false, "debug", false, false},
      {"", false, "normal", false, true},         {"blocking", false, "debug", false, false},
      {"advisory", false, "normal", false, false}, {"warning", false, "", false, false},
      {"advisory", true, "debug", false, false},  {"Strict", false, "debug", true, true},
  };
  for (const auto& c : cases) {
    RuleFailure failure = NewRuleFailure("r", "x", RuleDisposition(c.disposition));
    // Dispositions written by hand are read normalised too.
    failure.Disposition = RuleDisposition(c.disposition);
    failure.DebugBypass = c.debug_bypass;
    EXPECT_EQ(RuleFailureBlocksExecution(failure, WorkflowExecutionMode(c.mode), c.waived), c.blocks)
        << c.disposition << " bypass=" << c.debug_bypass << " mode=" << c.mode << " waived=" << c.waived;
  }
}

class FirstBlockingRuleFailureTest : public ::testing::Test {
 protected:
  RuleFailure waivable_ = NewRuleFailure("require_hevc", "HEVC required", RuleDisposition("waivable"));
  RuleFailure modified_ = NewRuleFailure("modified_release", "The release was modified", RuleDisposition("waivable"));
  RuleFailure strict_modified_ = NewRuleFailure("modified_release", "Scene release renamed", RuleDisposition("strict"));
  RuleFailure advisory_ = NewRuleFailure("note", "FYI", RuleDisposition("advisory"));

  // A projection that authorised exactly the waivable failures of `failures` (without the
  // shared modified-release failure).
  api::TrackerReleaseProjection authorizing(const std::vector<RuleFailure>& failures) {
    std::vector<RuleFailure> authorizable;
    for (const RuleFailure& f : failures) {
      if (!sharedModifiedReleaseFailure(f)) authorizable.push_back(f);
    }
    api::TrackerReleaseProjection projection;
    projection.WaivableRuleFingerprint = *WaivableRuleFailureFingerprint("BLU", authorizable);
    projection.RuleAuthorizationFingerprint = projection.WaivableRuleFingerprint;
    return projection;
  }

  const RuleFailure* first(const std::vector<RuleFailure>& failures, const api::TrackerReleaseProjection* projection,
                           std::string_view mode = "normal") {
    auto result = FirstBlockingRuleFailure("blu", failures, WorkflowExecutionMode(mode), projection);
    EXPECT_TRUE(result.has_value());
    return result.value_or(nullptr);
  }
};

TEST_F(FirstBlockingRuleFailureTest, ReturnsTheListElementItselfInListOrder) {
  const std::vector<RuleFailure> failures = {advisory_, waivable_, strict_modified_};
  const RuleFailure* blocking = first(failures, nullptr);
  EXPECT_EQ(blocking, &failures[1]);  // the first that blocks, not the most severe
  EXPECT_EQ(first({advisory_}, nullptr), nullptr);
}

TEST_F(FirstBlockingRuleFailureTest, AuthorisationCoversTheWaivableFailuresOnly) {
  const std::vector<RuleFailure> failures = {waivable_, advisory_};
  const api::TrackerReleaseProjection projection = authorizing(failures);
  EXPECT_EQ(first(failures, &projection), nullptr);

  // One more waivable failure than was authorised blocks again.
  const std::vector<RuleFailure> more = {waivable_, NewRuleFailure("other", "x", RuleDisposition(""))};
  EXPECT_EQ(first(more, &projection), &more[0]);

  // An empty authorisation authorises nothing, even when the waivable fingerprint matches.
  api::TrackerReleaseProjection unconfirmed = projection;
  unconfirmed.RuleAuthorizationFingerprint = api::WorkflowFingerprint();
  EXPECT_EQ(first(failures, &unconfirmed), &failures[0]);

  // Both recorded fingerprints must match the failures found.
  api::TrackerReleaseProjection stale = projection;
  stale.WaivableRuleFingerprint = api::WorkflowFingerprint("00");
  EXPECT_EQ(first(failures, &stale), &failures[0]);
}

TEST_F(FirstBlockingRuleFailureTest, ModifiedReleaseIsWaivedOnlyByATrueDecision) {
  const std::vector<RuleFailure> failures = {modified_, waivable_};
  api::TrackerReleaseProjection projection = authorizing(failures);  // the fingerprint leaves it out
  EXPECT_EQ(first(failures, &projection), &failures[0]);             // no decision yet
  projection.ModifiedReleaseDecision = false;
  EXPECT_EQ(first(failures, &projection), &failures[0]);
  projection.ModifiedReleaseDecision = true;
  EXPECT_EQ(first(failures, &projection), nullptr);

  // A true decision does not waive the other waivable failures without their authorisation.
  api::TrackerReleaseProjection decided_only;
  decided_only.ModifiedReleaseDecision = true;
  EXPECT_EQ(first(failures, &decided_only), &failures[1]);

  // The strict form is never waived.
  const std::vector<RuleFailure> renamed = {strict_modified_};
  api::TrackerReleaseProjection accepted = authorizing(renamed);
  accepted.ModifiedReleaseDecision = true;
  EXPECT_EQ(first(renamed, &accepted), &renamed[0]);
  EXPECT_EQ(first(renamed, &accepted, "debug"), &renamed[0]);
}

TEST_F(FirstBlockingRuleFailureTest, DebugModeSkipsWaivableAndBypassedFailures) {
  RuleFailure bypassed = NewRuleFailure("require_disc", "Discs only", RuleDisposition("strict"));
  bypassed.DebugBypass = true;
  const std::vector<RuleFailure> failures = {waivable_, modified_, bypassed};
  EXPECT_EQ(first(failures, nullptr, "debug"), nullptr);
  EXPECT_EQ(first(failures, nullptr, ""), &failures[0]);
}

TEST(SharedModifiedReleaseFailureTest, OnlyTheWaivableForm) {
  EXPECT_TRUE(sharedModifiedReleaseFailure(NewRuleFailure(" modified_release ", "x", RuleDisposition(""))));
  RuleFailure padded;
  padded.Rule = "  modified_release";
  padded.Disposition = RuleDisposition("blocking");
  EXPECT_TRUE(sharedModifiedReleaseFailure(padded));
  EXPECT_FALSE(sharedModifiedReleaseFailure(NewRuleFailure("modified_release", "x", RuleDisposition("strict"))));
  EXPECT_FALSE(sharedModifiedReleaseFailure(NewRuleFailure("Modified_Release", "x", RuleDisposition(""))));
}

TEST(ValidationPolicyTest, NoExtraPolicyFindsNothing) {
  const ValidationPolicyBinding binding = NoExtraValidationPolicy("  tracker/none/v1 ");
  EXPECT_EQ(binding.ID, "tracker/none/v1");
  EXPECT_FALSE(static_cast<bool>(binding.LanguageAssessment));
  ASSERT_TRUE(static_cast<bool>(binding.Check));
  api::TrackerValidationSubject subject;
  subject.ReleaseName = "Film.2019.1080p.BluRay.x264-GRP";
  auto failures = binding.Check(Context::Background(), subject, api::DiscardLogger());
  ASSERT_TRUE(failures.has_value());
  EXPECT_TRUE(failures->empty());
  EXPECT_TRUE(validateValidationPolicy(binding).has_value());
}

TEST(ValidationPolicyTest, RequiresIdThenCheck) {
  ValidationPolicyBinding binding;
  binding.ID = "   ";
  EXPECT_EQ(validateValidationPolicy(binding).error().message(), "validation policy ID is required");
  binding.ID = "x/v1";
  EXPECT_EQ(validateValidationPolicy(binding).error().message(), "validation policy check is required");
}

}  // namespace rule_failure_test
}  // namespace strev::trackers
