#include "api/patch.h"

#include <gtest/gtest.h>

#include "api/fingerprint.h"
#include "json/record.h"

namespace strev::api {
namespace patch_test {

struct PatchHolder {
  WorkflowPatch<std::string> Name;
  WorkflowPatch<std::string> Always;
};
STREV_JSON_RECORD(PatchHolder,
                  STREV_JSON_FIELD(Name, "name", json::kOmitZero),
                  STREV_JSON_FIELD(Always, "always"))

TEST(WorkflowPatchTest, ThreeStatesSurviveDecodeAndEncode) {
  PatchHolder h;
  ASSERT_TRUE(json::Unmarshal(R"({"name":null})", h));
  EXPECT_TRUE(h.Name.Present);
  EXPECT_TRUE(h.Name.Reset);
  EXPECT_EQ(h.Name.Value, "");
  EXPECT_FALSE(h.Always.Present) << "an absent member never reaches the decoder";
  EXPECT_EQ(*json::Marshal(h), R"({"name":null,"always":null})");

  PatchHolder s;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"Movie 2001-GRP"})", s));
  EXPECT_TRUE(s.Name.Present);
  EXPECT_FALSE(s.Name.Reset);
  EXPECT_EQ(*json::Marshal(s), R"({"name":"Movie 2001-GRP","always":null})");

  PatchHolder absent;
  ASSERT_TRUE(json::Unmarshal("{}", absent));
  EXPECT_EQ(*json::Marshal(absent), R"({"always":null})");
}

TEST(WorkflowPatchTest, WrongTypeIsWrapped) {
  PatchHolder h;
  auto r = json::Unmarshal(R"({"name":5})", h);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unmarshal workflow patch: json: cannot unmarshal number into value of type string");
}

TEST(ProjectionInstructionsTest, EncodesOnlyWhatIsSet) {
  struct Case {
    std::string name;
    TrackerProjectionInstructions in;
    std::string want;
  };
  TrackerProjectionInstructions questionnaire;
  questionnaire.Questionnaire = std::map<std::string, std::optional<std::string>>{};
  TrackerProjectionInstructions reset_last;
  reset_last.UploadReleaseName = WorkflowPatch<std::string>::Clear();
  reset_last.ScreenshotCount = 0;
  reset_last.TrackerConfig.Anon = true;
  reset_last.TrackerSite.TIK.DiscType = "BD50";
  reset_last.AdditionalNames = std::map<std::string, std::optional<std::string>>{{"b", "x"}, {"a", std::nullopt}};
  reset_last.ConfirmedNameFingerprint = WorkflowFingerprint(std::string(64, 'a'));
  reset_last.ScreenshotCountIsDefault = true;
  Case cases[] = {
      {"nothing set", TrackerProjectionInstructions{}, "{}"},
      {"default flag false alone", TrackerProjectionInstructions{.ScreenshotCountIsDefault = false}, "{}"},
      {"empty questionnaire kept", questionnaire, R"({"questionnaire":{}})"},
      {"sorted, reset name last", reset_last,
       R"({"additionalNames":{"a":null,"b":"x"},"confirmedNameFingerprint":")" + std::string(64, 'a') +
           R"(","screenshotCount":0,"screenshotCountIsDefault":true,)"
           R"("trackerConfig":{"Anon":true,"Draft":null,"ModQ":null,"Channel":null},)"
           R"("trackerSite":{"TIK":{"Foreign":null,"Opera":null,"Asian":null,"DiscType":"BD50"}},)"
           R"("uploadReleaseName":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(*json::Marshal(c.in), c.want) << c.name;
}

TEST(ProjectionInstructionsTest, RoundTripKeepsFingerprints) {
  TrackerProjectionInstructions in;
  in.UploadReleaseName = WorkflowPatch<std::string>::Set("Movie 2001 1080p-GRP");
  in.ScreenshotCount = 4;
  in.Questionnaire = std::map<std::string, std::optional<std::string>>{{"q1", std::nullopt}, {"q2", "yes"}};
  in.TrackerConfig.ModQ = false;
  TrackerProjectionInstructions back;
  ASSERT_TRUE(json::Unmarshal(*json::Marshal(in), back));
  EXPECT_EQ(back, in);
  EXPECT_EQ(*CanonicalWorkflowFingerprint(back), *CanonicalWorkflowFingerprint(in));
}

TEST(ProjectionInstructionsTest, DecodingIsExactCaseAndOrdered) {
  TrackerProjectionInstructions v;
  ASSERT_TRUE(json::Unmarshal(R"({"UploadReleaseName":"x","screenshotCount":null,"other":1})", v));
  EXPECT_FALSE(v.UploadReleaseName.Present) << "member names are matched exactly";
  EXPECT_FALSE(v.ScreenshotCount.has_value());

  ASSERT_TRUE(json::Unmarshal(R"({"trackerConfig":{"anon":true}})", v));
  EXPECT_EQ(v.TrackerConfig.Anon, true) << "inside the override records names ignore case";

  struct Case {
    std::string in, want;
  } cases[] = {
      {"[]", "unmarshal tracker projection instructions: json: cannot unmarshal array into value of type object"},
      {R"({"screenshotCount":2.5})",
       "unmarshal tracker projection screenshot count: json: cannot unmarshal number 2.5 into value of type int64"},
      {R"({"uploadReleaseName":1,"screenshotCount":2.5})",
       "unmarshal tracker projection upload name: unmarshal workflow patch: json: cannot unmarshal number into value "
       "of type string"},
      {R"({"screenshotCountIsDefault":"yes"})",
       "unmarshal tracker projection screenshot count origin: json: cannot unmarshal string into value of type bool"},
      {R"({"questionnaire":[]})",
       "unmarshal tracker projection questionnaire: json: cannot unmarshal array into value of type map[string]string"},
      {R"({"trackerSite":{"TIK":{"Opera":"x"}}})",
       "unmarshal tracker projection site: json: cannot unmarshal string into field TrackerSiteOverrides.TIK.Opera of "
       "type bool"},
  };
  for (const auto& c : cases) {
    TrackerProjectionInstructions x;
    auto r = json::Unmarshal(c.in, x);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.want);
  }
  TrackerProjectionInstructions from_null;
  from_null.ScreenshotCount = 3;
  ASSERT_TRUE(json::Unmarshal("null", from_null));
  EXPECT_EQ(from_null, TrackerProjectionInstructions{});
}

TEST(UploadConfirmationTest, KnowsWhetherTheAnswerWasGiven) {
  struct Case {
    std::string in;
    bool confirmed, omitted;
  } cases[] = {
      {"{}", false, true},
      {R"({"confirmed":null})", false, true},
      {R"({"confirmed":false})", false, false},
      {R"({"confirmed":true})", true, false},
      {R"({"Confirmed":true})", false, true},
  };
  for (const auto& c : cases) {
    ReleaseWorkflowUploadConfirmation v;
    ASSERT_TRUE(json::Unmarshal(c.in, v)) << c.in;
    EXPECT_EQ(v.Confirmed, c.confirmed) << c.in;
    EXPECT_EQ(v.confirmedOmitted(), c.omitted) << c.in;
  }
  ReleaseWorkflowUploadConfirmation v;
  auto r = json::Unmarshal(R"({"confirmed":"yes"})", v);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "unmarshal workflow confirmation value: json: cannot unmarshal string into value of type bool");
  EXPECT_EQ(*json::Marshal(ReleaseWorkflowUploadConfirmation{}), R"({"confirmed":false})");
  EXPECT_FALSE(ReleaseWorkflowUploadConfirmation{}.confirmedOmitted()) << "a record built in memory";
}

TEST(StaffUploadTokenTest, NeverWrittenOut) {
  StaffUploadToken t("tok-123");
  EXPECT_EQ(t.String(), "[REDACTED]");
  EXPECT_EQ(*json::Marshal(t), "null");
  std::map<std::string, StaffUploadToken> m{{"BHD", t}};
  EXPECT_EQ(*json::Marshal(m), R"({"BHD":null})");
  EXPECT_EQ(t.Reveal(), "tok-123");
}

}  // namespace patch_test
}  // namespace strev::api
