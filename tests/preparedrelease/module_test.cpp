#include "preparedrelease/module.h"

#include <gtest/gtest.h>

#include <limits>

#include "pathing/temp_tree.h"
#include "preparationstate/hdr_capture.h"
#include "preparedrelease/inspection.h"
#include "module_fixture.h"

namespace module_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::preparedrelease::testing::NoStore;
using strev::preparedrelease::testing::UnusedCollector;
using strev::preparedrelease::testing::UnusedIdentityResolver;
using strev::testing::TempTree;

TEST(ModuleNewTest, PortsAreRequiredInOrder) {
  auto store = std::make_shared<NoStore>();
  auto identity = std::make_shared<UnusedIdentityResolver>();
  auto collector = std::make_shared<UnusedCollector>();
  struct Row {
    std::shared_ptr<Store> store;
    std::shared_ptr<IdentityResolver> identity;
    std::shared_ptr<Collector> collector;
    std::string want;
  } rows[] = {
      {nullptr, nullptr, nullptr, "prepared release: store is required"},
      {store, nullptr, nullptr, "prepared release: identity resolver is required"},
      {store, identity, nullptr, "prepared release: fact collector is required"},
      {store, identity, collector, ""},
  };
  for (const auto& r : rows) {
    auto got = Module::New(r.store, r.identity, r.collector);
    EXPECT_EQ(got ? "" : got.error().message(), r.want);
  }
}

// A stored release that names the source "/media/Film" at `generation`.
api::PreparedRelease Release(api::PreparedGeneration generation) {
  api::PreparedRelease r;
  r.Generation = generation;
  r.Source.SourcePath = "/media/Film";
  return r;
}

class PublicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = strev::preparedrelease::testing::NewTestModule(std::make_shared<NoStore>());
    ASSERT_TRUE(module_);
  }
  // A capture directory with its lease, as the metadata pipeline makes it.
  preparationstate::HDRCaptureResource Capture(const std::string& name) {
    preparationstate::HDRCaptureResource c;
    c.Directory = tree_.MakeDir("tmp/hdr-provisional/capture-" + name);
    auto lease = preparationstate::NewHDRCaptureLease(c.Directory);
    EXPECT_TRUE(lease) << lease.error().message();
    if (lease) c.Lease = *lease;
    return c;
  }
  envelope Envelope(api::PreparedGeneration generation,
                    std::map<std::string, preparationstate::HDRCaptureResource> captures) {
    envelope e;
    e.completeFacts = true;
    e.result.Release = Release(generation);
    preparationstate::DiscResource disc;
    disc.ID = "disc-1";
    disc.HDRCaptures = std::move(captures);
    e.resources.discs = {disc};
    return e;
  }
  bool Held(const preparationstate::HDRCaptureResource& c) { return c.Lease && c.Lease->held(); }

  TempTree tree_;
  std::unique_ptr<Module> module_;
};

TEST_F(PublicationTest, ReplacingKeepsTheCapturesTheNewEnvelopeCarriesAndReleasesTheOthers) {
  auto kept = Capture("kept");
  auto dropped = Capture("dropped");
  ASSERT_TRUE(module_->publish(Envelope(1, {{"00800.MPLS", kept}, {"00801.MPLS", dropped}})));
  EXPECT_TRUE(module_->hasPublishedGeneration("/MEDIA/film/", 1));
  EXPECT_FALSE(module_->hasPublishedGeneration("/media/Film", 2));

  auto fresh = Capture("fresh");
  ASSERT_TRUE(module_->publish(Envelope(2, {{"00800.MPLS", kept}, {"00802.MPLS", fresh}})));
  EXPECT_TRUE(module_->hasPublishedGeneration("/media/Film", 2));
  EXPECT_TRUE(Held(kept));
  EXPECT_TRUE(tree_.Exists("tmp/hdr-provisional/capture-kept"));
  EXPECT_FALSE(Held(dropped));
  EXPECT_FALSE(tree_.Exists("tmp/hdr-provisional/capture-dropped"));
  EXPECT_TRUE(Held(fresh));

  // A copy handed out shares the leases; it does not own a second lock.
  auto copy = module_->publishedEnvelope("/media/film");
  ASSERT_TRUE(copy && *copy);
  EXPECT_TRUE(Held((*copy)->resources.discs[0].HDRCaptures.at("00802.MPLS")));

  module_->Invalidate(" /media/FILM ");
  EXPECT_FALSE(module_->hasPublishedGeneration("/media/Film", 2));
  EXPECT_FALSE(Held(kept));
  EXPECT_FALSE(Held(fresh));
  EXPECT_FALSE(tree_.Exists("tmp/hdr-provisional/capture-kept"));
  EXPECT_FALSE(tree_.Exists("tmp/hdr-provisional/capture-fresh"));
  module_->Invalidate("   ");  // cannot be normalised: nothing happens
}

TEST_F(PublicationTest, ACaptureMovedToAnotherKeyIsReleased) {
  auto capture = Capture("moved");
  ASSERT_TRUE(module_->publish(Envelope(1, {{"00800.MPLS", capture}})));
  ASSERT_TRUE(module_->publish(Envelope(2, {{"00801.MPLS", capture}})));
  EXPECT_FALSE(Held(capture));
}

TEST_F(PublicationTest, AnEnvelopeThatCannotBeCopiedIsNotPublishedAndKeepsThePreviousOne) {
  auto capture = Capture("previous");
  ASSERT_TRUE(module_->publish(Envelope(1, {{"00800.MPLS", capture}})));
  envelope bad = Envelope(2, {});
  bad.result.Release.Disc.DurationSeconds = std::numeric_limits<double>::quiet_NaN();
  auto got = module_->publish(bad);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("prepared release: clone validated generation for publication: "))
      << got.error().message();
  EXPECT_TRUE(module_->hasPublishedGeneration("/media/Film", 1));
  EXPECT_TRUE(Held(capture));
}

TEST_F(PublicationTest, PublishedEnvelopesAreIndependentOfTheirCallers) {
  envelope e = Envelope(1, {});
  e.result.Release.Media.AudioLanguages = std::vector<std::string>{};
  e.resources.fileList = {"/media/Film/a.mkv"};
  ASSERT_TRUE(module_->publish(e));
  e.resources.fileList.push_back("/media/Film/b.mkv");
  e.result.Release.Media.AudioLanguages->push_back("English");
  auto copy = module_->publishedEnvelope("/media/Film");
  ASSERT_TRUE(copy && *copy);
  EXPECT_EQ((*copy)->resources.fileList.size(), 1u);
  // Absent and empty stay apart through the copy.
  ASSERT_TRUE((*copy)->result.Release.Media.AudioLanguages.has_value());
  EXPECT_TRUE((*copy)->result.Release.Media.AudioLanguages->empty());
  EXPECT_FALSE((*copy)->result.Release.Media.SubtitleLanguages.has_value());
}

// A store whose current generation is scripted.
class ScriptedStore final : public Store {
 public:
  Result<api::PreparedRelease> current = ErrNotFound;
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context&, std::string_view) override {
    return api::ReleaseCorrectionsSnapshot{};
  }
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(const Context&, std::string_view, uint64_t,
                                                                           const api::StoredReleaseCorrectionsV1&) override {
    return Error::New("no");
  }
  Result<api::PreparedRelease> LoadPreparedRelease(const Context&, std::string_view) override { return current; }
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context&, std::string_view,
                                                                   const api::ReleaseCorrectionUpdate&) override {
    return Error::New("no");
  }
  Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context&, const api::PreparedRelease&,
                                                        std::optional<api::PreparedGeneration>, uint64_t,
                                                        const api::StoredReleaseCorrectionsV1&,
                                                        const CompatibilityFunc&) override {
    return Error::New("no");
  }
};

TEST(LoadCurrentTest, NotFoundIsNoGenerationAndOtherFailuresAreWrapped) {
  auto store = std::make_shared<ScriptedStore>();
  auto module = strev::preparedrelease::testing::NewTestModule(store);
  Context ctx = Context::Background();

  auto none = module->loadCurrent(ctx, "/media/Film");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  store->current = Error::New("disk I/O error");
  auto failed = module->loadCurrent(ctx, "/media/Film");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "prepared release: load current: disk I/O error");

  api::PreparedRelease bad = Release(4);
  bad.Disc.DurationSeconds = std::numeric_limits<double>::infinity();
  store->current = bad;
  auto uncopyable = module->loadCurrent(ctx, "/media/Film");
  ASSERT_FALSE(uncopyable);
  EXPECT_TRUE(uncopyable.error().message().starts_with("prepared release: clone current release: "));

  api::PreparedRelease good = Release(4);
  good.SourceIdentity.Digest = std::string(64, 'a');
  store->current = good;
  auto loaded = module->loadCurrent(ctx, "/media/Film");
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->Generation, 4u);
  EXPECT_EQ((*loaded)->SourceIdentity.Digest, std::string(64, 'a'));
}

TEST(EnvelopeResourcesTest, MergeKeepsTheBasePolicyAndPlaylistAndTakesTheCollection) {
  api::PreparedRelease stored = Release(2);
  stored.Source.SourcePath = "/media/Film";
  api::ExternalIdentityCandidate tmdb;
  tmdb.Provider = api::IdentityProvider(" TMDB ");
  tmdb.Category = api::CanonicalCategory("Film");
  api::ExternalIdentityCandidate tvdb;
  tvdb.Provider = api::IdentityProviderTVDB;
  stored.ProviderMetadata.IdentityCandidates = std::vector{tmdb, tvdb};
  api::PrepareInput input;
  input.Policy.KeepImages = true;
  input.Instructions.Playlist = {true, {"00800.MPLS"}, false};
  input.Instructions.SourceLookup = "https://example.invalid/t/1";

  envelope e = envelopeFromPersisted(stored, input);
  EXPECT_FALSE(e.completeFacts);
  EXPECT_EQ(e.result.EffectiveInstructions, input.Instructions);
  ASSERT_EQ(e.result.Diagnostics.size(), 1u);
  EXPECT_EQ(e.result.Diagnostics[0].Code, "external_identity_candidates");
  ASSERT_EQ(e.result.Diagnostics[0].Candidates.size(), 1u);
  EXPECT_EQ(e.result.Diagnostics[0].Candidates[0].Provider, api::IdentityProviderTMDB);
  EXPECT_EQ(e.result.Diagnostics[0].Candidates[0].Category, api::CanonicalCategoryMovie);
  EXPECT_EQ(e.resources.sourcePath, "/media/Film");
  EXPECT_EQ(e.resources.playlist.Selected, std::vector<std::string>{"00800.MPLS"});
  EXPECT_TRUE(e.resources.policy.KeepImages);

  CollectedResources hydrated;
  hydrated.VideoPath = "/media/Film/film.mkv";
  hydrated.FileList = {"/media/Film/film.mkv"};
  hydrated.HDRFileEligibility["/media/film/film.mkv"] = true;
  auto merged = mergePreparationResources(e.resources, hydrated);
  EXPECT_EQ(merged.sourcePath, "/media/Film");  // blank collected path keeps the base's
  EXPECT_TRUE(merged.policy.KeepImages);
  EXPECT_TRUE(merged.playlist.Set);
  EXPECT_EQ(merged.videoPath, "/media/Film/film.mkv");
  EXPECT_EQ(merged.hdrFileEligibility.size(), 1u);
  hydrated.SourcePath = "/media/Film2";
  EXPECT_EQ(mergePreparationResources(e.resources, hydrated).sourcePath, "/media/Film2");

  auto collected = resourcesFromCollected(hydrated);
  EXPECT_EQ(collected.sourcePath, "/media/Film2");
  EXPECT_FALSE(collected.playlist.Set);
  EXPECT_EQ(collected.policy, api::PreparationPolicy{});
}

}  // namespace module_test
