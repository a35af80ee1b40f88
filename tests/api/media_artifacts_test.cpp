#include "api/media_artifacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "api/projection.h"
#include "json/codec.h"

namespace strev::api {
namespace media_artifacts_test {

const WorkflowFingerprint kFP(std::string(64, '1'));

MediaArtifact screenshot(std::string id) {
  MediaArtifact a;
  a.ID = PublicResourceID(id);
  a.Kind = MediaArtifactScreenshot;
  a.Purpose = ScreenshotPurposeFinal;
  a.Selected = true;
  a.TimestampSeconds = 12.5;
  a.Width = 1920;
  a.Height = 1080;
  return a;
}

MediaArtifactSet mediaSet() {
  MediaArtifactSet s;
  s.ID = MediaArtifactSetID("media_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 7;
  s.Release = {ReleaseSnapshotID("release_1"), 2};
  s.ReleaseRef = {"/media/Film.2020.mkv", 1};
  s.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 3};
  s.CaptureFingerprint = kFP;
  s.RequirementsFingerprint = kFP;
  s.Artifacts = {screenshot("a")};
  s.Status = StageStatusCompleted;
  s.CreatedAt = Time::FromCivil(2024, 5, 6);
  return s;
}

TEST(MediaArtifactSetTest, RuleOrder) {
  auto first = [](std::function<void(MediaArtifact&)> change) {
    return [change](MediaArtifactSet& s) { change(s.Artifacts[0]); };
  };
  const WorkflowFailure failure{
      OperationFailure{FailureImageHostUnavailable, OperationKindImageHosting, {}, {}, "Host down.", RecoveryRetry},
      {}, ""};
  struct Case {
    std::string name;
    std::function<void(MediaArtifactSet&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, ""},
      {"no artifacts", [](auto& s) { s.Artifacts.clear(); }, ""},
      {"no id", [](auto& s) { s.ID = {}; }, "media artifacts: snapshot id is required"},
      {"no workflow", [](auto& s) { s.WorkflowID = {}; }, "media artifacts: workflow id is required"},
      {"no release", [](auto& s) { s.Release.Revision = 0; }, "media artifacts: release revision must be positive"},
      {"no projections", [](auto& s) { s.ProjectionSet.ID = {}; }, "media artifacts: tracker projections id is required"},
      {"bad approval", [](auto& s) { s.TrackerApproval = TrackerApprovalSnapshotRef{TrackerApprovalSnapshotID("x"), 0}; },
       "media artifacts: tracker approval revision must be positive"},
      {"good approval",
       [](auto& s) { s.TrackerApproval = TrackerApprovalSnapshotRef{TrackerApprovalSnapshotID("tracker_approval_1"), 1}; },
       ""},
      {"inexact release", [](auto& s) { s.ReleaseRef.Generation = 0; }, "media artifacts require an exact release ref"},
      {"bad capture", [](auto& s) { s.CaptureFingerprint = {}; },
       "media capture: workflow fingerprint must be a SHA-256 hex value"},
      {"bad requirements", [](auto& s) { s.RequirementsFingerprint = {}; },
       "media requirements: workflow fingerprint must be a SHA-256 hex value"},
      {"blank artifact id", first([](auto& a) { a.ID = PublicResourceID(" "); }), "media artifact id is required"},
      {"ids compared as given", [](auto& s) { s.Artifacts.push_back(screenshot(" a")); }, ""},
      {"duplicate id", [](auto& s) { s.Artifacts.push_back(screenshot("a")); }, "media artifacts contain duplicate id a"},
      {"attachment kind", first([](auto& a) { a.Kind = MediaArtifactKind("attachment"); }),
       "media artifact a has invalid kind \"attachment\""},
      {"negative timestamp", first([](auto& a) { a.TimestampSeconds = -0.5; }),
       "media artifact a has invalid dimensions or size"},
      {"zero timestamp", first([](auto& a) { a.TimestampSeconds = 0; }), ""},
      {"NaN timestamp", first([](auto& a) { a.TimestampSeconds = std::nan(""); }),
       "media artifact a has invalid dimensions or size"},
      {"infinite timestamp", first([](auto& a) { a.TimestampSeconds = std::numeric_limits<double>::infinity(); }),
       "media artifact a has invalid dimensions or size"},
      {"negative size", first([](auto& a) { a.SizeBytes = -1; }), "media artifact a has invalid dimensions or size"},
      {"negative index", first([](auto& a) { a.Index = -1; }), "media artifact a has invalid dimensions or size"},
      {"failed with an action only",
       [](auto& s) {
         s.Status = StageStatusFailed;
         s.RequiredActions = {RequiredAction{}};
       },
       "failed media artifacts require failures"},
      {"blocked with a failure only",
       [&](auto& s) {
         s.Status = StageStatusBlocked;
         s.Failures = {failure};
       },
       ""},
      {"blocked with nothing", [](auto& s) { s.Status = StageStatusBlocked; },
       "blocked media artifacts require actions or failures"},
      {"hosting attempt at a time that cannot be stored",
       [](auto& s) {
         HostedImageAttempt attempt;
         attempt.AttemptedAt = Time::FromCivil(10001, 1, 1);
         s.HostAttempts = {attempt};
       },
       "media artifacts: record cannot be encoded: Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (const auto& c : cases) {
    MediaArtifactSet s = mediaSet();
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

TEST(MediaArtifactSetTest, CloneKeepsAbsentPreferenceApartFromEmpty) {
  MediaArtifactSet s = mediaSet();
  auto copy = s.Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, s);
  EXPECT_FALSE(copy->ImageHostPreference.has_value());
  s.ImageHostPreference = "";
  EXPECT_EQ(s.Clone()->ImageHostPreference, std::optional<std::string>(""))
      << "a chosen empty preference stays present through the copy";
}

TEST(MediaPlanContentIDTest, AddressedByContent) {
  TrackerReleaseProjectionSet projections;
  projections.ID = TrackerReleaseProjectionSetID("projections_1");
  projections.Revision = 3;
  const ReleaseRef release{"/media/Film.2020.mkv", 1};
  const std::vector<ScreenshotSelection> selections{{"", 1, 30.5, 731, "auto"}};
  const std::vector<MediaPlanSavedImage> images{{TrackerID("BHD"), "imgbox", "https://images.example/1.png", ""}};

  auto id = MediaPlanContentID(release, projections, selections, images);
  ASSERT_TRUE(id);
  ASSERT_EQ(id->str().size(), 29u);
  EXPECT_TRUE(id->str().starts_with("plan_"));
  EXPECT_EQ(id->str().find_first_not_of("0123456789abcdef", 5), std::string::npos);
  EXPECT_EQ(*MediaPlanContentID(release, projections, selections, images), *id) << "equal inputs, same plan";

  auto differs = [&](auto change) {
    TrackerReleaseProjectionSet p = projections;
    ReleaseRef r = release;
    auto s = selections;
    auto i = images;
    change(p, r, s, i);
    return *MediaPlanContentID(r, p, s, i) != *id;
  };
  EXPECT_TRUE(differs([](auto& p, auto&, auto&, auto&) { p.ID = TrackerReleaseProjectionSetID("projections_2"); }));
  EXPECT_TRUE(differs([](auto& p, auto&, auto&, auto&) { p.Revision = 4; }));
  EXPECT_TRUE(differs([](auto&, auto& r, auto&, auto&) { r.Generation = 2; }));
  EXPECT_TRUE(differs([](auto&, auto&, auto& s, auto&) { s[0].Frame = 732; }));
  EXPECT_TRUE(differs([](auto&, auto&, auto&, auto& i) { i.clear(); }));
  EXPECT_FALSE(differs([](auto& p, auto&, auto&, auto&) { p.Status = StageStatusBlocked; }))
      << "only the set's identifier and revision take part";

  auto nan = selections;
  nan[0].TimestampSeconds = std::nan("");
  auto refused = MediaPlanContentID(release, projections, nan, images);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "workflow fingerprint: marshal: json: unsupported value: NaN");
}

}  // namespace media_artifacts_test
}  // namespace strev::api
