#include "trackers/validation.h"

#include <gtest/gtest.h>

#include "trackers/registry.h"

namespace validation_test {

using namespace strev;
using namespace strev::trackers;

// A tracker with a metadata policy, a rule set, a validation check that records the name it
// saw, and input-readiness outcomes.
class Def : public Definition,
            public BaseURLProvider,
            public UploadContentModeProvider,
            public RuleProvider,
            public MetadataPolicyProvider,
            public ValidationPolicyProvider,
            public InputReadinessProvider {
 public:
  std::string Name() const override { return "VAL"; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure("VAL", "fake", "not used"));
  }
  std::string DefaultBaseURL() const override { return "https://val.example"; }
  trackers::UploadContentMode UploadContentMode() const override { return UploadContentNone; }
  std::shared_ptr<const RuleSet> Rules() const override {
    return std::make_shared<RuleSet>(RuleSet{.BlockDVDRip = true});
  }
  std::shared_ptr<const TrackerMetadataPolicy> MetadataPolicy() const override {
    TrackerMetadataPolicy p;
    p.Requirements.push_back({MetadataScope("any"), {MetadataField("title")}, api::RuleDisposition("strict")});
    return std::make_shared<TrackerMetadataPolicy>(p);
  }
  ValidationPolicyBinding ValidationPolicy() const override { return binding(); }
  std::vector<api::InputReadinessFieldOutcome> InputReadiness(const api::UploadSubject&) const override {
    return {{.Key = "ready_field", .Status = api::InputReadinessFieldReady, .Message = "fine"},
            {.Key = "tmdb", .Status = api::InputReadinessFieldMissing, .Disposition = api::RuleDisposition("blocking"),
             .Message = " TMDB id needed "}};
  }

  ValidationPolicyBinding binding() const {
    ValidationPolicyBinding b;
    b.ID = "val-check-v1";
    b.Check = [this](const Context&, const api::TrackerValidationSubject& s,
                     api::Logger&) -> Result<std::vector<api::RuleFailure>> {
      seenName = s.FinalizedUploadName;
      if (failCheck) return std::unexpected(Errorf("site says no"));
      api::RuleFailure f;
      f.Rule = " own_rule ";
      f.Reason = " own reason ";
      f.Disposition = api::RuleDisposition("warning");
      return std::vector<api::RuleFailure>{f};
    };
    return b;
  }
  mutable std::string seenName;
  bool failCheck = false;
};

// A pack whose evidence comes from the selected file, so the coverage guidance appears; its
// file name marks it as renamed, and it is a DVDRip without a title.
api::TrackerValidationSubject subject() {
  api::TrackerValidationSubject s;
  s.SourcePath = "/media/pack";
  s.FileList = {"/media/pack/Some Movie 2020-GRP.mkv", "/media/pack/b.mkv"};
  s.VideoPath = s.FileList.front();
  s.Release.Group = "GRP";
  s.Type = "DVDRIP";
  s.FinalizedUploadName = "Subject.Name-GRP";
  auto& f = s.LanguageFacts;
  f.ProgrammeStatus = api::MetadataEvidencePartial;
  f.ProgrammeLanguages = std::vector<std::string>{"en"};
  f.PrimaryAudioTrackID = "a1";
  api::MediaTrackFacts t;
  t.ID = "a1";
  t.Kind = api::MediaTrackKind("audio");
  t.Role = api::AudioTrackRole("programme");
  t.Languages = std::vector<std::string>{"en"};
  t.ResourceID = "r";
  t.ManifestFingerprint = "m";
  f.Tracks = std::vector<api::MediaTrackFacts>{t};
  return s;
}

std::vector<std::string> rules(const std::vector<api::RuleFailure>& failures) {
  std::vector<std::string> out;
  for (const auto& f : failures) out.push_back(f.Rule);
  return out;
}

TEST(Validation, PreparationRulesKeepTheDocumentedOrder) {
  auto def = std::make_shared<Def>();
  auto reg = Registry::New();
  ASSERT_TRUE(reg->Register(def));
  PreparationInput input;
  input.validationRegistry = reg;
  input.Tracker = "val";
  input.Projection = api::TrackerReleaseProjection{};
  input.Projection->UploadReleaseName = "Projected.Name-GRP";

  auto got = EvaluatePreparationRules(Context::Background(), input, subject(), ValidationPolicyBinding{});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(rules(*got), (std::vector<std::string>{"modified_release", "require_metadata_id", "block_dvdrip", "own_rule",
                                                   "guidance_programme_pack_coverage", "input.tmdb"}));
  EXPECT_EQ(def->seenName, "Projected.Name-GRP");  // the checks see the name that will be uploaded
  // The validation policy's failures are normalised; input readiness keeps its own values.
  EXPECT_EQ(got->at(3).Reason, "own reason");
  EXPECT_EQ(got->at(3).Disposition.str(), "advisory");
  EXPECT_EQ(got->at(5).Reason, " TMDB id needed ");
  EXPECT_EQ(got->at(5).Disposition.str(), "blocking");
  auto blocking = FirstBlockingRuleFailure("VAL", {got->at(5)}, api::WorkflowExecutionMode(""), nullptr);
  ASSERT_TRUE(blocking);
  EXPECT_NE(*blocking, nullptr);  // "blocking" counts as waivable, not waived
}

TEST(Validation, FailingCheckEndsTheEvaluation) {
  auto def = std::make_shared<Def>();
  def->failCheck = true;
  auto reg = Registry::New();
  ASSERT_TRUE(reg->Register(def));
  auto got = EvaluateTrackerValidationWithRegistry(Context::Background(), reg.get(), " val ", api::DiscardLogger(),
                                                   subject());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "trackers: VAL validation policy val-check-v1: site says no");
}

TEST(Validation, UnknownTrackerGivesOnlyTheModifiedRelease) {
  auto reg = Registry::New();
  auto got = EvaluateTrackerValidationWithRegistry(Context::Background(), reg.get(), "NOPE", api::DiscardLogger(),
                                                   subject());
  ASSERT_TRUE(got);
  EXPECT_EQ(rules(*got), std::vector<std::string>{"modified_release"});
}

TEST(Validation, WithoutRegistryTheBindingDecides) {
  auto def = std::make_shared<Def>();
  PreparationInput input;
  input.Tracker = "VAL";
  auto none = EvaluatePreparationRules(Context::Background(), input, subject(), ValidationPolicyBinding{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto got = EvaluatePreparationRules(Context::Background(), input, subject(), def->binding());
  ASSERT_TRUE(got);
  EXPECT_EQ(rules(*got), (std::vector<std::string>{" own_rule ", "guidance_programme_pack_coverage"}));
  EXPECT_EQ(got->at(0).Disposition.str(), "warning");  // as the check made it
  EXPECT_EQ(def->seenName, "Subject.Name-GRP");

  def->failCheck = true;
  auto failed = EvaluatePreparationRules(Context::Background(), input, subject(), def->binding());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "site says no");  // unwrapped on this path
}

}  // namespace validation_test
