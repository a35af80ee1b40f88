#include "trackers/definition.h"

#include <gtest/gtest.h>

#include "trackers/connection_probe.h"
#include "trackers/data_lookup.h"
#include "trackers/submission.h"

namespace strev::trackers {
namespace definition_test {

TEST(OutcomeOfTest, ReadsTheFirstSubmissionErrorOfTheChain) {
  const Error refused = Error::New("api error: duplicate torrent");
  const Error rejected = submission::NewError(submission::OutcomeRejected, refused);
  struct Case {
    std::string name;
    std::optional<Error> err;
    submission::Outcome want;
  } cases[] = {
      {"no error", std::nullopt, submission::OutcomeSubmitted},
      {"plain error", Error::New("connection reset"), submission::OutcomeUnknown},
      {"rejected", rejected, submission::OutcomeRejected},
      {"rejected through two wraps", Wrap(Wrap(rejected, "upload BLU"), "trackers"), submission::OutcomeRejected},
      {"not submitted, wrapped", Wrap(submission::NewError(submission::OutcomeNotSubmitted, Error::New("no client")), "x"),
       submission::OutcomeNotSubmitted},
      {"outermost submission error wins",
       submission::NewError(submission::OutcomeNotSubmitted, Wrap(rejected, "inner")), submission::OutcomeNotSubmitted},
  };
  for (const auto& c : cases) EXPECT_EQ(submission::OutcomeOf(c.err), c.want) << c.name;
}

TEST(OutcomeOfTest, SubmissionErrorIsItsCause) {
  const Error cause = Error::New("tracker said no");
  const Error err = submission::NewError(submission::OutcomeRejected, cause);
  EXPECT_EQ(err.message(), "tracker said no");  // no outcome word added
  EXPECT_TRUE(err.Is(cause));
}

TEST(PreparationFailureTest, ConstructionAndText) {
  const Error cause = Error::New("http 500");
  const PreparationFailure failure = NewPreparationFailure("  blu ", " upload ", "  upload refused  ", cause);
  EXPECT_EQ(failure.Tracker(), "BLU");
  EXPECT_EQ(failure.Code(), "upload");
  EXPECT_EQ(failure.Message(), "upload refused");
  EXPECT_EQ(failure.Error(), "trackers: BLU: upload refused");
  ASSERT_TRUE(failure.Unwrap().has_value());
  EXPECT_TRUE(failure.Unwrap()->SameAs(cause));

  EXPECT_EQ(NewPreparationFailure("", "intent", "unsupported preparation intent").Error(),
            "unsupported preparation intent");
  EXPECT_EQ(NewPreparationFailure("BLU", "x", " \n ").Message(), "tracker preparation failed");
}

TEST(PreparationFailureTest, MessageIsRedacted) {
  const PreparationFailure failure =
      NewPreparationFailure("BLU", "upload", "request to https://user:hunter2@example.test/upload failed");
  EXPECT_EQ(failure.Message().find("hunter2"), std::string::npos) << failure.Message();
}

TEST(PreparationFailureTest, FoundThroughWrapsAndKeepsItsCause) {
  const Error cause = Error::New("root cause");
  const Error err = Wrap(NewPreparationFailure("ptp", "dry_run", "bad preview", cause).AsError(), "prepare");
  EXPECT_EQ(err.message(), "prepare: trackers: PTP: bad preview");
  const PreparationFailure* found = err.As<PreparationFailure>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Code(), "dry_run");
  EXPECT_TRUE(err.Is(cause));
}

TEST(PreparationFailureTest, QuestionnaireFailureKeepsItsOwnCopy) {
  api::TrackerQuestionnaire questionnaire;
  questionnaire.Tracker = "BLU";
  questionnaire.Fields.push_back({.Key = "source", .Options = {"a", "b"}});
  const PreparationFailure failure = NewQuestionnairePreparationFailure("blu", "answer first", questionnaire);
  questionnaire.Fields[0].Options.push_back("c");
  EXPECT_EQ(failure.Code(), "questionnaire_required");
  ASSERT_TRUE(failure.Questionnaire().has_value());
  EXPECT_EQ(failure.Questionnaire()->Fields[0].Options, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(NewQuestionnairePreparationFailure("blu", "x", std::nullopt).Questionnaire().has_value());
}

// A definition that answers the description preview and refuses every other intent.
class DescriptionOnlyDefinition final : public Definition {
 public:
  std::string Name() const override { return "TST"; }
  PrepareOutcome Prepare(const Context&, const PreparationInput& input) const override {
    if (input.Intent != api::PreparationIntentDescriptionPreview) {
      return std::unexpected(NewPreparationFailure(input.Tracker, "intent", "unsupported preparation intent"));
    }
    return NewDescriptionPlan(input.Tracker, {"unit3d", "[b]text[/b]"});
  }
};

TEST(DefinitionTest, PrepareGivesAPlanOrAFailure) {
  const DescriptionOnlyDefinition definition;
  PreparationInput input;
  input.Tracker = " tst ";
  input.Intent = api::PreparationIntentDescriptionPreview;
  PrepareOutcome plan = definition.Prepare(Context::Background(), input);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->Tracker(), "TST");
  EXPECT_EQ(plan->Intent(), api::PreparationIntentDescriptionPreview);
  EXPECT_EQ(plan->Description(), (DescriptionResult{"unit3d", "[b]text[/b]"}));

  input.Intent = api::PreparationIntentUpload;
  PrepareOutcome failed = definition.Prepare(Context::Background(), input);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Code(), "intent");
}

TEST(DataLookupResultTest, HasData) {
  struct Case {
    std::string name;
    DataLookupResult result;
    bool want;
  } cases[] = {
      {"empty", {}, false},
      {"tracker id only", {.TrackerID = "123"}, false},
      {"imported image fields only",
       {.ImportedImagePolicyVersion = "v2", .ImportedImageDescriptionFingerprint = api::WorkflowFingerprint("ab")},
       false},
      {"description of spaces", {.Description = "  \n\t"}, false},
      {"description", {.Description = "text"}, true},
      {"validated images only", {.Validated = {Image{.RawURL = "https://img.test/a.png"}}}, true},
      {"uninspected images", {.UninspectedImages = {api::ImportedScreenshotReference{}}}, true},
      {"mal id", {.MALID = 7}, true},
      {"category", {.Category = "movie"}, true},
      {"file name", {.FileName = "a.mkv"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.HasData(), c.want) << c.name;
}

TEST(ProbeConfigTest, ReducersKeepOnlyTheirFields) {
  config::TrackerConfig draft;
  draft.APIKey = "key";
  draft.Username = "user";
  draft.Password = "pass";
  draft.AnnounceURL = "https://tracker.test/announce";
  draft.Anon = true;

  config::TrackerConfig want_key;
  want_key.APIKey = "key";
  EXPECT_EQ(APIKeyProbeConfig(draft), want_key);

  config::TrackerConfig want_login;
  want_login.Username = "user";
  want_login.Password = "pass";
  EXPECT_EQ(LoginProbeConfig(draft), want_login);
}

}  // namespace definition_test
}  // namespace strev::trackers
