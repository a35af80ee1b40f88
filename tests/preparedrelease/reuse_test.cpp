#include "preparedrelease/reuse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "pathing/temp_tree.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "module_fixture.h"
#include "sourcelayout/sourcelayout.h"

namespace reuse_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::preparedrelease::testing::NewTestModule;
using strev::testing::TempTree;

constexpr const char* kPath = "/media/Film";

// A generation that passes every test: movie identity with matching TMDB metadata, no discs.
api::PreparedRelease SoundRelease() {
  api::PreparedRelease r;
  r.Generation = 3;
  r.Compatibility = {"source-fp", "instr-fp", "policy-fp", std::string(kPreparationContractVersion)};
  r.Source.SourcePath = kPath;
  r.Identity.SourcePath = "/MEDIA/film/";
  r.Identity.Generation = 3;
  r.Identity.TMDBID = 603;
  r.ProviderMetadata.SourcePath = kPath;
  r.ProviderMetadata.Generation = 3;
  r.ProviderMetadata.TMDB.emplace();
  r.ProviderMetadata.TMDB->TMDBID = 603;
  return r;
}

api::PlaylistInfo Playlist(std::string id, double score, double duration) {
  api::PlaylistInfo p;
  p.ID = std::move(id);
  p.DiscID = "disc-1";
  p.DiscName = "Disc 1";
  p.Duration = duration;
  p.Score = score;
  return p;
}

// One Blu-ray disc with two reports; the first, best-scored one is primary.
api::PreparedRelease SoundDiscRelease() {
  api::PreparedRelease r = SoundRelease();
  api::DiscItemFacts item;
  item.ID = "disc-1";
  item.Name = "Disc 1";
  item.Type = "BDMV";
  item.Reports = {{Playlist("00800.MPLS", 10, 7200), "main", false}, {Playlist("00801.MPLS", 10, 600), "extra", false}};
  item.DurationSeconds = 7200;
  r.Disc.Type = "BDMV";
  r.Disc.Items = {item};
  r.Disc.PlaylistCount = 2;
  r.Disc.Summary = r.Disc.AggregateSummary();
  r.Disc.PrimaryDiscID = "disc-1";
  r.Disc.PrimaryReportID = "00800.MPLS";
  r.Disc.DurationSeconds = 7200;
  r.Source.Classification.DiscType = "BDMV";
  r.Source.Classification.DiscCount = 1;
  r.Source.SelectedPlaylists = {item.Reports[0].Playlist, item.Reports[1].Playlist};
  api::SourceManifestEntry entry;
  entry.Path = "/media/Film/BDMV/PLAYLIST/00800.mpls";
  entry.DiscID = "disc-1";
  r.Source.Entries = {entry};
  return r;
}

std::string Reason(const Result<void>& got) {
  if (got) return "";
  if (const auto* e = got.error().As<IncompatiblePreparationError>()) return e->Reason;
  return got.error().Is(ErrInvalidInput) ? "invalid input" : got.error().message();
}

TEST(ValidateGenerationTest, FirstFailingTestDecides) {
  using Mutate = std::function<void(api::PreparedRelease&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    std::string want;
  } rows[] = {
      {"sound", [](auto&) {}, ""},
      {"generation 0", [](auto& r) { r.Generation = 0; }, "invalid input"},
      {"blank path", [](auto& r) { r.Source.SourcePath = "  "; }, "invalid input"},
      {"old contract, blank fingerprint too",
       [](auto& r) {
         r.Compatibility.ContractVersion = "prepared-release-v84";
         r.Compatibility.PolicyFingerprint = "";
       },
       "unsupported prepared-release contract"},
      {"invalid generated name", [](auto& r) { r.Naming.GeneratedName.emplace(); },
       "invalid generated name components; reprepare the release"},
      {"blank policy fingerprint", [](auto& r) { r.Compatibility.PolicyFingerprint = " "; }, "invalid input"},
      {"blank instruction fingerprint", [](auto& r) { r.Compatibility.FactInstructionFingerprint = ""; },
       "invalid input"},
      {"identity: 63 digits",
       [](auto& r) { r.SourceIdentity = {"source-content-sample-v2", std::string(63, 'a'), "m", {}}; },
       "invalid verified source identity"},
      {"identity: 65 digits",
       [](auto& r) { r.SourceIdentity = {"source-content-sample-v2", std::string(65, 'a'), "m", {}}; },
       "invalid verified source identity"},
      {"identity: not hex",
       [](auto& r) { r.SourceIdentity = {"source-content-sample-v2", std::string(63, 'a') + "g", "m", {}}; },
       "invalid verified source identity"},
      {"identity: other version",
       [](auto& r) { r.SourceIdentity = {"source-content-sample-v1", std::string(64, 'a'), "m", {}}; },
       "invalid verified source identity"},
      {"identity: blank manifest fingerprint",
       [](auto& r) { r.SourceIdentity = {"source-content-sample-v2", std::string(64, 'A'), " ", {}}; },
       "invalid verified source identity"},
      {"identity: sound", [](auto& r) { r.SourceIdentity = {"source-content-sample-v2", std::string(64, 'A'), "m", {}}; },
       ""},
      {"identity: empty version skips the rest", [](auto& r) { r.SourceIdentity = {"", "zz", "", {}}; }, ""},
      {"identity generation differs", [](auto& r) { r.Identity.Generation = 2; }, "generation components differ"},
      {"metadata generation differs", [](auto& r) { r.ProviderMetadata.Generation = 4; },
       "generation components differ"},
      {"identity names another source", [](auto& r) { r.Identity.SourcePath = "/media/Other"; },
       "generation components differ"},
      {"metadata names another source", [](auto& r) { r.ProviderMetadata.SourcePath = ""; },
       "generation components differ"},
      {"provider mismatch", [](auto& r) { r.Identity.TMDBID = 604; },
       "tmdb provider metadata does not match canonical identity"},
      {"disc mismatch", [](auto& r) { r.Source.Classification.DiscCount = 1; },
       "disc inventory count differs from canonical facts"},
  };
  for (const auto& row : rows) {
    api::PreparedRelease r = SoundRelease();
    row.mutate(r);
    auto got = validateGeneration(r);
    EXPECT_EQ(Reason(got), row.want) << row.name;
    if (!got) {
      if (const auto* e = got.error().As<IncompatiblePreparationError>()) {
        EXPECT_EQ(e->SourcePath, r.Source.SourcePath) << row.name;
        EXPECT_EQ(got.error().message(), "prepared release is incompatible: source=" + r.Source.SourcePath +
                                             " reason=" + row.want)
            << row.name;
      }
    }
  }
}

TEST(ProviderIdentityMismatchTest, EachPresentRecordMustCarryThePositiveIdentityID) {
  using Mutate = std::function<void(api::PreparedRelease&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    std::string want;
  } rows[] = {
      {"agree", [](auto&) {}, ""},
      {"tmdb both 0",
       [](auto& r) {
         r.ProviderMetadata.TMDB->TMDBID = 0;
         r.Identity.TMDBID = 0;
       },
       "tmdb"},
      {"no tmdb record, no check", [](auto& r) { r.ProviderMetadata.TMDB.reset(); r.Identity.TMDBID = 0; }, ""},
      {"imdb differs",
       [](auto& r) {
         r.ProviderMetadata.IMDB.emplace();
         r.ProviderMetadata.IMDB->IMDBID = 133093;
         r.Identity.IMDBID = 133094;
       },
       "imdb"},
      {"tvdb identity 0",
       [](auto& r) {
         r.ProviderMetadata.TVDB.emplace();
         r.ProviderMetadata.TVDB->TVDBID = 5;
       },
       "tvdb"},
      {"tvmaze record 0",
       [](auto& r) {
         r.ProviderMetadata.TVmaze.emplace();
         r.Identity.TVmazeID = 7;
       },
       "tvmaze"},
      {"anilist carries the mal id",
       [](auto& r) {
         r.ProviderMetadata.AniList.emplace();
         r.ProviderMetadata.AniList->MALID = 20;
         r.Identity.MALID = 21;
       },
       "mal"},
      {"tmdb is reported before a later mismatch",
       [](auto& r) {
         r.Identity.TMDBID = 1;
         r.ProviderMetadata.AniList.emplace();
       },
       "tmdb"},
      {"blu-ray record is not compared", [](auto& r) { r.ProviderMetadata.Bluray.emplace(); }, ""},
  };
  for (const auto& row : rows) {
    api::PreparedRelease r = SoundRelease();
    row.mutate(r);
    std::string want = row.want.empty() ? "" : row.want + " provider metadata does not match canonical identity";
    EXPECT_EQ(providerIdentityMismatch(r), want) << row.name;
  }
}

TEST(DiscProjectionMismatchTest, DiscFactsMustAgreeWithTheManifestAndThemselves) {
  using Mutate = std::function<void(api::PreparedRelease&)>;
  auto& nan = std::numeric_limits<double>::quiet_NaN;
  struct Row {
    const char* name;
    Mutate mutate;
    std::string want;
  } rows[] = {
      {"sound", [](auto&) {}, ""},
      {"count", [](auto& r) { r.Source.Classification.DiscCount = 2; },
       "disc inventory count differs from canonical facts"},
      {"type", [](auto& r) { r.Source.Classification.DiscType = "DVD"; }, "disc type differs from source classification"},
      {"playlists differ", [](auto& r) { r.Source.SelectedPlaylists.pop_back(); },
       "selected playlist projection differs from canonical disc facts"},
      {"playlist order differs",
       [](auto& r) { std::swap(r.Source.SelectedPlaylists[0], r.Source.SelectedPlaylists[1]); },
       "selected playlist projection differs from canonical disc facts"},
      {"count scalar", [](auto& r) { r.Disc.PlaylistCount = 1; },
       "disc scalar projection differs from canonical disc facts"},
      {"summary scalar", [](auto& r) { r.Disc.Summary = "edited"; },
       "disc scalar projection differs from canonical disc facts"},
      {"blank item name",
       [](auto& r) {
         r.Disc.Items[0].Name = " ";
         r.Disc.Summary = r.Disc.AggregateSummary();
       },
       "canonical disc item is invalid"},
      {"repeated id",
       [](auto& r) {
         auto second = r.Disc.Items[0];
         second.Reports.clear();
         r.Disc.Items.push_back(second);
         r.Source.Classification.DiscCount = 2;
       },
       "canonical disc IDs are not unique"},
      {"report of another disc",
       [](auto& r) {
         r.Disc.Items[0].Reports[1].Playlist.DiscID = "disc-2";
         r.Source.SelectedPlaylists[1].DiscID = "disc-2";
       },
       "canonical disc report identity is invalid"},
      {"dvd with a well-formed report",
       [](auto& r) {
         r.Disc.Type = "DVD";
         r.Disc.Items[0].Type = "DVD";
         r.Source.Classification.DiscType = "DVD";
       },
       "non-BDMV disc contains canonical reports"},
      {"duration of the primary",
       [](auto& r) {
         r.Disc.Items[0].DurationSeconds = 600;
       },
       "disc duration differs from canonical primary report"},
      {"nan duration never matches",
       [nan](auto& r) {
         r.Disc.Items[0].DurationSeconds = nan();
         r.Disc.Items[0].Reports[0].Playlist.Duration = nan();
         r.Source.SelectedPlaylists[0].Duration = nan();
       },
       // NaN playlists never compare equal either, so the projection test already fails.
       "selected playlist projection differs from canonical disc facts"},
      {"unknown disc in manifest", [](auto& r) { r.Source.Entries[0].DiscID = "disc-9"; },
       "source manifest references an unknown disc"},
      {"primary report id", [](auto& r) { r.Disc.PrimaryReportID = "00801.MPLS"; },
       "disc primary projection differs from canonical disc items"},
      {"primary duration", [](auto& r) { r.Disc.DurationSeconds = 7200.5; },
       "disc primary projection differs from canonical disc items"},
  };
  for (const auto& row : rows) {
    api::PreparedRelease r = SoundDiscRelease();
    row.mutate(r);
    EXPECT_EQ(discProjectionMismatch(r), row.want) << row.name;
  }
}

TEST(DiscProjectionMismatchTest, EqualScoresMakeTheEarlierReportPrimary) {
  api::PreparedRelease r = SoundDiscRelease();
  // Both reports score 10: the item's duration must follow the first one.
  ASSERT_EQ(discProjectionMismatch(r), "");
  r.Disc.Items[0].Reports[1].Playlist.Score = 11;
  r.Source.SelectedPlaylists[1].Score = 11;
  EXPECT_EQ(discProjectionMismatch(r), "disc duration differs from canonical primary report");
}

TEST(EquivalentPreparedFactsTest, OnlyVolatileFieldsAreSetAside) {
  api::PreparedRelease a = SoundRelease();
  a.SourceIdentity = {"source-content-sample-v2", std::string(64, 'a'), "m", {}};
  using Mutate = std::function<void(api::PreparedRelease&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    bool equivalent;
  } rows[] = {
      {"volatile fields",
       [](auto& b) {
         b.Generation = 9;
         b.Compatibility.FactInstructionFingerprint = "other";
         b.PreparedAt = Time::Now();
         b.Identity.Generation = 9;
         b.Identity.ResolvedAt = Time::Now();
         b.ProviderMetadata.Generation = 9;
         b.ProviderMetadata.UpdatedAt = Time::Now();
       },
       true},
      {"source fingerprint", [](auto& b) { b.Compatibility.SourceFingerprint = "other"; }, false},
      {"policy fingerprint", [](auto& b) { b.Compatibility.PolicyFingerprint = "other"; }, false},
      {"source identity", [](auto& b) { b.SourceIdentity.Digest = std::string(64, 'b'); }, false},
      {"absent list becomes empty", [](auto& b) { b.Media.AudioLanguages.emplace(); }, false},
  };
  for (const auto& row : rows) {
    api::PreparedRelease b = a;
    row.mutate(b);
    EXPECT_EQ(equivalentPreparedFacts(a, b), row.equivalent) << row.name;
  }
}

TEST(ValidateSeedSourceTest, ASourceThatChangedOnDiskIsStale) {
  TempTree tree;
  tree.WriteFile("Film/film.mkv", "video");
  Context ctx = Context::Background();
  std::string path = tree.Path("Film");
  auto layout = sourcelayout::Resolve(ctx, path);
  ASSERT_TRUE(layout);
  api::PrepareInput input;
  input.SourcePath = path;
  auto inspected = inspectSource(ctx, input, *layout);
  ASSERT_TRUE(inspected);

  envelope seed;
  seed.result.Release = SoundRelease();
  seed.result.Release.Source.SourcePath = path;
  seed.result.Release.Compatibility.SourceFingerprint = inspected->Fingerprint;
  seed.resources.sourcePath = " " + path + " ";
  EXPECT_TRUE(validateSeedSource(ctx, seed));

  tree.WriteFile("Film/extras/featurette.mkv", "more");
  auto stale = validateSeedSource(ctx, seed);
  ASSERT_FALSE(stale);
  const auto* e = stale.error().As<StalePreparationError>();
  ASSERT_NE(e, nullptr) << stale.error().message();
  EXPECT_EQ(e->Reason, StaleReasonFingerprint);
  EXPECT_EQ(stale.error().message(), "prepared release is stale: source=" + path + " generation=3 reason=fingerprint");

  seed.resources.sourcePath = "  ";
  EXPECT_EQ(Reason(validateSeedSource(ctx, seed)), "seed has no source resources");
}

TEST(MergeFactInstructionsTest, OverridesAreCopiedAndCategoryOnlyWhenSet) {
  ResolutionIntent intent;
  intent.CategoryOverride = api::CanonicalCategoryTV;
  api::ReleaseFactInstructions instructions;
  instructions.Identity.TMDBID = 603;
  mergeFactInstructions(intent, instructions);
  EXPECT_EQ(intent.ProviderOverrides.TMDBID, std::optional<int64_t>(603));
  EXPECT_EQ(intent.CategoryOverride, std::optional(api::CanonicalCategoryTV));
  instructions.Category = api::CanonicalCategoryMovie;
  mergeFactInstructions(intent, instructions);
  EXPECT_EQ(intent.CategoryOverride, std::optional(api::CanonicalCategoryMovie));
  instructions.Identity.TMDBID = 1;
  EXPECT_EQ(intent.ProviderOverrides.TMDBID, std::optional<int64_t>(603));
}

// The module with one published envelope for kPath whose client evidence was searched.
class PublishedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = NewTestModule(std::make_shared<strev::preparedrelease::testing::NoStore>());
    ASSERT_TRUE(module_);
    envelope env;
    env.completeFacts = true;
    env.result.Release = SoundRelease();
    env.result.Release.SourceIdentity = {"source-content-sample-v2", std::string(64, 'd'), "m", {}};
    env.resources.sourcePath = kPath;
    env.resources.policy.KeepFolder = true;
    env.resources.playlist = {true, {"00800.MPLS"}, false};
    env.resources.clientEvidence.Disposition = preparationstate::ClientEvidenceSearched;
    env.resources.clientEvidence.Policy = {"abc", false, std::string("qbit")};
    env.resources.clientEvidence.Result.InfoHash = "abc";
    ASSERT_TRUE(module_->publish(env));
  }
  api::PrepareInput Input() {
    api::PrepareInput in;
    in.SourcePath = "/MEDIA/film";
    in.Policy.KeepFolder = true;
    in.Instructions.Playlist = {true, {"00800.MPLS"}, false};
    in.Search = {"abc", false, std::string("qbit")};
    return in;
  }
  std::unique_ptr<Module> module_;
};

TEST_F(PublishedModuleTest, ClientEvidenceIsRetainedOnlyWhenEveryConditionHolds) {
  api::PreparationCompatibility expected = SoundRelease().Compatibility;
  using Mutate = std::function<void(api::PrepareInput&, api::PreparationCompatibility&, uint64_t&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    bool retained;
  } rows[] = {
      {"all hold", [](auto&, auto&, auto&) {}, true},
      {"force", [](auto& in, auto&, auto&) { in.Force = true; }, false},
      {"freshness load", [](auto& in, auto&, auto&) { in.ExternalFreshness = api::ExternalFreshnessLoad; }, false},
      {"freshness refresh keeps it", [](auto& in, auto&, auto&) { in.ExternalFreshness = api::ExternalFreshnessRefresh; },
       true},
      {"forced recheck", [](auto& in, auto&, auto&) { in.Controls.ForceRecheck = true; }, false},
      {"recheck explicitly off", [](auto& in, auto&, auto&) { in.Controls.ForceRecheck = false; }, true},
      {"other generation", [](auto&, auto&, auto& gen) { gen = 2; }, false},
      {"other source", [](auto& in, auto&, auto&) { in.SourcePath = "/media/Other"; }, false},
      {"keep-folder differs", [](auto& in, auto&, auto&) { in.Policy.KeepFolder = false; }, false},
      {"source fingerprint differs", [](auto&, auto& c, auto&) { c.SourceFingerprint = "new"; }, false},
      {"playlist set flag", [](auto& in, auto&, auto&) { in.Instructions.Playlist.Set = false; }, false},
      {"playlist use-all", [](auto& in, auto&, auto&) { in.Instructions.Playlist.UseAll = true; }, false},
      {"playlist names", [](auto& in, auto&, auto&) { in.Instructions.Playlist.Selected = {"00801.MPLS"}; }, false},
      {"verified digest differs",
       [](auto& in, auto&, auto&) {
         in.VerifiedSource.emplace();
         in.VerifiedSource->Identity.Digest = std::string(64, 'e');
       },
       false},
      {"verified digest equal",
       [](auto& in, auto&, auto&) {
         in.VerifiedSource.emplace();
         in.VerifiedSource->Identity.Digest = std::string(64, 'd');
       },
       true},
      {"skip flag", [](auto& in, auto&, auto&) { in.Search.Skip = true; }, false},
      {"info hash", [](auto& in, auto&, auto&) { in.Search.InfoHash = ""; }, false},
      {"client absent", [](auto& in, auto&, auto&) { in.Search.Client.reset(); }, false},
      {"other client", [](auto& in, auto&, auto&) { in.Search.Client = "deluge"; }, false},
  };
  for (const auto& row : rows) {
    api::PrepareInput in = Input();
    api::PreparationCompatibility compat = expected;
    uint64_t gen = 3;
    row.mutate(in, compat, gen);
    auto got = module_->retainedClientEvidence(compat, in, gen);
    EXPECT_EQ(got.has_value(), row.retained) << row.name;
    if (got) {
      EXPECT_EQ(got->Result.InfoHash, "abc") << row.name;
    }
  }
}

TEST_F(PublishedModuleTest, OnlySearchedEvidenceIsCarriedOver) {
  for (const auto& disposition : {preparationstate::ClientEvidenceSkipped, preparationstate::ClientEvidenceUnavailable,
                                  preparationstate::ClientEvidenceDisposition("")}) {
    auto env = module_->publishedEnvelope(kPath);
    ASSERT_TRUE(env && *env);
    (*env)->resources.clientEvidence.Disposition = disposition;
    ASSERT_TRUE(module_->publish(**env));
    EXPECT_FALSE(module_->retainedClientEvidence(SoundRelease().Compatibility, Input(), 3)) << disposition.str();
  }
}

TEST_F(PublishedModuleTest, EquivalenceNeedsAVerifiedRunAndTheCompleteEnvelopeOfTheCurrentGeneration) {
  sourcelayout::Layout plain;
  sourcelayout::Layout bdmv;
  bdmv.DiscType = "BDMV";
  api::SourceContentIdentity verified{"source-content-sample-v2", std::string(64, 'd'), "m", {}};
  api::PreparedRelease current = SoundRelease();
  api::PreparedRelease fresh = SoundRelease();
  fresh.SourceIdentity = verified;
  fresh.Generation = 4;
  fresh.Identity.Generation = 4;
  fresh.ProviderMetadata.Generation = 4;

  using Mutate = std::function<void(api::PrepareInput&, sourcelayout::Layout&, std::optional<api::PreparedRelease>&,
                                    api::SourceContentIdentity&, api::PreparedRelease&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    bool equivalent;
  } rows[] = {
      {"all hold", [](auto&, auto&, auto&, auto&, auto&) {}, true},
      {"no current", [](auto&, auto&, auto& cur, auto&, auto&) { cur.reset(); }, false},
      {"bdmv with the playlist set", [&](auto&, auto& l, auto&, auto&, auto&) { l = bdmv; }, true},
      {"bdmv without a playlist instruction",
       [&](auto& in, auto& l, auto&, auto&, auto&) {
         l = bdmv;
         in.Instructions.Playlist.Set = false;
       },
       false},
      {"force", [](auto& in, auto&, auto&, auto&, auto&) { in.Force = true; }, false},
      {"refresh", [](auto& in, auto&, auto&, auto&, auto&) { in.ExternalFreshness = api::ExternalFreshnessRefresh; },
       false},
      {"load", [](auto& in, auto&, auto&, auto&, auto&) { in.ExternalFreshness = api::ExternalFreshnessLoad; }, false},
      {"force recheck", [](auto& in, auto&, auto&, auto&, auto&) { in.Controls.ForceRecheck = true; }, false},
      {"capture hdr", [](auto& in, auto&, auto&, auto&, auto&) { in.Controls.CaptureHDRMetadata = true; }, false},
      {"confirm rescan", [](auto& in, auto&, auto&, auto&, auto&) { in.Controls.ConfirmBDMVRescan = true; }, false},
      {"unverified run", [](auto&, auto&, auto&, auto& v, auto&) { v = {}; }, false},
      {"current is another generation", [](auto&, auto&, auto& cur, auto&, auto&) { cur->Generation = 2; }, false},
      {"current path spelled otherwise",
       [](auto&, auto&, auto& cur, auto&, auto&) { cur->Source.SourcePath = "/media/film"; }, false},
      {"current compatibility differs",
       [](auto&, auto&, auto& cur, auto&, auto&) { cur->Compatibility.PolicyFingerprint = "p2"; }, false},
      {"fresh facts differ", [](auto&, auto&, auto&, auto&, auto& f) { f.Naming.Title = "Other"; }, false},
  };
  for (const auto& row : rows) {
    api::PrepareInput in = Input();
    sourcelayout::Layout layout = plain;
    std::optional<api::PreparedRelease> cur = current;
    api::SourceContentIdentity v = verified;
    api::PreparedRelease f = fresh;
    row.mutate(in, layout, cur, v, f);
    EXPECT_EQ(module_->equivalentToCurrent(in, layout, cur, v, f), row.equivalent) << row.name;
  }

  // An envelope rebuilt from the store (not complete) proves nothing.
  auto env = module_->publishedEnvelope(kPath);
  ASSERT_TRUE(env && *env);
  (*env)->completeFacts = false;
  ASSERT_TRUE(module_->publish(**env));
  EXPECT_FALSE(module_->equivalentToCurrent(Input(), plain, current, verified, fresh));
}

}  // namespace reuse_test
