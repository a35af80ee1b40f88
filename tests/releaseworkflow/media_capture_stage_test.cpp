// The media capture stage over a workflow whose duplicate check ran on a real database file
// (trackers AAA and BBB needing 3 and 5 screenshots), with a scripted media builder: what the
// builder is asked, how the captured set is settled and published, refusals that leave the
// stored row as it was, and the reuse of media around re-planning and after commits.
#include "releaseworkflow/media_capture_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/logger.h"
#include "base/crypto.h"
#include "duplicate_stage_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/ids.h"

namespace strev::releaseworkflow {
namespace media_capture_stage_test {

using namespace dupe_stage_testing;
using testing::kOwner;

// A retained value the tests recognise, counting how often it was given back.
class TaggedMedia final : public RetainedMediaResource, public ReleasablePrivateResource {
 public:
  explicit TaggedMedia(std::string tag) : tag(std::move(tag)) {}
  Result<void> Release() override {
    ++released;
    return Ok();
  }
  std::string tag;
  int released = 0;
};

std::string TagOf(const PrivateValue& value) {
  auto* tagged = dynamic_cast<TaggedMedia*>(value.get());
  return tagged ? tagged->tag : (value ? "untagged" : "none");
}

api::MediaArtifact Shot(const std::string& id) {
  api::MediaArtifact a;
  a.ID = api::PublicResourceID(id);
  a.Kind = api::MediaArtifactScreenshot;
  a.Purpose = api::ScreenshotPurposeFinal;
  a.Selected = true;
  a.Width = 1920;
  a.Height = 1080;
  return a;
}

// Captures `shots` selected final screenshots for the projections it is given, bound to their
// requirements fingerprint, unless `tweak` changes the set; remembers what it was asked.
class ScriptedMediaBuilder : public MediaArtifactBuilder {
 public:
  Result<BuiltMediaArtifacts> Build(Context&, const api::ReleaseRef& release,
                                    const api::TrackerReleaseProjectionSet& projections,
                                    const api::MediaCaptureInstructions& instructions, const Time&) override {
    ++builds;
    auto made = Make(release, projections, instructions);
    if (!made) return made.error();
    return BuiltMediaArtifacts{std::move(made->Media), made->Retained};
  }

  Result<RetainedMediaArtifacts> Make(const api::ReleaseRef& release,
                                      const api::TrackerReleaseProjectionSet& projections,
                                      const api::MediaCaptureInstructions& instructions) {
    seen_release = release;
    seen_trackers.clear();
    for (const auto& p : projections.Projections) seen_trackers.push_back(p.TrackerID.str());
    seen_instructions = instructions;
    if (fail) return Error::New("ffmpeg crashed");
    RetainedMediaArtifacts made;
    ++made_;
    made.Media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
    made.Media.RequirementsFingerprint = *mediaRequirementsFingerprint(projections.Projections);
    for (int i = 1; i <= shots; ++i) made.Media.Artifacts.push_back(Shot(fmt::format("shot_{}_{}", made_, i)));
    made.Media.Status = api::StageStatusPartial;
    if (tweak) tweak(made.Media);
    if (!no_resource) {
      auto retained = std::make_shared<TaggedMedia>("built-" + std::to_string(made_));
      made_resources.push_back(retained);
      made.Retained = retained;
    }
    return made;
  }

  int shots = 5;
  bool fail = false;
  bool no_resource = false;
  std::function<void(api::MediaArtifactSet&)> tweak;
  int builds = 0;
  std::optional<api::ReleaseRef> seen_release;
  std::vector<std::string> seen_trackers;
  std::optional<api::MediaCaptureInstructions> seen_instructions;
  std::vector<std::shared_ptr<TaggedMedia>> made_resources;

 private:
  int made_ = 0;
};

// The same builder with every optional capability: incremental builds, restoring earlier media
// and recording reusable media.
class FullMediaBuilder final : public ScriptedMediaBuilder,
                               public IncrementalMediaArtifactBuilder,
                               public CompatibleMediaRestorer,
                               public ReusableMediaRecorder {
 public:
  struct Handed {
    std::optional<std::string> media;  // the id of the set handed over, none without one
    std::string retained;              // its retained value's tag
  };

  Result<RetainedMediaArtifacts> BuildIncremental(Context&, const api::ReleaseRef& release,
                                                  const api::TrackerReleaseProjectionSet& projections,
                                                  const api::MediaCaptureInstructions& instructions,
                                                  const std::optional<api::MediaArtifactSet>& current,
                                                  const PrivateValue& retained, const Time&) override {
    incremental.push_back({current ? std::optional(current->ID.str()) : std::nullopt, TagOf(retained)});
    if (current) incremental_automatic.push_back(current->AutomaticScreenshotSelection);
    return Make(release, projections, instructions);
  }

  Result<RetainedMediaArtifacts> RestoreCompatible(Context&, const api::ReleaseRef& release,
                                                   const api::TrackerReleaseProjectionSet& projections,
                                                   const std::optional<api::MediaArtifactSet>& earlier,
                                                   const PrivateValue& retained, const Time&) override {
    restores.push_back({earlier ? std::optional(earlier->ID.str()) : std::nullopt, TagOf(retained)});
    restore_release = release;
    if (restore_fails) return Error::New("reuse index is corrupt");
    RetainedMediaArtifacts restored;
    restored.Media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'r'));
    restored.Media.RequirementsFingerprint = *mediaRequirementsFingerprint(projections.Projections);
    restored.Media.AutomaticScreenshotSelection = true;  // the stage decides
    restored.Media.Status = api::StageStatusPartial;
    for (int i = 1; i <= restore_shots; ++i) restored.Media.Artifacts.push_back(Shot("saved_" + std::to_string(i)));
    restored.Retained = std::make_shared<TaggedMedia>("restored");
    return restored;
  }

  Result<bool> HasReusableMediaCommit(Context&, const api::MediaArtifactSet& media) override {
    if (!commit_check_error.empty()) return Error::New(commit_check_error);
    return committed.contains(media.ID.str());
  }
  Result<void> RecordReusableMedia(Context&, const api::MediaArtifactSet& media,
                                   const PrivateValue& retained) override {
    recorded.push_back({media.ID.str(), TagOf(retained)});
    committed.insert(media.ID.str());
    return Ok();
  }

  std::vector<Handed> incremental;
  std::vector<bool> incremental_automatic;
  std::vector<Handed> restores;
  std::optional<api::ReleaseRef> restore_release;
  int restore_shots = 0;  // nothing to restore by default
  bool restore_fails = false;
  std::set<std::string> committed;
  std::vector<Handed> recorded;
  std::string commit_check_error;
};

// The test's store, refusing to keep retained media while `full` is set.
class MediaFullStore final : public PrivateResourceStore {
 public:
  explicit MediaFullStore(std::shared_ptr<PrivateResourceStore> inner) : inner_(std::move(inner)) {}
  Result<PrivateValue> Consume(std::string_view o, const api::WorkflowID& w, std::string_view id,
                               const Time& t) override {
    return inner_->Consume(o, w, id, t);
  }
  void Delete(std::string_view o, const api::WorkflowID& w, std::string_view id) override { inner_->Delete(o, w, id); }
  Result<PrivateValue> Get(std::string_view o, const api::WorkflowID& w, std::string_view id, const Time& t) override {
    return inner_->Get(o, w, id, t);
  }
  Result<void> InvalidateWorkflowExcept(std::string_view o, const api::WorkflowID& w,
                                        const std::vector<std::string>& keep) override {
    return inner_->InvalidateWorkflowExcept(o, w, keep);
  }
  Result<void> Put(std::string_view o, const api::WorkflowID& w, std::string_view id, PrivateValue v,
                   const Time& t) override {
    if (full && id.starts_with("media:")) return Error::New("vault full");
    return inner_->Put(o, w, id, std::move(v), t);
  }
  Result<void> PutWithoutExpiry(std::string_view o, const api::WorkflowID& w, std::string_view id,
                                PrivateValue v) override {
    return inner_->PutWithoutExpiry(o, w, id, std::move(v));
  }

  bool full = false;

 private:
  std::shared_ptr<PrivateResourceStore> inner_;
};

// Every line logged, with its level.
class InventoryLog final : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back((level == api::LogLevel::kDebug ? "debug " : "other ") + std::string(message));
  }
  bool Has(std::string_view line) {
    std::lock_guard lock(mu_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class MediaCaptureTest : public DupeStageTest {
 protected:
  // A workflow checked for AAA (3 screenshots) and BBB (5) under a module with `builder`.
  void Start(std::shared_ptr<MediaArtifactBuilder> builder) {
    std::vector<Option> options = {WithClock(clock_), WithIDGenerator(std::make_shared<testing::SequentialIDs>()),
                                   WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>()),
                                   WithLogger(log_)};
    if (builder) options.push_back(WithMediaArtifactBuilder(builder));
    auto module = Module::New(repo_, store_, preparer_, options);
    ASSERT_TRUE(module) << module.error().message();
    module_ = std::move(*module);
    id_ = Seed(*module_, [](State& s) {
      ProjectionsOf(s).Projections[0].Artifacts.ScreenshotCount = 3;
      ProjectionsOf(s).Projections[1].Artifacts.ScreenshotCount = 5;
    });
    auto checked = Check(*module_, id_);
    ASSERT_TRUE(checked) << checked.error().message();
  }

  Result<api::ReleaseWorkflowCurrent> Capture(api::MediaCaptureInstructions instructions = {}) {
    CaptureMediaCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.Instructions = std::move(instructions);
    command.IdempotencyKey = "capture-" + std::to_string(++captures_);
    return module_->Execute(ctx_, kOwner, command);
  }

  // Changes the stored state by hand, one revision on.
  void Change(const std::function<void(State&)>& change) {
    State s = Stored(id_);
    change(s);
    s.Workflow.Revision += 1;
    Overwrite(s);
  }

  Result<PrivateValue> Retained(const api::MediaArtifactSetID& media) {
    return private_->Get(kOwner, id_, "media:" + media.str(), clock_->Now());
  }

  std::shared_ptr<MediaFullStore> store_ = std::make_shared<MediaFullStore>(private_);
  std::shared_ptr<InventoryLog> log_ = std::make_shared<InventoryLog>();
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
  int captures_ = 0;
};

api::MediaCaptureInstructions Purpose(std::string purpose) {
  api::MediaCaptureInstructions i;
  i.Purpose = api::ScreenshotPurpose(std::move(purpose));
  return i;
}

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

TEST_F(ReusableMediaTest, AnEarlierSetForOtherRequirementsIsRebuiltByTheRestorer) {
  builder_->restore_shots = 2;
  State s = AfterReplanning();
  s.Media.at(first_.ID).RequirementsFingerprint = api::WorkflowFingerprint(std::string(64, 'e'));
  api::ReleaseWorkflowCurrent result;
  auto restored = Restore(s, api::MediaArtifactSetRef{first_.ID, first_.Revision}, result);
  ASSERT_TRUE(restored) << restored.error().message();
  ASSERT_EQ(builder_->restores.size(), 1u);
  EXPECT_EQ(builder_->restores[0].media, first_.ID.str());
  EXPECT_EQ(builder_->restores[0].retained, "built-1");
  ASSERT_TRUE(result.Media);
  EXPECT_NE(result.Media->ID, first_.ID);
  EXPECT_TRUE(result.Media->AutomaticScreenshotSelection) << "the earlier set's choice";
  EXPECT_EQ(s.Workflow.Media, (api::MediaArtifactSetRef{result.Media->ID, s.Workflow.Revision}));
  EXPECT_EQ(TagOf(*Retained(result.Media->ID)), "restored");
  EXPECT_TRUE(log_->Has("debug release workflow: media inventory stage=rebound artifacts=2 local_images=2 "
                        "selected_local_images=2 hosted_links=0 selected_hosted_links=0"));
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

}  // namespace media_capture_stage_test
}  // namespace strev::releaseworkflow
