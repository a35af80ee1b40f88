// The evidence collector over a scripted pipeline: facts mapped from the working record,
// the manual Blu-ray choice, HDR10+ confirmation, the identity candidate handed out once and
// captures released on every failure after the pipeline returned.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/sentinels.h"
#include "pathing/temp_tree.h"
#include "preparationstate/hdr_capture.h"
#include "preparedrelease/evidence_collector.h"
#include "providerid/providerid.h"

namespace evidence_collector_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::testing::TempTree;

class FixedPipeline final : public EvidencePipeline {
 public:
  preparationstate::State state;
  Result<preparationstate::State> CollectPreparationEvidence(const Context&, const preparationstate::Request&) override {
    return state;
  }
};

class HydratingPipeline final : public EvidencePipeline, public PrivateResourcesPipeline {
 public:
  preparationstate::State state;
  Result<preparationstate::State> CollectPreparationEvidence(const Context&, const preparationstate::Request&) override {
    return state;
  }
  Result<preparationstate::State> HydratePrivateResources(const Context&, const preparationstate::Request&) override {
    return state;
  }
};

api::PlaylistInfo Playlist(std::string id, std::string file, double duration, double score) {
  api::PlaylistInfo p;
  p.ID = std::move(id);
  p.DiscID = "disc-1";
  p.DiscName = "Film";
  p.File = std::move(file);
  p.Duration = duration;
  p.Score = score;
  return p;
}

class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipeline_ = std::make_shared<FixedPipeline>();
    collector_ = EvidenceCollector::New(pipeline_).value();
    request_.Manifest.SourcePath = "/media/Film.2001";
    request_.SourceFingerprint = "fp-1";
    auto& s = pipeline_->state;
    s.SourcePath = "/media/Film.2001";
    s.Paths = {"  ", " /media/Film.2001 "};
    s.ResolvedNaming.Category = api::CanonicalCategoryMovie;
    s.ResolvedNaming.Title = "Film";
    s.ResolvedNaming.Year = 2001;
    s.Identity.TMDBID = 603;
  }
  // A provisional capture directory with a held lease.
  preparationstate::HDRCaptureResource Capture(std::string fingerprint) {
    static int n = 0;
    std::string dir = tree_.MakeDir("hdr-provisional/capture-" + std::to_string(++n));
    preparationstate::HDRCaptureResource c;
    c.Lease = preparationstate::NewHDRCaptureLease(dir).value();
    c.Directory = dir;
    c.Path = dir + "/hdr10plus.json";
    c.SourceFingerprint = std::move(fingerprint);
    c.TrackID = 1;
    return c;
  }

  TempTree tree_;
  std::shared_ptr<FixedPipeline> pipeline_;
  std::shared_ptr<EvidenceCollector> collector_;
  preparationstate::Request request_;
  Context ctx_ = Context::Background();
};

TEST_F(CollectorTest, MapsNamesEpisodesAndResources) {
  auto& s = pipeline_->state;
  s.Tag = " -GRP";
  s.Cut = "  ";
  s.Edition = " Extended ";
  s.ReleaseNameMissing = {" year ", " "};
  s.LookupWarnings = {"", " lookup slow "};
  s.HDRFileEligibility = {{"/Media/Film.2001/Film.MKV", true}};
  s.SeasonInt = 2;
  s.HasCommentary = true;
  auto facts = collector_->Collect(ctx_, request_);
  ASSERT_TRUE(facts) << facts.error().message();
  EXPECT_EQ(facts->Naming.Tag, " -GRP");
  EXPECT_EQ(facts->Naming.Group, "GRP");
  EXPECT_TRUE(facts->Naming.Cuts.empty());
  EXPECT_EQ(facts->Naming.Editions, std::vector<std::string>{"Extended"});
  EXPECT_EQ(facts->Assessments.Naming.Status, api::NamingStatusIncomplete);
  EXPECT_EQ(facts->Assessments.Naming.Missing, std::vector<api::NamingRequirement>{api::NamingRequirement("year")});
  ASSERT_EQ(facts->Diagnostics.size(), 1u);
  EXPECT_EQ(facts->Diagnostics[0].Code, "source_lookup_warning");
  EXPECT_EQ(facts->Diagnostics[0].Message, "lookup slow");
  EXPECT_EQ(facts->Identity.Title, "Film");
  EXPECT_EQ(facts->Identity.Season, 2);
  EXPECT_EQ(facts->Episode.Season, 2);
  EXPECT_TRUE(facts->Media.Commentary);
  EXPECT_EQ(facts->Resources.SourcePath, "/media/Film.2001");
  EXPECT_EQ(facts->Resources.HDRFileEligibility.count("/media/film.2001/film.mkv"), 1u);

  s.ReleaseNameMissing.clear();
  auto complete = collector_->Collect(ctx_, request_);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->Assessments.Naming.Status, api::NamingStatusComplete);
}

TEST_F(CollectorTest, TheStateMustBelongToTheManifestsSource) {
  struct Case {
    const char* state_path;
    bool accepted;
  };
  for (const Case& c : {Case{"/MEDIA/Film.2001/", true}, Case{"/media/Other.2001", false}}) {
    auto& s = pipeline_->state;
    s.SourcePath = c.state_path;
    preparationstate::DiscResource disc;
    disc.HDRCaptures["00800.MPLS"] = Capture("fp-1");
    const std::string dir = disc.HDRCaptures["00800.MPLS"].Directory;
    s.Discs = {disc};
    auto facts = collector_->Collect(ctx_, request_);
    EXPECT_EQ(facts.has_value(), c.accepted) << c.state_path;
    if (!c.accepted) {
      EXPECT_TRUE(facts.error().Is(ErrInvalidInput));
      EXPECT_EQ(facts.error().message(), "prepared release: collected source differs from manifest: invalid input");
      EXPECT_FALSE(std::filesystem::exists(dir)) << "captures are released on failure";
    } else {
      EXPECT_TRUE(std::filesystem::exists(dir));
      for (const auto& d : facts->Resources.Discs) preparationstate::ReleaseHDRCaptures(d.HDRCaptures);
    }
  }
}

TEST_F(CollectorTest, ManualBlurayChoiceSelectsByIdOrPageAddress) {
  api::BlurayMetadata bluray;
  api::BlurayReleaseCandidate a;
  a.ReleaseID = "12345";
  api::BlurayReleaseCandidate b;
  b.ReleaseID = "67890";
  bluray.Candidates = {a, b};
  struct Case {
    const char* name;
    std::optional<api::BluraySelection> selection;
    bool with_metadata;
    std::string want_selected;  // "!" for a not-found failure
  };
  const std::vector<Case> cases = {
      {"page address", api::BluraySelection{"manual", "https://www.blu-ray.com/movies/Film-Blu-ray/67890/"}, true,
       "67890"},
      {"plain id", api::BluraySelection{"manual", "12345"}, true, "12345"},
      {"unknown id", api::BluraySelection{"manual", "55555"}, true, "!"},
      {"no metadata", api::BluraySelection{"manual", "12345"}, false, "!"},
      {"automatic", api::BluraySelection{"auto", "12345"}, true, ""},
      {"skip", api::BluraySelection{"skip", "12345"}, true, ""},
  };
  for (const auto& c : cases) {
    preparationstate::State state;
    if (c.with_metadata) state.ProviderMetadata.Bluray = bluray;
    auto applied = applyBlurayFactInstruction(state, c.selection);
    if (c.want_selected == "!") {
      ASSERT_FALSE(applied) << c.name;
      EXPECT_TRUE(applied.error().Is(ErrNotFound)) << c.name;
      EXPECT_TRUE(applied.error().message().starts_with("prepared release: Blu-ray candidate \"")) << c.name;
      continue;
    }
    ASSERT_TRUE(applied) << c.name << ": " << applied.error().message();
    EXPECT_EQ(state.ProviderMetadata.Bluray->SelectedReleaseID, c.want_selected) << c.name;
    if (!c.want_selected.empty()) {
      EXPECT_FALSE(state.ProviderMetadata.Bluray->AutoSelected) << c.name;
      EXPECT_EQ(state.ProviderMetadata.Bluray->SelectionReason, "manual") << c.name;
    }
  }
}

TEST_F(CollectorTest, TheCandidateOfASourceIsHandedOutOnce) {
  pipeline_->state.Identity.TMDBID = 1;
  ASSERT_TRUE(collector_->Collect(ctx_, request_));
  pipeline_->state.Identity.TMDBID = 2;
  ASSERT_TRUE(collector_->Collect(ctx_, request_));
  IdentityRequest asked;
  asked.SourcePath = "/MEDIA/Film.2001";
  auto taken = collector_->ResolveIdentityCandidate(ctx_, asked);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(taken->Identity.TMDBID, 2);
  EXPECT_EQ(taken->Identity.SourcePath, "/media/Film.2001");
  EXPECT_EQ(taken->Metadata.SourcePath, "/media/Film.2001");
  auto again = collector_->ResolveIdentityCandidate(ctx_, asked);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().SameAs(ErrNotFound));
}

TEST_F(CollectorTest, HDR10PlusIsConfirmedOnlyByACaptureOfTheSameSource) {
  auto& s = pipeline_->state;
  preparationstate::DiscResource disc;
  disc.ID = "disc-1";
  disc.Name = "Film";
  disc.Type = "BDMV";
  disc.SelectedPlaylists = {Playlist("800", "00800.mpls", 5400, 0.9), Playlist("801", "00801.mpls", 3600, 0.9),
                            Playlist("main", "MAIN.MPLS", 10, 0.1)};
  disc.HDRCaptures["00800.MPLS"] = Capture("fp-1");
  disc.HDRCaptures["00801.MPLS"] = Capture("fp-old");
  s.Discs = {disc};
  auto facts = collector_->Collect(ctx_, request_);
  ASSERT_TRUE(facts) << facts.error().message();
  ASSERT_EQ(facts->Disc.Items.size(), 1u);
  const auto& reports = facts->Disc.Items[0].Reports;
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[0].HDR10PlusConfirmed);
  EXPECT_FALSE(reports[1].HDR10PlusConfirmed) << "a capture of an earlier source";
  EXPECT_FALSE(reports[2].HDR10PlusConfirmed) << "a playlist name that does not normalise";
  // Equal scores: the first playlist gives the duration.
  EXPECT_EQ(facts->Disc.Items[0].DurationSeconds, 5400);
  EXPECT_EQ(facts->Disc.PlaylistCount, 3);
  for (const auto& d : facts->Resources.Discs) preparationstate::ReleaseHDRCaptures(d.HDRCaptures);
}

TEST_F(CollectorTest, HydrationNeedsThePipelinesCapability) {
  auto refused = collector_->HydratePrivateResources(ctx_, request_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "prepared release: metadata pipeline cannot hydrate private resources");

  auto hydrating = std::make_shared<HydratingPipeline>();
  hydrating->state = pipeline_->state;
  hydrating->state.VideoPath = "/media/Film.2001/film.mkv";
  auto collector = EvidenceCollector::New(hydrating).value();
  auto resources = collector->HydratePrivateResources(ctx_, request_);
  ASSERT_TRUE(resources) << resources.error().message();
  EXPECT_EQ(resources->VideoPath, "/media/Film.2001/film.mkv");
  IdentityRequest asked;
  asked.SourcePath = "/media/Film.2001";
  EXPECT_FALSE(collector->ResolveIdentityCandidate(ctx_, asked)) << "hydration stores no candidate";

  EXPECT_EQ(EvidenceCollector::New(nullptr).error().message(), "prepared release: metadata evidence pipeline is required");
}

}  // namespace evidence_collector_test
