// The media capture stage with a scripted media builder: what the builder is asked, how the
// captured set is settled and published, refusals that leave the stored row as it was, and
// the requirements fingerprint the set is checked against.
#include "releaseworkflow/media_capture_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "media_capture_fixture.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace media_capture_stage_test {

using namespace media_capture_testing;

TEST_F(MediaCaptureTest, RefusalsComeInTheirOrderAndLeaveTheRowAsItWas) {
  auto negative = [] {
    api::MediaCaptureInstructions i = Purpose("preview");
    i.MaxDVDMenuItems = -1;
    return i;
  };
  auto reconcile = [](std::string status) {
    return [status](State& s) {
      api::RequiredAction a;
      a.ID = api::RequiredActionID("reconcile_1");
      a.Kind = api::RequiredActionReconcileSubmission;
      a.Status = api::RequiredActionStatus(status);
      a.Prompt = "Confirm the upload.";
      a.WorkflowRevision = s.Workflow.Revision;
      s.Workflow.RequiredActions.push_back(a);
      s.Workflow.Status = api::WorkflowStatusBlocked;
    };
  };
  struct Case {
    std::string name;
    bool with_builder;
    std::function<void(State&)> change;
    api::MediaCaptureInstructions instructions;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no builder before the counts", false, {}, negative(), "media artifact builder is unavailable"},
      {"a negative count before the purpose", true, {}, negative(), "media capture counts cannot be negative"},
      {"a capital letter", true, {}, Purpose("Final"), "invalid media capture purpose"},
      {"an extra letter", true, {}, Purpose("menus"), "invalid media capture purpose"},
      {"preview", true, {}, Purpose("preview"), "preview images cannot satisfy retained media requirements"},
      {"hdr analysis", true, {}, Purpose("hdr_analysis"), "analysis images cannot satisfy retained media requirements"},
      {"audio analysis", true, {}, Purpose("audio_analysis"),
       "analysis images cannot satisfy retained media requirements"},
      {"a pending reconciliation", true, reconcile("pending"), {},
       "reconcile the pending external effect before capturing media"},
      {"no duplicate assessment", true, [](State& s) { s.Workflow.Dupes.reset(); }, {},
       "media dependencies are incomplete"},
      {"an assessment at another revision", true, [](State& s) { s.Workflow.Dupes->Revision += 7; }, {},
       "media dependencies are stale or unresolved"},
      {"an assessment expiring now", true,
       [this](State& s) { s.Dupes.at(s.Workflow.Dupes->ID).ExpiresAt = clock_->Now(); }, {},
       "media dependencies are stale or unresolved"},
      {"no eligible projection", true,
       [](State& s) {
         for (auto& p : ProjectionsOf(s).Projections) p.DupeReady = p.UploadReady = false;
       },
       {}, "media dependencies are stale or unresolved"},
      {"a current set missing from the map", true,
       [](State& s) { s.Workflow.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_gone"), 1}; }, {},
       "retained media is stale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto builder = std::make_shared<ScriptedMediaBuilder>();
    Start(c.with_builder ? builder : nullptr);
    if (c.change) Change(c.change);
    const std::string before = Row(id_);
    auto captured = Capture(c.instructions);
    ASSERT_FALSE(captured);
    EXPECT_TRUE(captured.error().Is(ErrInvalidTransition)) << captured.error().message();
    EXPECT_EQ(captured.error().message(), "release workflow invalid transition: " + c.reason);
    EXPECT_EQ(builder->builds, 0);
    EXPECT_EQ(Row(id_), before);
  }
}

TEST_F(MediaCaptureTest, ASettledReconciliationDoesNotBlockTheCapture) {
  auto builder = std::make_shared<ScriptedMediaBuilder>();
  Start(builder);
  Change([](State& s) {
    api::RequiredAction a;
    a.ID = api::RequiredActionID("reconcile_1");
    a.Kind = api::RequiredActionReconcileSubmission;
    a.Status = api::RequiredActionStatusResolved;
    a.Prompt = "Confirm the upload.";
    s.Workflow.RequiredActions.push_back(a);
  });
  auto captured = Capture();
  ASSERT_TRUE(captured) << captured.error().message();
  EXPECT_EQ(builder->builds, 1);
}

TEST_F(MediaCaptureTest, AFreshCaptureIsPublishedWithTheStageStatusAndItsRetainedMedia) {
  struct Case {
    std::string name;
    int shots;
    api::MediaCaptureInstructions instructions;
    std::function<void(api::MediaArtifactSet&)> tweak;
    std::string status;
    bool requirement_action;
    bool automatic;
  };
  api::MediaCaptureInstructions counted;
  counted.ScreenshotCount = 5;
  api::MediaCaptureInstructions planned;
  planned.SavedImagePlanID = api::MediaPlanID("plan_1");
  api::MediaCaptureInstructions framed;
  framed.ManualFrames = {100, 200};
  auto failed = [](api::MediaArtifactSet& m) {
    m.Status = api::StageStatusFailed;
    api::WorkflowFailure f;
    f.Failure.Code = api::OperationFailureCode("capture_failed");
    f.Failure.Message = "The disc could not be read.";
    f.Failure.Operation = api::OperationKindMedia;
    m.Failures = {f};
  };
  const std::vector<Case> cases = {
      {"enough for the largest need", 5, {}, {}, "completed", false, true},
      {"one short of it", 4, {}, {}, "blocked", true, true},
      {"an explicit count", 5, counted, {}, "completed", false, false},
      {"a saved plan", 5, planned, {}, "completed", false, false},
      {"manual frames", 5, framed, {}, "completed", false, false},
      {"menus without media", 5, Purpose("menu"), {}, "completed", false, false},
      {"the builder's failure", 0, {}, failed, "failed", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto builder = std::make_shared<ScriptedMediaBuilder>();
    builder->shots = c.shots;
    builder->tweak = c.tweak;
    Start(builder);
    const api::WorkflowRevision revision = Stored(id_).Workflow.Revision + 1;
    auto captured = Capture(c.instructions);
    ASSERT_TRUE(captured) << captured.error().message();
    ASSERT_TRUE(captured->Media);
    const api::MediaArtifactSet& media = *captured->Media;
    EXPECT_EQ(builder->builds, 1);
    EXPECT_EQ(builder->seen_release, kReleaseRef);
    EXPECT_EQ(builder->seen_trackers, (std::vector<std::string>{"AAA", "BBB"}));
    EXPECT_EQ(builder->seen_instructions, c.instructions);
    EXPECT_EQ(media.Status.str(), c.status);
    EXPECT_EQ(media.AutomaticScreenshotSelection, c.automatic);
    EXPECT_EQ(media.Revision, revision);
    EXPECT_FALSE(media.TrackerApproval);
    ASSERT_EQ(media.RequiredActions.size(), c.requirement_action ? 1u : 0u);
    if (c.requirement_action) {
      EXPECT_EQ(media.RequiredActions[0].Kind, api::RequiredActionProvideTrackerInput);
      EXPECT_EQ(media.RequiredActions[0].Status, api::RequiredActionStatusPending);
    }
    const State stored = Stored(id_);
    EXPECT_EQ(stored.Workflow.Media, (api::MediaArtifactSetRef{media.ID, media.Revision}));
    EXPECT_EQ(stored.Media.at(media.ID), media);
    EXPECT_EQ(TagOf(*Retained(media.ID)), "built-1");
    clock_->Advance(std::chrono::hours(24) + std::chrono::seconds(1));
    EXPECT_FALSE(Retained(media.ID)) << "kept for a day";
  }
}

TEST_F(MediaCaptureTest, ABuilderWithoutRetainedMediaLeavesNoResource) {
  auto builder = std::make_shared<ScriptedMediaBuilder>();
  builder->no_resource = true;
  Start(builder);
  auto captured = Capture();
  ASSERT_TRUE(captured) << captured.error().message();
  auto retained = Retained(captured->Media->ID);
  ASSERT_FALSE(retained);
  EXPECT_TRUE(retained.error().Is(ErrPrivateResourceUnavailable));
}

TEST_F(MediaCaptureTest, ASetForOtherRequirementsIsRefusedAndItsMediaGivenBack) {
  auto builder = std::make_shared<ScriptedMediaBuilder>();
  builder->tweak = [](api::MediaArtifactSet& m) { m.RequirementsFingerprint = api::WorkflowFingerprint(std::string(64, 'e')); };
  Start(builder);
  const std::string before = Row(id_);
  auto captured = Capture();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().message(), "release workflow build media artifacts: requirements fingerprint mismatch");
  EXPECT_FALSE(captured.error().Is(ErrInvalidTransition));
  EXPECT_EQ(Row(id_), before);
  ASSERT_EQ(builder->made_resources.size(), 1u);
  EXPECT_EQ(builder->made_resources[0]->released, 1);
}

TEST_F(MediaCaptureTest, MediaThatCannotBeRetainedFailsTheCapture) {
  auto builder = std::make_shared<ScriptedMediaBuilder>();
  Start(builder);
  store_->full = true;
  const std::string before = Row(id_);
  auto captured = Capture();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().message(), "release workflow retain media artifacts: vault full");
  EXPECT_EQ(Row(id_), before);
  ASSERT_EQ(builder->made_resources.size(), 1u);
  EXPECT_EQ(builder->made_resources[0]->released, 1);
}

TEST_F(MediaCaptureTest, PortFailuresAreWrappedWithTheirStep) {
  {
    auto builder = std::make_shared<ScriptedMediaBuilder>();
    builder->fail = true;
    Start(builder);
    const std::string before = Row(id_);
    auto captured = Capture();
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error().message(), "release workflow build media artifacts: ffmpeg crashed");
    EXPECT_EQ(Row(id_), before);
  }
  {
    auto builder = std::make_shared<FullMediaBuilder>();
    Start(builder);
    builder->restore_fails = true;
    const std::string before = Row(id_);
    auto captured = Capture();
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error().message(), "release workflow restore compatible media: reuse index is corrupt");
    EXPECT_EQ(Row(id_), before);
    EXPECT_EQ(builder->builds, 0);
    EXPECT_TRUE(builder->incremental.empty());
  }
}

TEST_F(MediaCaptureTest, TheCurrentSetMustStillHaveItsRetainedMedia) {
  auto builder = std::make_shared<FullMediaBuilder>();
  Start(builder);
  auto first = Capture();
  ASSERT_TRUE(first) << first.error().message();
  private_->Delete(kOwner, id_, "media:" + first->Media->ID.str());
  const std::string before = Row(id_);
  auto again = Capture();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "release workflow load retained media for capture: release workflow private resource unavailable");
  EXPECT_EQ(Row(id_), before);
}

TEST_F(MediaCaptureTest, AnIncrementalBuilderExtendsTheCurrentSet) {
  auto builder = std::make_shared<FullMediaBuilder>();
  Start(builder);
  builder->restores.clear();  // the duplicate check asked it already
  auto first = Capture();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->Media->AutomaticScreenshotSelection);

  // Menus alone keep the automatic selection; a count ends it.
  api::MediaCaptureInstructions menus;
  menus.CaptureDVDMenus = true;
  auto second = Capture(menus);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->Media->AutomaticScreenshotSelection);
  api::MediaCaptureInstructions one;
  one.ScreenshotCount = 1;
  auto third = Capture(one);
  ASSERT_TRUE(third) << third.error().message();
  EXPECT_FALSE(third->Media->AutomaticScreenshotSelection);
  auto fourth = Capture(Purpose("menu"));
  ASSERT_TRUE(fourth) << fourth.error().message();
  EXPECT_FALSE(fourth->Media->AutomaticScreenshotSelection) << "a menu capture keeps the current choice";

  EXPECT_EQ(builder->builds, 0);
  ASSERT_EQ(builder->incremental.size(), 4u);
  EXPECT_FALSE(builder->incremental[0].media);
  EXPECT_EQ(builder->incremental[0].retained, "none");
  EXPECT_EQ(builder->incremental[1].media, first->Media->ID.str());
  EXPECT_EQ(builder->incremental[1].retained, "built-1");
  EXPECT_EQ(builder->incremental[3].media, third->Media->ID.str());
  EXPECT_EQ(builder->incremental[3].retained, "built-3");
  ASSERT_EQ(builder->restores.size(), 1u) << "only a workflow without media asks the restorer";
  EXPECT_EQ(builder->restore_release, kReleaseRef);
  EXPECT_EQ(TagOf(*Retained(fourth->Media->ID)), "built-4");
}

TEST_F(MediaCaptureTest, RestoredMediaIsExtendedWithoutAutomaticSelection) {
  auto builder = std::make_shared<FullMediaBuilder>();
  Start(builder);
  builder->restores.clear();
  builder->restore_shots = 2;  // saved media turns up only now
  auto captured = Capture();
  ASSERT_TRUE(captured) << captured.error().message();
  ASSERT_EQ(builder->restores.size(), 1u);
  EXPECT_FALSE(builder->restores[0].media);
  ASSERT_EQ(builder->incremental.size(), 1u);
  EXPECT_EQ(builder->incremental[0].media, std::optional<std::string>("")) << "the restored set, not yet published";
  EXPECT_EQ(builder->incremental[0].retained, "restored");
  EXPECT_EQ(builder->incremental_automatic, std::vector<bool>{false});
  EXPECT_FALSE(captured->Media->AutomaticScreenshotSelection);
}

TEST_F(MediaCaptureTest, HostingFlagsAreResetOnlyWhenTheSetGrowsFromEarlierMedia) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "restored media" : "fresh build");
    auto builder = std::make_shared<FullMediaBuilder>();
    builder->tweak = [](api::MediaArtifactSet& m) {
      m.ImageRequirementsPrepared = true;
      m.ImageHostUploadSkipped = true;
    };
    Start(builder);
    builder->restore_shots = earlier ? 1 : 0;
    auto captured = Capture();
    ASSERT_TRUE(captured) << captured.error().message();
    EXPECT_EQ(captured->Media->ImageRequirementsPrepared, !earlier);
    EXPECT_EQ(captured->Media->ImageHostUploadSkipped, !earlier);
  }
}

TEST_F(MediaCaptureTest, ADuplicateCheckRestoresSavedMediaOnceTheTrackersMayGoOn) {
  auto builder = std::make_shared<FullMediaBuilder>();
  builder->restore_shots = 2;
  Start(builder);
  ASSERT_EQ(builder->restores.size(), 1u);
  EXPECT_FALSE(builder->restores[0].media);
  const State stored = Stored(id_);
  ASSERT_TRUE(stored.Workflow.Media);
  const api::MediaArtifactSet& media = stored.Media.at(stored.Workflow.Media->ID);
  EXPECT_EQ(media.Artifacts.size(), 2u);
  EXPECT_FALSE(media.AutomaticScreenshotSelection);
  EXPECT_EQ(media.Status, api::StageStatusBlocked) << "two screenshots serve neither tracker";
  EXPECT_EQ(TagOf(*Retained(media.ID)), "restored");
  EXPECT_TRUE(log_->Has("debug release workflow: media inventory stage=restored artifacts=2 local_images=2 "
                        "selected_local_images=2 hosted_links=0 selected_hosted_links=0"));
}

TEST(MediaRequirementsFingerprintTest, HashesEachTrackersRequirementsInOrder) {
  auto projection = [](std::string tracker, int64_t screenshots) {
    api::TrackerReleaseProjection p;
    p.TrackerID = api::TrackerID(std::move(tracker));
    p.Artifacts.ScreenshotCount = screenshots;
    return p;
  };
  const auto aaa = projection("AAA", 3);
  const auto bbb = projection("BBB", 5);
  const std::string want =
      Sha256Hex(R"([{"TrackerID":"AAA","Artifacts":{"screenshotCount":3,"dvdMenuCount":0,"dudivEdod":false,)"
                R"("discTally":false,"nfo":false,"description":false,"imageHosting":false,"torrent":false}}])");
  EXPECT_EQ(mediaRequirementsFingerprint({aaa})->str(), want);
  EXPECT_EQ(mediaRequirementsFingerprint({})->str(), Sha256Hex("[]"));

  const std::string both = mediaRequirementsFingerprint({aaa, bbb})->str();
  EXPECT_NE(mediaRequirementsFingerprint({bbb, aaa})->str(), both) << "order counts";
  auto hosts = bbb;
  hosts.Artifacts.AllowedImageHosts = {"imgbox"};
  EXPECT_NE(mediaRequirementsFingerprint({aaa, hosts})->str(), both);
  auto renamed = bbb;
  renamed.DisplayName = "Other name";
  EXPECT_EQ(mediaRequirementsFingerprint({aaa, renamed})->str(), both) << "only tracker and requirements count";

  api::TrackerReleaseProjectionSet set;
  set.Projections = {aaa, bbb};
  api::MediaArtifactSet media;
  media.RequirementsFingerprint = api::WorkflowFingerprint(both);
  EXPECT_TRUE(validateMediaRequirementsFingerprint(media, set));
  set.Projections = {aaa};
  auto mismatch = validateMediaRequirementsFingerprint(media, set);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "release workflow media mutation: requirements fingerprint mismatch");
  EXPECT_FALSE(mismatch.error().Is(ErrInvalidTransition));
}

}  // namespace media_capture_stage_test
}  // namespace strev::releaseworkflow
