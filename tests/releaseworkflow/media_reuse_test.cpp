// The context of the commands that change an existing media set, and the reuse of media: the
// earlier set pointed at again, rebuilt or restored after re-planning, and committed sets
// recorded once, after commands and when an input switch leaves a workflow behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media_capture_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/media_capture_stage.h"

namespace strev::releaseworkflow {
namespace media_reuse_test {

using namespace media_capture_testing;

// ---- the context of media changes ----

class MediaExtensionTest : public MediaCaptureTest {
 protected:
  void SetUp() override {
    Start(builder_);
    auto captured = Capture();
    ASSERT_TRUE(captured) << captured.error().message();
    media_ = api::MediaArtifactSetRef{captured->Media->ID, captured->Media->Revision};
  }

  Result<MediaExtension> Extension(State& s, const std::optional<api::MediaArtifactSetRef>& expected,
                                   Context* ctx = nullptr) {
    StageCall call{*module_, ctx ? *ctx : ctx_, kOwner, s, s.Workflow.Revision + 1, clock_->Now()};
    return mediaExtensionContext(call, expected);
  }

  std::shared_ptr<ScriptedMediaBuilder> builder_ = std::make_shared<ScriptedMediaBuilder>();
  api::MediaArtifactSetRef media_;
};

TEST_F(MediaExtensionTest, GivesTheCurrentSetWithItsReleaseProjectionsAndRetainedMedia) {
  State s = Stored(id_);
  auto extension = Extension(s, media_);
  ASSERT_TRUE(extension) << extension.error().message();
  EXPECT_EQ(extension->Release, kReleaseRef);
  EXPECT_EQ(extension->Projections.ID, kProjectionsID);
  ASSERT_EQ(extension->Downstream.Projections.size(), 2u);
  ASSERT_TRUE(extension->Media);
  EXPECT_EQ(extension->Media->ID, media_.ID);
  EXPECT_EQ(TagOf(extension->Retained), "built-1");

  s.Workflow.Media.reset();
  auto without = Extension(s, std::nullopt);
  ASSERT_TRUE(without) << without.error().message();
  EXPECT_FALSE(without->Media);
  EXPECT_FALSE(without->Retained);
}

TEST_F(MediaExtensionTest, RefusesStaleReferencesAndDependencies) {
  const std::string prefix = "release workflow invalid transition: ";
  struct Case {
    std::string name;
    std::function<void(State&)> change;
    std::function<std::optional<api::MediaArtifactSetRef>(const api::MediaArtifactSetRef&)> expected;
    std::string reason;
  };
  auto same = [](const api::MediaArtifactSetRef& r) { return std::optional(r); };
  auto none = [](const api::MediaArtifactSetRef&) { return std::optional<api::MediaArtifactSetRef>(); };
  const std::vector<Case> cases = {
      {"no release", [](State& s) { s.Workflow.Release.reset(); }, same, "media dependencies are incomplete"},
      {"release snapshot gone", [](State& s) { s.Releases.clear(); }, same,
       "media dependencies are stale or unresolved"},
      {"assessment of other projections",
       [](State& s) { s.Dupes.at(s.Workflow.Dupes->ID).ProjectionSet.Revision += 1; }, same,
       "media dependencies are stale or unresolved"},
      {"expected media on a workflow without", [](State& s) { s.Workflow.Media.reset(); }, same,
       "media revision is stale"},
      {"no expected media on a workflow with", {}, none, "media revision is stale"},
      {"another revision",
       {},
       [](const api::MediaArtifactSetRef& r) {
         return std::optional(api::MediaArtifactSetRef{r.ID, r.Revision + 1});
       },
       "media revision is stale"},
      {"the set is gone", [](State& s) { s.Media.clear(); }, same, "media revision is unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s = Stored(id_);
    if (c.change) c.change(s);
    auto extension = Extension(s, c.expected(media_));
    ASSERT_FALSE(extension);
    EXPECT_TRUE(extension.error().Is(ErrInvalidTransition));
    EXPECT_EQ(extension.error().message(), prefix + c.reason);
  }

  State s = Stored(id_);
  private_->Delete(kOwner, id_, "media:" + media_.ID.str());
  auto unretained = Extension(s, media_);
  ASSERT_FALSE(unretained);
  EXPECT_EQ(unretained.error().message(),
            "release workflow load media extension resource: release workflow private resource unavailable");

  Context cancelled = ctx_.WithCancel();
  cancelled.Cancel();
  auto ended = Extension(s, media_, &cancelled);
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().Is(ErrCanceled));
  EXPECT_TRUE(ended.error().message().starts_with("release workflow media extension: ")) << ended.error().message();
}

// ---- reusable media ----

class ReusableMediaTest : public MediaCaptureTest {
 protected:
  void SetUp() override {
    Start(builder_);
    auto captured = Capture();
    ASSERT_TRUE(captured) << captured.error().message();
    first_ = *captured->Media;
    builder_->restores.clear();
    builder_->recorded.clear();
  }

  // The stored state one revision on, the header's media cleared as a new duplicate
  // assessment or approval clears it.
  State AfterReplanning() {
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    s.Workflow.Media.reset();
    return s;
  }

  Result<void> Restore(State& s, const std::optional<api::MediaArtifactSetRef>& previous,
                       api::ReleaseWorkflowCurrent& result) {
    StageCall call{*module_, ctx_, kOwner, s, s.Workflow.Revision, clock_->Now()};
    return restoreReusableMedia(call, previous, result);
  }

  std::shared_ptr<FullMediaBuilder> builder_ = std::make_shared<FullMediaBuilder>();
  api::MediaArtifactSet first_;
};

TEST_F(ReusableMediaTest, AnEarlierSetThatStillFitsIsPointedAtAgainAfterANewAssessment) {
  const auto assessment = Stored(id_).Workflow.Dupes;
  auto checked = Check(*module_, id_, 2);
  ASSERT_TRUE(checked) << checked.error().message();
  ASSERT_TRUE(checked->Media);
  EXPECT_EQ(checked->Media->ID, first_.ID);
  const State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Media, (api::MediaArtifactSetRef{first_.ID, first_.Revision}));
  EXPECT_NE(stored.Workflow.Dupes, assessment) << "the assessment is new";
  EXPECT_EQ(stored.Media.size(), 1u) << "nothing is published";
  EXPECT_TRUE(builder_->restores.empty());
  EXPECT_EQ(TagOf(*Retained(first_.ID)), "built-1") << "the earlier set keeps its retained media";
  EXPECT_TRUE(log_->Has("debug release workflow: media inventory stage=retained artifacts=5 local_images=5 "
                        "selected_local_images=5 hosted_links=0 selected_hosted_links=0"));
}

TEST_F(ReusableMediaTest, AnEarlierSetThatNoLongerFitsIsRebuiltByTheRestorer) {
  const std::vector<std::pair<std::string, std::function<void(api::MediaArtifactSet&)>>> misfits = {
      {"other requirements",
       [](api::MediaArtifactSet& m) { m.RequirementsFingerprint = api::WorkflowFingerprint(std::string(64, 'e')); }},
      {"another approval",
       [](api::MediaArtifactSet& m) {
         m.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("approval_old"), 1};
       }},
  };
  for (const auto& [name, misfit] : misfits) {
    SCOPED_TRACE(name);
    builder_->restores.clear();
    builder_->restore_shots = 2;
    State s = AfterReplanning();
    misfit(s.Media.at(first_.ID));
    api::ReleaseWorkflowCurrent result;
    auto restored = Restore(s, api::MediaArtifactSetRef{first_.ID, first_.Revision}, result);
    ASSERT_TRUE(restored) << restored.error().message();
    ASSERT_EQ(builder_->restores.size(), 1u);
    EXPECT_EQ(builder_->restores[0].media, first_.ID.str());
    EXPECT_EQ(builder_->restores[0].retained, "built-1");
    ASSERT_TRUE(result.Media);
    EXPECT_NE(result.Media->ID, first_.ID);
    EXPECT_TRUE(result.Media->AutomaticScreenshotSelection) << "the earlier set's choice";
    EXPECT_FALSE(result.Media->TrackerApproval);
    EXPECT_EQ(s.Workflow.Media, (api::MediaArtifactSetRef{result.Media->ID, s.Workflow.Revision}));
    EXPECT_EQ(TagOf(*Retained(result.Media->ID)), "restored");
    EXPECT_TRUE(log_->Has("debug release workflow: media inventory stage=rebound artifacts=2 local_images=2 "
                          "selected_local_images=2 hosted_links=0 selected_hosted_links=0"));
  }
}

TEST_F(ReusableMediaTest, WithoutAUsableEarlierSetTheRestorerDecides) {
  struct Case {
    std::string name;
    bool previous;
    std::function<void(State&)> change;
    int restore_shots;
    bool restorer_fails;
    bool asked;
    bool published;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no earlier set", false, {}, 2, false, true, true, ""},
      {"its retained media is gone", true,
       [this](State&) { private_->Delete(kOwner, id_, "media:" + first_.ID.str()); }, 2, false, true, true, ""},
      {"another release reference", true,
       [this](State& s) { s.Media.at(first_.ID).ReleaseRef.Generation = 9; }, 2, false, true, true, ""},
      {"nothing saved", false, {}, 0, false, true, false, ""},
      {"trackers not ready for media", true,
       [](State& s) { s.Dupes.at(s.Workflow.Dupes->ID).ExpiresAt = Time::FromUnix(1); }, 2, false, false, false, ""},
      {"media already current", true,
       [this](State& s) { s.Workflow.Media = api::MediaArtifactSetRef{first_.ID, first_.Revision}; }, 2, false,
       false, false, ""},
      {"the restorer fails", false, {}, 2, true, true, false,
       "release workflow restore saved media: reuse index is corrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    builder_->restores.clear();
    builder_->restore_shots = c.restore_shots;
    builder_->restore_fails = c.restorer_fails;
    State s = AfterReplanning();
    if (c.change) c.change(s);
    const State before = s;
    api::ReleaseWorkflowCurrent result;
    std::optional<api::MediaArtifactSetRef> previous;
    if (c.previous) previous = api::MediaArtifactSetRef{first_.ID, first_.Revision};
    auto restored = Restore(s, previous, result);
    if (!c.error.empty()) {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.error().message(), c.error);
    } else {
      ASSERT_TRUE(restored) << restored.error().message();
    }
    ASSERT_EQ(builder_->restores.size(), c.asked ? 1u : 0u);
    if (c.asked) EXPECT_FALSE(builder_->restores[0].media) << "no usable earlier set is handed over";
    EXPECT_EQ(result.Media.has_value(), c.published);
    if (!c.published) {
      EXPECT_TRUE(s == before);
      continue;
    }
    EXPECT_FALSE(result.Media->AutomaticScreenshotSelection);
    EXPECT_EQ(s.Workflow.Media->ID, result.Media->ID);
  }
}

TEST_F(ReusableMediaTest, ACommittedSetIsRecordedOnce) {
  // SetUp's capture was recorded; a replay of it finds the record.
  builder_->committed.clear();
  api::MediaCaptureInstructions one;
  one.ScreenshotCount = 5;
  CaptureMediaCommand command;
  command.WorkflowID = id_;
  command.ExpectedRevision = Stored(id_).Workflow.Revision;
  command.Instructions = one;
  command.IdempotencyKey = "capture-again";
  auto captured = module_->Execute(ctx_, kOwner, command);
  ASSERT_TRUE(captured) << captured.error().message();
  ASSERT_EQ(builder_->recorded.size(), 1u);
  EXPECT_EQ(builder_->recorded[0].media, captured->Media->ID.str());
  EXPECT_EQ(builder_->recorded[0].retained, "built-2");
  auto replayed = module_->Execute(ctx_, kOwner, command);
  ASSERT_TRUE(replayed) << replayed.error().message();
  EXPECT_EQ(builder_->recorded.size(), 1u);

  builder_->commit_check_error = "reuse index is locked";
  const api::WorkflowRevision before = Stored(id_).Workflow.Revision;
  auto failed = Capture();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "release workflow check reusable media receipt: reuse index is locked");
  EXPECT_EQ(Stored(id_).Workflow.Revision, before + 1) << "the capture itself was saved";
}

TEST_F(ReusableMediaTest, AnInputSwitchRecordsTheMediaItLeavesBehind) {
  builder_->committed.clear();
  ASSERT_TRUE(module_->reconcileReusableMedia(ctx_, kOwner, api::WorkflowID()));
  EXPECT_TRUE(builder_->recorded.empty()) << "no workflow";

  ASSERT_TRUE(module_->reconcileReusableMedia(ctx_, kOwner, id_));
  ASSERT_EQ(builder_->recorded.size(), 1u);
  EXPECT_EQ(builder_->recorded[0].media, first_.ID.str());
  EXPECT_EQ(builder_->recorded[0].retained, "built-1");
  ASSERT_TRUE(module_->reconcileReusableMedia(ctx_, kOwner, id_));
  EXPECT_EQ(builder_->recorded.size(), 1u) << "recorded once";

  builder_->committed.clear();
  private_->Delete(kOwner, id_, "media:" + first_.ID.str());
  auto unretained = module_->reconcileReusableMedia(ctx_, kOwner, id_);
  ASSERT_FALSE(unretained);
  EXPECT_EQ(unretained.error().message(),
            "release workflow load retained media for reuse reconciliation: release workflow private resource "
            "unavailable");

  Change([](State& s) { s.Media.clear(); });
  auto missing = module_->reconcileReusableMedia(ctx_, kOwner, id_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrInvalidTransition));
  EXPECT_EQ(missing.error().message(), "release workflow invalid transition: committed media snapshot is unavailable");

  Change([](State& s) { s.Workflow.Media.reset(); });
  EXPECT_TRUE(module_->reconcileReusableMedia(ctx_, kOwner, id_)) << "a workflow without media";
}

}  // namespace media_reuse_test
}  // namespace strev::releaseworkflow
