#include "api/descriptions.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace descriptions_test {

const WorkflowFingerprint kFP(std::string(64, 'b'));
const Time kCreated = Time::FromCivil(2024, 5, 6, 7, 8, 9);

std::string ErrorText(const Result<void>& r) { return r ? "<ok>" : r.error().message(); }

TEST(DescriptionInstructionsTest, Rules) {
  struct Case {
    std::string name;
    std::function<void(DescriptionInstructions&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, "<ok>"},
      {"warning level", [](auto& i) { i.Options.RunLogLevel = "warning"; }, "<ok>"},
      {"unknown level", [](auto& i) { i.Options.RunLogLevel = "verbose"; },
       "description run log level: logging: unknown level \"verbose\""},
      {"blank key", [](auto& i) { i.Overrides.push_back({" ", "text", false, {}}); },
       "description overrides require a group key and source"},
      {"blank source", [](auto& i) { i.Overrides.push_back({"extra", " ", false, {}}); },
       "description overrides require a group key and source"},
      {"blank final source", [](auto& i) { i.Overrides.push_back({"extra", " ", true, {}}); }, "<ok>"},
      {"repeated key in other case", [](auto& i) { i.Overrides.push_back({"main", "again", false, {}}); },
       "duplicate description override group main"},
      {"blank tracker", [](auto& i) { i.Overrides[0].TrackerIDs.push_back(TrackerID(" ")); },
       "description override main contains blank or duplicate tracker IDs"},
      {"repeated tracker", [](auto& i) { i.Overrides[0].TrackerIDs.push_back(TrackerID(" bhd")); },
       "description override main contains blank or duplicate tracker IDs"},
      {"blank questionnaire tracker", [](auto& i) { i.QuestionnaireAnswers[TrackerID(" ")] = {{"q", "a"}}; },
       "description questionnaire tracker ID is required"},
      {"blank question", [](auto& i) { i.QuestionnaireAnswers[TrackerID("BHD")] = {{" ", "a"}}; },
       "description questionnaire key is required for tracker BHD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptionInstructions i;
    i.Overrides = {{" Main ", "[b]text[/b]", false, {TrackerID("BHD")}}};
    c.change(i);
    EXPECT_EQ(ErrorText(i.Validate()), c.want);
  }
}

DescriptionSet ValidSet() {
  DescriptionSet s;
  s.ID = DescriptionSetID("descriptions_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 5;
  s.Release = {ReleaseSnapshotID("release_1"), 1};
  s.ReleaseRef = {"/media/show", 3};
  s.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 2};
  s.Media = MediaArtifactSetRef{MediaArtifactSetID("media_1"), 4};
  s.InputFingerprint = kFP;
  s.TemplateFingerprint = kFP;
  s.Descriptions = {{"main", {TrackerID("BHD"), TrackerID("PTP")}, "[b]x[/b]", "<b>x</b>", std::nullopt, kFP}};
  s.TrackerResults = {{TrackerID("BHD"), StageStatusCompleted, ""}};
  s.Status = StageStatusCompleted;
  s.CreatedAt = kCreated;
  return s;
}

TEST(DescriptionSetTest, Rules) {
  struct Case {
    std::string name;
    std::function<void(DescriptionSet&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, "<ok>"},
      {"no id", [](auto& s) { s.ID = {}; }, "description set: snapshot id is required"},
      {"no workflow", [](auto& s) { s.WorkflowID = {}; }, "description set: workflow id is required"},
      {"release ref", [](auto& s) { s.Release.Revision = 0; }, "description set: release revision must be positive"},
      {"projections", [](auto& s) { s.ProjectionSet.ID = {}; }, "description set: tracker projections id is required"},
      {"approval", [](auto& s) { s.TrackerApproval = TrackerApprovalSnapshotRef{}; },
       "description set: tracker approval id is required"},
      {"inexact release", [](auto& s) { s.ReleaseRef.Generation = 0; },
       "description set requires an exact release ref"},
      {"no media", [](auto& s) { s.Media.reset(); }, "description set requires exact media artifacts"},
      {"media revision", [](auto& s) { s.Media->Revision = 0; },
       "description set: media artifacts revision must be positive"},
      {"input fingerprint", [](auto& s) { s.InputFingerprint = WorkflowFingerprint("x"); },
       "description input: workflow fingerprint must be a SHA-256 hex value"},
      {"template fingerprint", [](auto& s) { s.TemplateFingerprint = {}; },
       "description template: workflow fingerprint must be a SHA-256 hex value"},
      {"blank group", [](auto& s) { s.Descriptions[0].GroupKey = " "; }, "description group key is required"},
      {"repeated group",
       [](auto& s) {
         s.Descriptions.push_back(s.Descriptions[0]);
         s.Descriptions[1].GroupKey = " main ";
       },
       "description set contains duplicate group main"},
      {"groups differing in case", [](auto& s) {
         s.Descriptions.push_back(s.Descriptions[0]);
         s.Descriptions[1].GroupKey = "MAIN";
       },
       "<ok>"},
      {"empty tracker", [](auto& s) { s.Descriptions[0].TrackerIDs.push_back(TrackerID(" ")); },
       "description group main contains an empty tracker ID"},
      {"repeated tracker", [](auto& s) { s.Descriptions[0].TrackerIDs.push_back(TrackerID("BHD")); },
       "description group main contains duplicate tracker BHD"},
      {"trackers differing in case", [](auto& s) { s.Descriptions[0].TrackerIDs.push_back(TrackerID("bhd")); },
       "<ok>"},
      {"content fingerprint", [](auto& s) { s.Descriptions[0].ContentFingerprint = {}; },
       "description group main: workflow fingerprint must be a SHA-256 hex value"},
      {"result without tracker",
       [](auto& s) { s.TrackerResults.push_back({TrackerID(" "), StageStatusCompleted, ""}); },
       "description tracker result requires a tracker ID"},
      {"repeated result", [](auto& s) { s.TrackerResults.push_back({TrackerID(" bhd"), StageStatusCompleted, ""}); },
       "description set contains duplicate tracker result BHD"},
      {"result status", [](auto& s) { s.TrackerResults[0].Status = StageStatusReady; },
       "description tracker result BHD has invalid status \"ready\""},
      {"failed without message",
       [](auto& s) {
         s.TrackerResults[0].Status = StageStatusFailed;
         s.TrackerResults[0].Message = "  ";
       },
       "description tracker result BHD requires a message"},
      {"result for a tracker in no group",
       [](auto& s) { s.TrackerResults.push_back({TrackerID("X"), StageStatusSkipped, "n/a"}); },
       "<ok>"},
      {"completed without descriptions", [](auto& s) { s.Descriptions.clear(); },
       "completed description set requires descriptions"},
      {"failed without failures", [](auto& s) { s.Status = StageStatusFailed; },
       "failed description set requires failures"},
      {"blocked without actions", [](auto& s) { s.Status = StageStatusBlocked; },
       "blocked description set requires actions or failures"},
      {"skipped and empty",
       [](auto& s) {
         s.Status = StageStatusSkipped;
         s.Descriptions.clear();
       },
       "<ok>"},
      {"ready", [](auto& s) { s.Status = StageStatusReady; }, "description set has invalid status \"ready\""},
      {"no status", [](auto& s) { s.Status = {}; }, "description set has invalid status \"\""},
      {"creation beyond year 9999", [](auto& s) { s.CreatedAt = Time::FromCivil(10000, 1, 1); },
       "description set: record cannot be encoded: Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptionSet s = ValidSet();
    c.change(s);
    EXPECT_EQ(ErrorText(s.Validate()), c.want);
  }
}

TEST(DescriptionSetTest, JsonForm) {
  DescriptionSet s = ValidSet();
  const std::string encoded = json::Marshal(s).value();
  for (const char* key : {"\"workflowId\"", "\"releaseRef\"", "\"templateFingerprint\"", "\"trackerResults\"",
                          "\"contentFingerprint\"", "\"media\""}) {
    EXPECT_NE(encoded.find(key), std::string::npos) << key;
  }
  for (const char* key : {"\"hdrArtifacts\"", "\"imagePreviews\"", "\"requiredActions\"", "\"message\""}) {
    EXPECT_EQ(encoded.find(key), std::string::npos) << key;
  }
  DescriptionSet read_back;
  ASSERT_TRUE(json::Unmarshal(encoded, read_back));
  EXPECT_EQ(read_back, s);
}

TEST(ReusableDescriptionTest, Valid) {
  ReusableDescriptionRecord record;
  record.SourcePath = "/media/show";
  record.Description.CompatibilityFingerprint = kFP;
  record.Description.Descriptions = ValidSet().Descriptions;
  record.Description.Overrides = {{"main", "", true, {TrackerID("BHD")}}};
  EXPECT_TRUE(record.Valid());

  auto invalid = [&](std::function<void(ReusableDescriptionRecord&)> change) {
    ReusableDescriptionRecord copy = record;
    change(copy);
    return !copy.Valid();
  };
  EXPECT_TRUE(invalid([](auto& r) { r.SourcePath = " "; }));
  EXPECT_TRUE(invalid([](auto& r) { r.Description.Descriptions.clear(); }));
  EXPECT_TRUE(invalid([](auto& r) { r.Description.CompatibilityFingerprint = {}; }));
  EXPECT_TRUE(invalid([](auto& r) { r.Description.TrackerResults = {{TrackerID("BHD"), StageStatusFailed, ""}}; }));
  EXPECT_TRUE(invalid([](auto& r) { r.Description.Overrides.push_back({"MAIN", "x", false, {}}); }));
  EXPECT_FALSE(invalid([](auto& r) { r.Description.RendererVersion = "anything"; }));

  ReusableDescriptionRecord copy = record.Clone();
  copy.Description.Descriptions[0].TrackerIDs[0] = TrackerID("X");
  EXPECT_EQ(record.Description.Descriptions[0].TrackerIDs[0], TrackerID("BHD"));
}

}  // namespace descriptions_test
}  // namespace strev::api
