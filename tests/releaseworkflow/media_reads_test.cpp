// The media reads over a real database file: media plans and their content ids, frame previews
// and staged images with their retention on a fake clock, and opening media artifacts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/media_reads.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace media_reads_test {

using testing::kOwner;

constexpr const char* kSource = "/media/Film.2001.mkv";
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";
const std::string kJPEG = std::string("\xff\xd8\xff\xe0", 4) + "rest-of-jpeg";

std::string readAll(MediaArtifactBody& body) {
  std::string out;
  char buffer[4];
  for (;;) {
    auto n = body.Read(buffer);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

class FakePlanner final : public MediaArtifactBuilder, public MediaPlanner {
 public:
  Result<api::MediaPlan> Plan(Context&, const api::ReleaseRef& release,
                              const api::TrackerReleaseProjectionSet& projections, const Time&) override {
    plans.push_back(release);
    planned_trackers.clear();
    for (const auto& p : projections.Projections) planned_trackers.push_back(p.TrackerID.str());
    api::MediaPlan plan;
    plan.DurationSeconds = 5400;
    plan.SuggestedSelections = selections;
    plan.ExistingArtifacts = planner_artifacts;
    return plan;
  }
  Result<MediaPreviewContent> PreviewFrame(Context&, const api::ReleaseRef& release, std::string_view disc_id,
                                           double timestamp) override {
    previews++;
    if (fail_preview) return Errorf("renderer crashed");
    MediaPreviewContent content;
    content.Processing = api::ScreenshotProcessing{};
    content.Processing->Renderer = "fake";
    content.TimestampSeconds = timestamp + 0.5;  // the renderer snaps to a frame
    content.DiscID = std::string(disc_id);
    content.DiscName = release.SourcePath;
    content.Bytes = kPNG;
    content.ContentType = "image/png";
    return content;
  }

  std::vector<api::ReleaseRef> plans;
  std::vector<std::string> planned_trackers;
  std::vector<api::ScreenshotSelection> selections;
  std::vector<api::MediaArtifact> planner_artifacts;
  int previews = 0;
  bool fail_preview = false;
};

class RetainedMedia final : public RetainedMediaResource {
 public:
  Result<MediaArtifactContent> OpenArtifact(Context&, const api::MediaArtifactSet& set,
                                            const api::PublicResourceID& artifact_id) override {
    for (const auto& a : set.Artifacts) {
      if (a.ID == artifact_id) return MediaArtifactContent{MemoryArtifactBody("bytes of " + a.ID.str()), "image/png",
                                                          a.ID.str() + ".png"};
    }
    return Errorf("no artifact {}", artifact_id.str());
  }
};

api::MediaArtifact artifact(std::string id, bool selected = true) {
  api::MediaArtifact a;
  a.ID = api::PublicResourceID(std::move(id));
  a.Kind = api::MediaArtifactScreenshot;
  a.Selected = selected;
  return a;
}

class MediaReadsTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    planner_ = std::make_shared<FakePlanner>();
    module_ = NewModule({WithMediaArtifactBuilder(planner_)});
    workflow_ = CreateWorkflow(*module_).Workflow.ID;
    State state = Stored(workflow_);
    // Fresh downstream evidence: AAA and BBB are upload-ready with settled duplicate decisions.
    state.TrackerDecisionMode = TrackerDecisionMode("webui_controls");
    auto& w = state.Workflow;
    w.Revision++;
    w.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("rel"), 2};
    w.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("sel"), 3};
    w.TrackerProjections = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("proj"), 4};
    w.TrackerPreflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("pre"), 5};
    w.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupe"), 6};
    const Time later = clock_->Now().Add(std::chrono::hours(6));

    api::ReleaseSnapshot release;
    release.ID = w.Release->ID;
    release.Revision = 2;
    release.Release.Source.SourcePath = kSource;
    release.Release.Generation = 3;
    state.Releases[release.ID] = release;

    api::TrackerReleaseProjectionSet set;
    set.ID = w.TrackerProjections->ID;
    set.Revision = 4;
    set.ReleaseRef = api::ReleaseRef{kSource, 3};
    set.Preflight = w.TrackerPreflight;
    for (const char* id : {"AAA", "BBB"}) {
      api::TrackerReleaseProjection p;
      p.TrackerID = api::TrackerID(id);
      p.UploadReady = p.DupeReady = true;
      p.Readiness = api::ReadinessReady;
      set.Projections.push_back(p);
    }
    state.Projections[set.ID] = set;

    api::TrackerPreflightAssessment preflight;
    preflight.ID = w.TrackerPreflight->ID;
    preflight.Revision = 5;
    preflight.Status = api::StageStatusReady;
    preflight.ExpiresAt = later;
    state.Preflights[preflight.ID] = preflight;

    api::DupeAssessment dupes;
    dupes.ID = w.Dupes->ID;
    dupes.Revision = 6;
    dupes.ProjectionSet = *w.TrackerProjections;
    dupes.Selection = *w.Selection;
    for (const char* id : {"AAA", "BBB"}) {
      api::TrackerDupeAssessment r;
      r.TrackerID = api::TrackerID(id);
      r.Decision = api::DupeDecision("ignored");
      r.Status = api::StageStatusCompleted;
      dupes.Results.push_back(r);
    }
    dupes.ExpiresAt = later;
    state.Dupes[dupes.ID] = dupes;
    Overwrite(state);
  }

  // Changes the stored state one revision up.
  void Change(const std::function<void(State&)>& change) {
    State state = Stored(workflow_);
    state.Workflow.Revision++;
    change(state);
    Overwrite(state);
  }

  // Gives the workflow a current media set "media_1" (revision `revision`) with two images.
  api::MediaArtifactSetRef AddMedia(api::WorkflowRevision revision, std::string id = "media_1") {
    api::MediaArtifactSetRef ref{api::MediaArtifactSetID(id), revision};
    Change([&](State& s) {
      api::MediaArtifactSet media;
      media.ID = ref.ID;
      media.Revision = revision;
      media.Artifacts = {artifact("img_b"), artifact("img_a", false)};
      s.Media[media.ID] = media;
      s.Workflow.Media = ref;
    });
    return ref;
  }

  api::WorkflowRevision Revision() { return Stored(workflow_).Workflow.Revision; }

  std::shared_ptr<FakePlanner> planner_;
  std::unique_ptr<Module> module_;
  api::WorkflowID workflow_;
};

// ---- media plans ----

TEST_F(MediaReadsTest, PlanCarriesTheHeaderAndAContentIDThatOnlyContentChanges) {
  auto first = module_->MediaPlan(ctx_, "  cli ", workflow_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(planner_->plans.back(), (api::ReleaseRef{kSource, 3}));
  EXPECT_EQ(planner_->planned_trackers, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_TRUE(first->ID.str().starts_with("plan_"));
  EXPECT_EQ(first->ID.str().size(), 5u + 24u);
  EXPECT_EQ(first->WorkflowID, workflow_);
  EXPECT_EQ(first->Revision, Revision());
  EXPECT_EQ(first->Release.ID.str(), "rel");
  EXPECT_EQ(first->ProjectionSet.ID.str(), "proj");
  EXPECT_EQ(first->CreatedAt, clock_->Now().UTC());
  EXPECT_DOUBLE_EQ(first->DurationSeconds, 5400);

  clock_->Advance(std::chrono::minutes(1));
  auto again = module_->MediaPlan(ctx_, kOwner, workflow_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ID, first->ID);
  EXPECT_NE(again->CreatedAt, first->CreatedAt);

  planner_->selections = {api::ScreenshotSelection{}};
  planner_->selections[0].TimestampSeconds = 12;
  auto changed = module_->MediaPlan(ctx_, kOwner, workflow_);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->ID, first->ID);
  EXPECT_EQ(Revision(), first->Revision);  // a read never publishes
}

TEST_F(MediaReadsTest, PlanExistingArtifactsComeFromTheCurrentMediaSetOnly) {
  planner_->planner_artifacts = {artifact("from_planner")};
  auto without = module_->MediaPlan(ctx_, kOwner, workflow_);
  ASSERT_TRUE(without);
  ASSERT_EQ(without->ExistingArtifacts.size(), 1u);
  EXPECT_EQ(without->ExistingArtifacts[0].ID.str(), "from_planner");

  AddMedia(Revision() + 1);
  auto with = module_->MediaPlan(ctx_, kOwner, workflow_);
  ASSERT_TRUE(with);
  ASSERT_EQ(with->ExistingArtifacts.size(), 2u);
  EXPECT_EQ(with->ExistingArtifacts[0].ID.str(), "img_b");
  EXPECT_EQ(with->ExistingArtifacts[1].ID.str(), "img_a");
}

TEST_F(MediaReadsTest, PlanRefusals) {
  struct Case {
    const char* name;
    std::function<void(State&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no projections", [](State& s) { s.Workflow.TrackerProjections.reset(); },
       "release workflow invalid transition: media plan dependencies are incomplete"},
      {"no release", [](State& s) { s.Workflow.Release.reset(); },
       "release workflow invalid transition: media plan dependencies are incomplete"},
      {"release moved", [](State& s) { s.Workflow.Release->Revision = 9; },
       "release workflow invalid transition: media plan dependencies are stale"},
      {"projections moved", [](State& s) { s.Workflow.TrackerProjections->Revision = 9; },
       "release workflow invalid transition: media plan dependencies are stale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State saved = Stored(workflow_);
    Change(c.change);
    auto plan = module_->MediaPlan(ctx_, kOwner, workflow_);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), c.want);
    saved.Workflow.Revision = Revision() + 1;
    Overwrite(saved);
  }
  EXPECT_TRUE(module_->MediaPlan(ctx_, " ", workflow_).error().Is(ErrNotFound));
  EXPECT_TRUE(module_->MediaPlan(ctx_, kOwner, api::WorkflowID("")).error().Is(ErrNotFound));
  EXPECT_TRUE(module_->MediaPlan(ctx_, kOwner, api::WorkflowID("missing")).error().Is(ErrNotFound));
  EXPECT_TRUE(planner_->plans.empty());

  auto bare = NewModule();
  auto unavailable = bare->MediaPlan(ctx_, kOwner, workflow_);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message(), "release workflow invalid transition: media planner is unavailable");
}

// ---- frame previews ----

TEST_F(MediaReadsTest, PreviewIsRetainedFifteenMinutesAndReadableAgain) {
  const auto revision = Revision();
  auto preview = module_->PreviewFrame(ctx_, kOwner, workflow_, revision, "disc-2", 0);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(preview->WorkflowRevision, revision);
  EXPECT_EQ(preview->Release.ID.str(), "rel");
  EXPECT_EQ(preview->DiscID, "disc-2");
  EXPECT_EQ(preview->DiscName, kSource);
  EXPECT_DOUBLE_EQ(preview->TimestampSeconds, 0.5);
  ASSERT_TRUE(preview->Processing);
  EXPECT_EQ(preview->Processing->Renderer, "fake");
  EXPECT_TRUE(preview->ContentURL.empty());
  EXPECT_EQ(preview->ExpiresAt, clock_->Now().UTC().Add(std::chrono::minutes(15)));
  EXPECT_EQ(Revision(), revision);

  for (int read = 0; read < 2; read++) {
    auto content = module_->PreviewArtifact(ctx_, kOwner, workflow_, preview->ID.str());
    ASSERT_TRUE(content) << content.error().message();
    EXPECT_EQ(readAll(*content->Body), kPNG);
    EXPECT_EQ(content->ContentType, "image/png");
    EXPECT_TRUE(content->Filename.empty());
    EXPECT_TRUE(content->Body->Close());
  }
  clock_->Advance(std::chrono::minutes(14));
  EXPECT_TRUE(module_->PreviewArtifact(ctx_, kOwner, workflow_, preview->ID.str()));
  clock_->Advance(std::chrono::minutes(2));
  auto expired = module_->PreviewArtifact(ctx_, kOwner, workflow_, preview->ID.str());
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().Is(ErrPrivateResourceUnavailable));
  EXPECT_TRUE(expired.error().message().starts_with("release workflow preview artifact resource: "));
}

TEST_F(MediaReadsTest, PreviewRefusals) {
  const auto revision = Revision();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    api::WorkflowRevision revision;
    double timestamp;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"negative", revision, -1, "release workflow invalid transition: frame preview timestamp cannot be negative"},
      {"nan", revision, nan, "release workflow invalid transition: frame preview timestamp must be finite"},
      {"infinite", revision, inf, "release workflow invalid transition: frame preview timestamp must be finite"},
      {"minus infinite", revision, -inf, "release workflow invalid transition: frame preview timestamp must be finite"},
      {"one behind", revision - 1, 10, "release workflow revision conflict"},
      {"no revision", 0, 10, "release workflow not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = module_->PreviewFrame(ctx_, kOwner, workflow_, c.revision, "", c.timestamp);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message(), c.want);
  }
  EXPECT_EQ(planner_->previews, 0);

  planner_->fail_preview = true;
  auto failed = module_->PreviewFrame(ctx_, kOwner, workflow_, revision, "", 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "release workflow preview frame: renderer crashed");

  Change([](State& s) { s.Workflow.Release->Revision = 9; });
  auto stale = module_->PreviewFrame(ctx_, kOwner, workflow_, Revision(), "", 10);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "release workflow invalid transition: prepared release is stale");

  auto bare = NewModule();
  auto unavailable = bare->PreviewFrame(ctx_, kOwner, workflow_, Revision(), "", 10);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message(), "release workflow invalid transition: frame preview service is unavailable");
}

TEST_F(MediaReadsTest, PreviewArtifactRefusesAValueOfAnotherType) {
  ASSERT_TRUE(private_->Put(std::string(kOwner), workflow_, "preview:other", std::make_shared<RetainedMedia>(),
                            clock_->Now().Add(std::chrono::hours(1))));
  auto read = module_->PreviewArtifact(ctx_, kOwner, workflow_, "other");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "release workflow private resource unavailable");
}

// ---- staged images ----

TEST_F(MediaReadsTest, StagingCleansNameSniffsTypeAndBoundsSize) {
  const std::string path_png = kPNG;
  struct Case {
    const char* name;
    StagedMediaContent content;
    std::string want_error;  // empty: staged
    std::string want_type;
    std::string want_name;
  };
  const std::vector<Case> cases = {
      {"good, type with parameter in capitals", {"shot.png", kPNG, " IMAGE/PNG; x"}, "", "image/png", "shot.png"},
      {"mislabelled as png", {"shot.png", kJPEG, "image/png"}, "", "image/jpeg", "shot.png"},
      {"path-laden name", {"../../etc/cron.d/evil.png", kPNG, "image/png"}, "", "image/png", "evil.png"},
      {"windows path", {"C:\\Users\\me\\a\x01.png", kPNG, "image/png"}, "", "image/png", "a.png"},
      {"nothing but traversal", {"a/..", kPNG, "image/png"}, "", "image/png", ""},
      {"not an image type", {"x.txt", kPNG, "text/plain"},
       "release workflow invalid transition: staged media must be a non-empty image", "", ""},
      {"empty body", {"x.png", "", "image/png"},
       "release workflow invalid transition: staged media must be a non-empty image", "", ""},
      {"image label over other bytes", {"x.png", "<html>hello</html>", "image/png"},
       "release workflow invalid transition: staged media must be a non-empty image", "", ""},
      {"oversized", {"big.png", kPNG + std::string(kMaxStagedMediaBytes, '\0'), "image/png"},
       "release workflow invalid transition: staged media exceeds 64 MiB", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto staged = module_->StageMediaResource(ctx_, kOwner, workflow_, Revision(), c.content);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(staged);
      EXPECT_EQ(staged.error().message(), c.want_error);
      continue;
    }
    ASSERT_TRUE(staged) << staged.error().message();
    EXPECT_EQ(staged->ContentType, c.want_type);
    EXPECT_EQ(staged->SizeBytes, static_cast<int64_t>(c.content.Bytes.size()));
    auto value = private_->Get(std::string(kOwner), workflow_, "staged-media:" + staged->ResourceID, clock_->Now());
    ASSERT_TRUE(value);
    const auto* kept = dynamic_cast<const StagedMediaResource*>(value->get());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->content.Name, c.want_name);
    EXPECT_EQ(kept->content.ContentType, c.want_type);
    EXPECT_EQ(kept->content.Bytes, c.content.Bytes);
  }
}

TEST_F(MediaReadsTest, StagedImageIsAPrivateCopyKeptOneHour) {
  StagedMediaContent content{"shot.png", kPNG, "image/png"};
  auto staged = module_->StageMediaResource(ctx_, kOwner, workflow_, Revision(), content);
  ASSERT_TRUE(staged);
  content.Bytes[9] = 'X';
  const std::string id = "staged-media:" + staged->ResourceID;
  clock_->Advance(std::chrono::minutes(59));
  auto value = private_->Get(std::string(kOwner), workflow_, id, clock_->Now());
  ASSERT_TRUE(value);
  EXPECT_EQ(dynamic_cast<const StagedMediaResource*>(value->get())->content.Bytes, kPNG);
  clock_->Advance(std::chrono::minutes(2));
  EXPECT_TRUE(private_->Get(std::string(kOwner), workflow_, id, clock_->Now()).error().Is(ErrPrivateResourceUnavailable));

  auto conflict = module_->StageMediaResource(ctx_, kOwner, workflow_, Revision() - 1, content);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().Is(ErrRevisionConflict));
}

TEST_F(MediaReadsTest, PreviewAndStagingNeedTheOwnersActiveInput) {
  auto guarded = NewModule({WithMediaArtifactBuilder(planner_),
                            WithActiveInputs(db_.shared_store(), [](Context&, const api::PrepareInput&) {
                              return Result<api::InputRecord>(Error::New("not used"));
                            })});
  api::ActiveInputRecord record = db::testing::ActiveInputFor(workflow_.str());
  record.CoordinatorID = guarded->coordinator().ProcessEpoch();
  record.LeaseExpiresAt = clock_->Now().Add(std::chrono::hours(1));
  db_.SetActiveInput(record);
  const StagedMediaContent png{"a.png", kPNG, "image/png"};
  // The owner id is trimmed before the input's owner is compared.
  EXPECT_TRUE(guarded->PreviewFrame(ctx_, " cli ", workflow_, Revision(), "", 1));
  EXPECT_TRUE(guarded->StageMediaResource(ctx_, " cli ", workflow_, Revision(), png));

  record.OwnerID = "web";
  db_.SetActiveInput(record);
  EXPECT_TRUE(guarded->PreviewFrame(ctx_, kOwner, workflow_, Revision(), "", 1).error().Is(api::ErrActiveInputBusy));
  EXPECT_TRUE(guarded->StageMediaResource(ctx_, kOwner, workflow_, Revision(), png).error().Is(api::ErrActiveInputBusy));
  EXPECT_EQ(planner_->previews, 1);
}

TEST_F(MediaReadsTest, ACanceledRequestReadsAndRetainsNothing) {
  Context canceled = ctx_.WithCancel();
  canceled.Cancel();
  const api::MediaArtifactSetRef media{api::MediaArtifactSetID("media_1"), 1};
  const std::vector<std::pair<std::string, Error>> cases = {
      {"release workflow media plan: context canceled", module_->MediaPlan(canceled, kOwner, workflow_).error()},
      {"release workflow preview frame: context canceled",
       module_->PreviewFrame(canceled, kOwner, workflow_, Revision(), "", 1).error()},
      {"release workflow preview artifact: context canceled",
       module_->PreviewArtifact(canceled, kOwner, workflow_, "p").error()},
      {"release workflow stage media: context canceled",
       module_->StageMediaResource(canceled, kOwner, workflow_, Revision(), {"a.png", kPNG, "image/png"}).error()},
      {"release workflow media artifact: context canceled",
       module_->MediaArtifact(canceled, kOwner, workflow_, api::PublicResourceID("img_a"), media).error()},
  };
  for (const auto& [want, err] : cases) {
    EXPECT_EQ(err.message(), want);
    EXPECT_TRUE(err.Is(ErrCanceled));
  }
  EXPECT_TRUE(planner_->plans.empty());
  EXPECT_EQ(planner_->previews, 0);
}

// ---- media artifacts ----

TEST_F(MediaReadsTest, ArtifactOpensFromTheCurrentSetsRetainedMedia) {
  auto old_ref = AddMedia(Revision() + 1, "media_old");
  ASSERT_TRUE(private_->Put(std::string(kOwner), workflow_, "media:media_old", std::make_shared<RetainedMedia>(),
                            clock_->Now().Add(std::chrono::hours(24))));
  auto ref = AddMedia(Revision() + 1);

  // Without its retained resource the current set cannot be read.
  auto missing = module_->MediaArtifact(ctx_, kOwner, workflow_, api::PublicResourceID("img_a"), ref);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrPrivateResourceUnavailable));
  EXPECT_TRUE(missing.error().message().starts_with("release workflow media artifact resource: "));

  ASSERT_TRUE(private_->Put(std::string(kOwner), workflow_, "media:media_1", std::make_shared<RetainedMedia>(),
                            clock_->Now().Add(std::chrono::hours(24))));
  auto opened = module_->MediaArtifact(ctx_, kOwner, workflow_, api::PublicResourceID("img_a"), ref);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(readAll(*opened->Body), "bytes of img_a");
  EXPECT_EQ(opened->Filename, "img_a.png");

  auto unknown = module_->MediaArtifact(ctx_, kOwner, workflow_, api::PublicResourceID("img_z"), ref);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "release workflow open media artifact: no artifact img_z");

  // The earlier set still exists and keeps its resource, but is no longer the current one.
  auto old = module_->MediaArtifact(ctx_, kOwner, workflow_, api::PublicResourceID("img_a"), old_ref);
  ASSERT_FALSE(old);
  EXPECT_TRUE(old.error().Is(ErrRevisionConflict));

  auto zero = module_->MediaArtifact(ctx_, kOwner, workflow_, api::PublicResourceID("img_a"),
                                     api::MediaArtifactSetRef{ref.ID, 0});
  EXPECT_TRUE(zero.error().Is(ErrNotFound));
}

TEST_F(MediaReadsTest, ArtifactOfARetainedValueOfAnotherTypeIsUnavailable) {
  auto ref = AddMedia(Revision() + 1);
  ASSERT_TRUE(private_->Put(std::string(kOwner), workflow_, "media:media_1",
                            std::make_shared<StagedMediaResource>(StagedMediaContent{}),
                            clock_->Now().Add(std::chrono::hours(24))));
  auto read = module_->MediaArtifact(ctx_, kOwner, workflow_, api::PublicResourceID("img_a"), ref);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "release workflow private resource unavailable");
}

// ---- the on-disk form ----

TEST(MediaReadCodecsTest, PreviewsAndStagedImagesSurviveAVaultReopen) {
  db::testing::TempDir dir;
  const Time expires = Time::FromCivil(2030, 1, 1, 0);
  const api::WorkflowID workflow("wf");
  std::string every_byte;
  for (int b = 0; b < 256; b++) every_byte.push_back(static_cast<char>(b));
  MediaPreviewContent preview;
  preview.Processing = api::ScreenshotProcessing{};
  preview.Processing->Warning = "tonemap fell back";
  preview.TimestampSeconds = 12.25;
  preview.DiscID = "d1";
  preview.DiscName = "Disc One";
  preview.ContentType = "image/png";
  preview.Width = 1920;
  preview.Height = 1080;
  {
    auto vault = PrivateArtifactVault::New(dir.path() + "/vault");
    ASSERT_TRUE(vault) << vault.error().message();
    // Every padding length of the byte encoding.
    for (size_t extra = 0; extra < 3; extra++) {
      preview.Bytes = every_byte + std::string(extra, '\xff');
      ASSERT_TRUE((*vault)->Put("cli", workflow, "preview:" + std::to_string(extra),
                                std::make_shared<MediaPreviewResource>(preview), expires));
    }
    ASSERT_TRUE((*vault)->Put("cli", workflow, "staged-media:s",
                              std::make_shared<StagedMediaResource>(StagedMediaContent{"a.png", kPNG, "image/png"}),
                              expires));
  }
  auto vault = PrivateArtifactVault::New(dir.path() + "/vault");
  ASSERT_TRUE(vault);
  const Time now = Time::FromCivil(2029, 1, 1, 0);
  for (size_t extra = 0; extra < 3; extra++) {
    auto value = (*vault)->Get("cli", workflow, "preview:" + std::to_string(extra), now);
    ASSERT_TRUE(value) << value.error().message();
    const auto* kept = dynamic_cast<const MediaPreviewResource*>(value->get());
    ASSERT_NE(kept, nullptr);
    preview.Bytes = every_byte + std::string(extra, '\xff');
    EXPECT_EQ(kept->content.Bytes, preview.Bytes);
    EXPECT_EQ(kept->content.Processing, preview.Processing);
    EXPECT_EQ(kept->content.DiscName, "Disc One");
    EXPECT_DOUBLE_EQ(kept->content.TimestampSeconds, 12.25);
    EXPECT_EQ(kept->content.Width, 1920);
  }
  auto staged = (*vault)->Get("cli", workflow, "staged-media:s", now);
  ASSERT_TRUE(staged) << staged.error().message();
  const auto* kept = dynamic_cast<const StagedMediaResource*>(staged->get());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->content.Bytes, kPNG);
  EXPECT_EQ(kept->content.Name, "a.png");

  // The bytes are standard base64.
  auto encoded = StagedMediaResource(StagedMediaContent{"", std::string("\x89PNG\r\n\x1a\n", 8), ""})
                     .MarshalPrivateResource();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->kind, "releaseworkflow/staged-media/v1");
  EXPECT_NE(encoded->bytes.find("\"Bytes\":\"iVBORw0KGgo=\""), std::string::npos) << encoded->bytes;
  EXPECT_FALSE(DecodeStagedMediaResource(R"({"Bytes":"iVBOR*0KGgo="})"));
}

}  // namespace media_reads_test
}  // namespace strev::releaseworkflow
