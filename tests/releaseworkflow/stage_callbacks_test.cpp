// The callbacks the stages hand to the code they call: which trackers' descriptions leave out
// imported screenshot references, and the HDR extraction and measurement publishers over a
// real workflow database (size limits, integrity refusals, failed checkpoints).
#include "releaseworkflow/stage_callbacks.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace stage_callbacks_test {

using testing::kOwner;

// A retained file that counts how often it was released.
class Counted final : public ReleasablePrivateResource {
 public:
  explicit Counted(int* releases) : releases_(releases) {}
  Result<void> Release() override {
    ++*releases_;
    return Ok();
  }

 private:
  int* releases_;
};

const api::ReleaseRef kRelease{"/media/Film.2001.mkv", 3};

class PublisherTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule();
    id_ = CreateWorkflow(*module_).Workflow.ID;
    state_ = Stored(id_);
    HDRExtractionRecord extraction;
    extraction.ID = api::HDRExtractionID("extraction_1");
    extraction.Sequence = 4;
    extraction.Release = kRelease;
    extraction.TargetID = "main";
    extraction.SourceFingerprint = "source";
    extraction.SHA256 = std::string(64, 'e');
    state_.HDRExtractions[extraction.ID] = extraction;
    call_ = std::make_unique<StageCall>(StageCall{*module_, ctx_, kOwner, state_, state_.Workflow.Revision + 1,
                                                  clock_->Now()});
  }

  HDRMeasurementRecord Measurement(std::string id, api::HDRDecodedMode mode, api::HDRCoverage coverage, int64_t size) {
    HDRMeasurementRecord m;
    m.ID = std::move(id);
    m.Release = kRelease;
    m.TargetID = "main";
    m.SourceFingerprint = "source";
    m.ExtractionID = api::HDRExtractionID("extraction_1");
    m.ExtractionSHA256 = std::string(64, 'e');
    m.Identity = "identity";
    m.Size = size;
    m.SHA256 = std::string(64, 'm');
    m.Result.Mode = std::move(mode);
    m.Result.Coverage = std::move(coverage);
    m.Result.State = api::HDRDecodedFailed;
    return m;
  }

  bool Retained(std::string_view resource_id) {
    return static_cast<bool>(private_->Get(kOwner, id_, resource_id, clock_->Now()));
  }

  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
  State state_;
  std::unique_ptr<StageCall> call_;
  int releases_ = 0;
};

// A boundary-sync measurement of `size` bytes.
void Boundary(HDRMeasurementRecord& m, int64_t size) {
  m.Result.Mode = api::HDRDecodedBoundarySync;
  m.Result.Profile = std::string(api::kHDRBoundaryProfiles[0]);
  m.Size = size;
}

// An audio measurement of one track, `size` bytes.
void Audio(HDRMeasurementRecord& m, int64_t size) {
  m.AudioTrackID = "audio:1";
  m.AudioScopeFingerprint = std::string(64, 's');
  m.Result.Mode = api::HDRDecodedAudio;
  m.Size = size;
}

TEST_F(PublisherTest, MeasurementLimitsAndChecks) {
  struct Case {
    std::string what;
    std::function<void(HDRMeasurementRecord&)> change;
    bool accepted;
  } cases[] = {
      {"active area with coverage at 8 MiB", [](auto&) {}, true},
      {"active area with coverage one byte over 8 MiB", [](auto& m) { m.Size = 8'388'609; }, false},
      {"active area without coverage over 8 MiB",
       [](auto& m) {
         m.Size = 8'388'609;
         m.Result.Coverage = api::HDRCoverage();
       },
       true},
      {"other mode at 512 MiB",
       [](auto& m) {
         m.Result.Mode = api::HDRDecodedGrade;
         m.Result.Coverage = api::HDRCoverage();
         m.Size = 536'870'912;
       },
       true},
      {"other mode over 512 MiB",
       [](auto& m) {
         m.Result.Mode = api::HDRDecodedGrade;
         m.Result.Coverage = api::HDRCoverage();
         m.Size = 536'870'913;
       },
       false},
      {"boundary sync at 16 MiB", [](auto& m) { Boundary(m, 16'777'216); }, true},
      {"boundary sync one byte over 16 MiB", [](auto& m) { Boundary(m, 16'777'217); }, false},
      {"audio at 96 MiB", [](auto& m) { Audio(m, 100'663'296); }, true},
      {"audio one byte over 96 MiB", [](auto& m) { Audio(m, 100'663'297); }, false},
      {"empty size", [](auto& m) { m.Size = 0; }, false},
      {"short digest", [](auto& m) { m.SHA256 = "abc"; }, false},
      {"no identity", [](auto& m) { m.Identity.clear(); }, false},
      {"another release", [](auto& m) { m.Release.Generation = 9; }, false},
      {"unknown extraction", [](auto& m) { m.ExtractionID = api::HDRExtractionID("extraction_9"); }, false},
      {"extraction of another target", [](auto& m) { m.TargetID = "other"; }, false},
      {"extraction digest differs", [](auto& m) { m.ExtractionSHA256 = std::string(64, 'f'); }, false},
      {"carries artifacts", [](auto& m) { m.Result.Artifacts = {api::PublicResourceID("a")}; }, false},
      {"invalid outcome", [](auto& m) { m.Result.State = api::HDRDecodedState("bogus"); }, false},
      {"audio track id of 129 characters",
       [](auto& m) {
         m.AudioTrackID = std::string(129, 't');
         m.AudioScopeFingerprint = std::string(64, 's');
         m.Result.Mode = api::HDRDecodedAudio;
       },
       false},
      {"audio scope without track", [](auto& m) { m.AudioScopeFingerprint = std::string(64, 's'); }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "measurement_" + std::to_string(++n);
    HDRMeasurementRecord m = Measurement(id, api::HDRDecodedActiveArea, api::HDRCoveragePartial, 8'388'608);
    c.change(m);
    int releases = 0;
    auto resources = std::make_shared<std::map<std::string, PrivateValue>>();
    auto publish = hdrMeasurementPublisher(*call_, kRelease, resources);
    auto published = publish(m, std::make_shared<Counted>(&releases));
    if (c.accepted) {
      ASSERT_TRUE(published) << c.what << ": " << published.error().message();
      EXPECT_TRUE(state_.HDRMeasurements.contains(id)) << c.what;
      EXPECT_TRUE(Stored(id_).HDRMeasurements.contains(id)) << c.what << ": checkpointed at once";
      EXPECT_TRUE(Retained("hdr-measurement:" + id)) << c.what;
      EXPECT_TRUE(resources->contains(id)) << c.what;
      EXPECT_EQ(releases, 0) << c.what;
    } else {
      ASSERT_FALSE(published) << c.what;
      EXPECT_TRUE(published.error().Is(ErrPrivateResourceIntegrity)) << c.what << ": " << published.error().message();
      EXPECT_FALSE(state_.HDRMeasurements.contains(id)) << c.what;
      EXPECT_FALSE(Retained("hdr-measurement:" + id)) << c.what;
      EXPECT_EQ(releases, 1) << c.what << ": the refused resource is released";
    }
  }
}

TEST_F(PublisherTest, MeasurementsAreNumberedAfterEveryOtherAndNotTwice) {
  auto publish = hdrMeasurementPublisher(*call_, kRelease, nullptr);
  HDRMeasurementRecord first = Measurement("m1", api::HDRDecodedActiveArea, api::HDRCoveragePartial, 10);
  first.Sequence = 7;
  ASSERT_TRUE(publish(first, std::make_shared<Counted>(&releases_)));
  ASSERT_TRUE(publish(Measurement("m2", api::HDRDecodedActiveArea, api::HDRCoveragePartial, 10),
                      std::make_shared<Counted>(&releases_)));
  EXPECT_EQ(state_.HDRMeasurements.at("m1").Sequence, 8u);
  EXPECT_EQ(state_.HDRMeasurements.at("m2").Sequence, 9u);
  auto again = publish(Measurement("m1", api::HDRDecodedActiveArea, api::HDRCoveragePartial, 10),
                       std::make_shared<Counted>(&releases_));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrPrivateResourceIntegrity));
  EXPECT_EQ(releases_, 1);
}

TEST_F(PublisherTest, FailedCheckpointLeavesNoRecordOrResource) {
  // The stored workflow moved on: the checkpoint under the loaded revision is refused.
  state_.Workflow.Revision += 5;
  auto measurement = hdrMeasurementPublisher(*call_, kRelease, nullptr);
  auto m = measurement(Measurement("m1", api::HDRDecodedActiveArea, api::HDRCoveragePartial, 10),
                       std::make_shared<Counted>(&releases_));
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().message().starts_with("checkpoint HDR measurement: ")) << m.error().message();
  EXPECT_TRUE(m.error().Is(ErrRevisionConflict));
  EXPECT_FALSE(state_.HDRMeasurements.contains("m1"));
  EXPECT_FALSE(Retained("hdr-measurement:m1"));
  EXPECT_EQ(releases_, 1);

  HDRExtractionRecord extraction;
  extraction.ID = api::HDRExtractionID("extraction_2");
  extraction.Release = kRelease;
  auto publish = hdrExtractionPublisher(*call_, kRelease);
  auto e = publish(extraction, std::make_shared<Counted>(&releases_));
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().message().starts_with("checkpoint HDR extraction: ")) << e.error().message();
  EXPECT_FALSE(state_.HDRExtractions.contains(api::HDRExtractionID("extraction_2")));
  EXPECT_FALSE(Retained("hdr-extraction:extraction_2"));
  EXPECT_TRUE(Stored(id_).HDRExtractions.empty());
}

TEST_F(PublisherTest, ExtractionsAreNumberedAndARefusedOneStaysWithTheCaller) {
  auto publish = hdrExtractionPublisher(*call_, kRelease);
  HDRExtractionRecord next;
  next.ID = api::HDRExtractionID("extraction_2");
  next.Release = kRelease;
  ASSERT_TRUE(publish(next, std::make_shared<Counted>(&releases_)));
  EXPECT_EQ(state_.HDRExtractions.at(next.ID).Sequence, 5u) << "after the largest recorded sequence";
  EXPECT_TRUE(Retained("hdr-extraction:extraction_2"));
  EXPECT_EQ(Stored(id_).HDRExtractions.size(), 2u);

  struct Case {
    std::string what;
    HDRExtractionRecord record;
    bool resource;
  };
  HDRExtractionRecord duplicate = next;
  HDRExtractionRecord other_release = next;
  other_release.ID = api::HDRExtractionID("extraction_3");
  other_release.Release.Generation = 4;
  HDRExtractionRecord unnamed = next;
  unnamed.ID = api::HDRExtractionID();
  HDRExtractionRecord last = next;
  last.ID = api::HDRExtractionID("extraction_4");
  last.Sequence = std::numeric_limits<uint64_t>::max();
  HDRExtractionRecord bare = next;
  bare.ID = api::HDRExtractionID("extraction_5");
  for (const auto& c : {Case{"already recorded", duplicate, true}, Case{"another release", other_release, true},
                        Case{"no id", unnamed, true}, Case{"sequence exhausted", last, true},
                        Case{"no resource", bare, false}}) {
    int releases = 0;
    auto refused = publish(c.record, c.resource ? std::make_shared<Counted>(&releases) : nullptr);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_TRUE(refused.error().Is(ErrPrivateResourceIntegrity)) << c.what;
    EXPECT_EQ(releases, 0) << c.what;
  }
  EXPECT_EQ(state_.HDRExtractions.size(), 2u);
}

TEST_F(PublisherTest, CancelledAnalysisReleasesTheResource) {
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  StageCall call{*module_, cancelled, kOwner, state_, state_.Workflow.Revision + 1, clock_->Now()};
  HDRExtractionRecord next;
  next.ID = api::HDRExtractionID("extraction_2");
  next.Release = kRelease;
  auto e = hdrExtractionPublisher(call, kRelease)(next, std::make_shared<Counted>(&releases_));
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().message().starts_with("publish HDR extraction: ")) << e.error().message();
  auto m = hdrMeasurementPublisher(call, kRelease, nullptr)(
      Measurement("m1", api::HDRDecodedActiveArea, api::HDRCoveragePartial, 10), std::make_shared<Counted>(&releases_));
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().message().starts_with("publish HDR measurement: ")) << m.error().message();
  EXPECT_EQ(releases_, 2);
  EXPECT_EQ(state_.HDRExtractions.size(), 1u);
  EXPECT_TRUE(state_.HDRMeasurements.empty());
}

// ---- imported screenshot references ----

api::TrackerProjectionInstructions Count(std::optional<int64_t> count, bool is_default) {
  api::TrackerProjectionInstructions i;
  i.ScreenshotCount = count;
  i.ScreenshotCountIsDefault = is_default;
  return i;
}

TEST(ScreenshotSuppressionTest, MediaDecidesWhetherEveryTrackerIsSuppressed) {
  const std::vector<api::TrackerID> trackers = {api::TrackerID(" aither"), api::TrackerID("BLU"),
                                                api::TrackerID("LST")};
  const std::map<api::TrackerID, api::TrackerProjectionInstructions> instructions = {
      {api::TrackerID(" aither"), Count(6, false)},
      {api::TrackerID("BLU"), Count(4, true)},
  };
  const api::ReleaseSnapshotRef release{api::ReleaseSnapshotID("release_1"), 2};
  auto with_media = [&](bool automatic, api::WorkflowRevision ref_revision, api::ReleaseSnapshotRef media_release) {
    State s;
    s.Workflow.Release = release;
    api::MediaArtifactSet media = testing::Media("media_1");
    media.AutomaticScreenshotSelection = automatic;
    media.Release = media_release;
    s.Media[media.ID] = media;
    s.Workflow.Media = api::MediaArtifactSetRef{media.ID, ref_revision};
    return s;
  };
  const TrackerIDSet custom_only = {"AITHER"};
  const TrackerIDSet all = {"AITHER", "BLU", "LST"};
  struct Case {
    std::string what;
    State state;
    TrackerIDSet want;
  } cases[] = {
      {"no media", State{}, custom_only},
      {"automatic selection on current media", with_media(true, 2, release), custom_only},
      {"manual selection", with_media(false, 2, release), all},
      {"stale media reference", with_media(true, 1, release), all},
      {"media of another release", with_media(true, 2, {api::ReleaseSnapshotID("release_1"), 1}), all},
  };
  for (const auto& c : cases) {
    auto got = screenshotReferenceSuppression(c.state, trackers, instructions);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
  EXPECT_FALSE(screenshotReferenceSuppression(State{}, {api::TrackerID("BLU")}, instructions))
      << "nothing suppressed is none";
}

TEST(ScreenshotSuppressionTest, StaleProjectionsSuppressEveryProjectedTracker) {
  const api::ReleaseSnapshotRef release{api::ReleaseSnapshotID("release_1"), 2};
  const api::TrackerProjectionInstructionSnapshotRef instructions_ref{
      api::TrackerProjectionInstructionSnapshotID("instructions_1"), 2};
  auto build = [&](std::function<void(State&)> change) {
    State s;
    s.Workflow.ID = api::WorkflowID("workflow_1");
    s.Workflow.Release = release;
    s.Workflow.ProjectionInstructions = instructions_ref;
    api::TrackerProjectionInstructionSnapshot snapshot;
    snapshot.ID = instructions_ref.ID;
    snapshot.Revision = 2;
    snapshot.WorkflowID = s.Workflow.ID;
    snapshot.Instructions = {{api::TrackerID("BLU"), Count(3, false)}};
    s.ProjectionInstructions[snapshot.ID] = snapshot;
    api::TrackerReleaseProjectionSet set;
    set.ID = api::TrackerReleaseProjectionSetID("projections_1");
    set.Revision = 2;
    set.Release = release;
    set.Instructions = instructions_ref;
    for (std::string t : {"aither", "BLU"}) {
      api::TrackerReleaseProjection p;
      p.TrackerID = api::TrackerID(t);
      set.Projections.push_back(p);
    }
    s.Projections[set.ID] = set;
    s.Workflow.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, 2};
    change(s);
    return s;
  };
  const api::TrackerReleaseProjectionSetID set_id("projections_1");
  struct Case {
    std::string what;
    State state;
    std::optional<TrackerIDSet> want;
  } cases[] = {
      {"current", build([](State&) {}), TrackerIDSet{"BLU"}},
      {"no projections", build([](State& s) { s.Workflow.TrackerProjections.reset(); }), std::nullopt},
      {"another revision", build([](State& s) { s.Workflow.TrackerProjections->Revision = 3; }),
       TrackerIDSet{"AITHER", "BLU"}},
      {"another release", build([&](State& s) { s.Projections[set_id].Release.Revision = 1; }),
       TrackerIDSet{"AITHER", "BLU"}},
      {"instruction reference differs",
       build([&](State& s) { s.Projections[set_id].Instructions->Revision = 1; }), TrackerIDSet{"AITHER", "BLU"}},
      {"set has instructions the workflow lacks", build([](State& s) { s.Workflow.ProjectionInstructions.reset(); }),
       TrackerIDSet{"AITHER", "BLU"}},
      {"stale set without projections",
       build([&](State& s) {
         s.Projections[set_id].Projections.clear();
         s.Workflow.TrackerProjections->Revision = 3;
       }),
       TrackerIDSet{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(currentScreenshotReferenceSuppression(c.state), c.want) << c.what;
  }

  // A plain media value passes untouched when nothing is suppressed, and is wrapped otherwise.
  int releases = 0;
  PrivateValue plain = std::make_shared<Counted>(&releases);
  State nothing = build([&](State& s) { s.Projections[set_id].Projections.clear(); });
  EXPECT_EQ(screenshotDescriptionResources(nothing, plain), plain);
  PrivateValue wrapped = screenshotDescriptionResources(build([](State&) {}), plain);
  const auto* resources = dynamic_cast<const DescriptionResources*>(wrapped.get());
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(resources->Media, plain);
  EXPECT_EQ(resources->SuppressImportedScreenshotReferences, TrackerIDSet{"BLU"});
  PrivateValue rewrapped = screenshotDescriptionResources(build([](State& s) { s.Workflow.TrackerProjections->Revision = 3; }), wrapped);
  const auto* replaced = dynamic_cast<const DescriptionResources*>(rewrapped.get());
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->SuppressImportedScreenshotReferences, (TrackerIDSet{"AITHER", "BLU"}));
  EXPECT_EQ(resources->SuppressImportedScreenshotReferences, TrackerIDSet{"BLU"}) << "the given value is not changed";
}

}  // namespace stage_callbacks_test
}  // namespace strev::releaseworkflow
