// The prepared-release display: provider cards, page links, summaries and the published
// generation's extras.
#include <gtest/gtest.h>

#include "json/codec.h"
#include "pathing/temp_tree.h"
#include "preparedrelease/display.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/standins.h"
#include "run_fixture.h"

namespace display_test {

using namespace strev;
using namespace strev::preparedrelease;

api::PreparedRelease Release() {
  api::PreparedRelease r;
  r.Generation = 1;
  r.Source.SourcePath = "/m/Film";
  r.Naming.ReleaseName = "Film 2001 1080p";
  r.Identity.SourcePath = "/m/Film";
  r.Identity.Generation = 1;
  r.ProviderMetadata.SourcePath = "/m/Film";
  r.ProviderMetadata.Generation = 1;
  return r;
}

TEST(DisplayTest, NoRecordsGiveAnEmptyListNeverNull) {
  auto d = ProjectDisplay(Release());
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_TRUE(d->Providers.empty());
  auto text = json::Marshal(*d).value();
  EXPECT_NE(text.find("\"Providers\":[]"), std::string::npos) << text;
  EXPECT_EQ(text.find("DudivEdodHTML"), std::string::npos) << text;
}

TEST(DisplayTest, CardsAndLinks) {
  api::PreparedRelease r = Release();
  r.Identity.Category = api::CanonicalCategoryUnknown;
  r.Identity.TMDBID = 603;
  r.Identity.IMDBID = 1234;
  r.Identity.TVmazeID = 7;
  r.Identity.MALID = 21;
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = 603;
  r.ProviderMetadata.TMDB = tmdb;
  api::IMDBMetadata imdb;
  imdb.IMDBID = 1234;
  r.ProviderMetadata.IMDB = imdb;
  api::TVmazeMetadata tvmaze;
  tvmaze.TVmazeID = 7;
  tvmaze.AverageRuntime = 45;
  r.ProviderMetadata.TVmaze = tvmaze;
  api::AniListMetadata anilist;
  anilist.MALID = 21;
  anilist.AverageScore = 85;
  anilist.Popularity = 900;
  anilist.CountryOfOrigin = "JP";
  r.ProviderMetadata.AniList = anilist;

  auto d = ProjectDisplay(r);
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->Providers.size(), 4u);
  const auto& t = d->Providers[0];
  EXPECT_EQ(t.Provider.str(), "tmdb");
  EXPECT_EQ(t.Summary.Category, "") << "\"unknown\" never becomes a card's category";
  EXPECT_EQ(t.Summary.Title, "Film 2001 1080p");
  EXPECT_TRUE(t.URL.ends_with("/movie/603")) << t.URL;
  const auto& i = d->Providers[1];
  EXPECT_EQ(i.DisplayID, "tt0001234");
  EXPECT_EQ(i.URL, "https://www.imdb.com/title/tt0001234");
  const auto& m = d->Providers[2];
  EXPECT_EQ(m.Summary.RuntimeMinutes, 45);
  EXPECT_EQ(m.Summary.Year, 0);
  EXPECT_TRUE(m.URL.ends_with("/shows/7")) << m.URL;
  const auto& a = d->Providers[3];
  EXPECT_EQ(a.Provider.str(), "mal");
  EXPECT_DOUBLE_EQ(a.Summary.Rating, 8.5);
  EXPECT_EQ(a.Summary.RatingCount, 900);
  EXPECT_EQ(a.Summary.OriginalLanguage, "jp");
  EXPECT_TRUE(a.Details.AniList.has_value());
  EXPECT_FALSE(a.Details.TMDB.has_value());

  // A TMDB category "tv" in any case links to the tv page; IMDb 0 has no id and no link.
  r.ProviderMetadata.TMDB->Category = " TV ";
  r.Identity.IMDBID = 0;
  r.ProviderMetadata.IMDB.reset();
  d = ProjectDisplay(r);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Providers[0].URL.ends_with("/tv/603")) << d->Providers[0].URL;
  EXPECT_EQ(tmdbDisplayURL(5, "Movie"), "https://www.themoviedb.org/movie/5");

  // A record that does not match the identity: no display.
  r.ProviderMetadata.TVmaze->TVmazeID = 8;
  auto refused = ProjectDisplay(r);
  ASSERT_FALSE(refused);
  const auto* err = refused.error().As<IncompatiblePreparationError>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Reason, "tvmaze provider metadata does not match canonical identity");
}

TEST(DisplayTest, SummaryAvailability) {
  api::ProviderDisplaySummary s;
  EXPECT_FALSE(providerSummaryAvailable(s));
  s.Title = "  ";
  EXPECT_FALSE(providerSummaryAvailable(s));
  s.RatingCount = 1;
  EXPECT_TRUE(providerSummaryAvailable(s));
  api::ProviderDisplaySummary nan;
  nan.Rating = std::nan("");
  EXPECT_TRUE(providerSummaryAvailable(nan));

  // A card with an empty summary is still listed.
  api::PreparedRelease r = Release();
  r.Naming.ReleaseName = "";
  r.Identity.TVDBID = 3;
  api::TVDBMetadata tvdb;
  tvdb.TVDBID = 3;
  r.ProviderMetadata.TVDB = tvdb;
  auto d = ProjectDisplay(r);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->Providers.size(), 1u);
  EXPECT_FALSE(d->Providers[0].SummaryAvailable);
  EXPECT_FALSE(d->TVDBNamingAvailable) << "a TVDB record without a name";
}

TEST(DisplayTest, TheFallbackRendererEscapes) {
  EXPECT_EQ(RenderDudivEdodFallback("  "), "");
  EXPECT_EQ(RenderDudivEdodFallback("General\n<b>&"), "<pre><code>General\n&lt;b&gt;&amp;</code></pre>");
}

TEST(DisplayTest, ThePublishedGenerationAddsTargetsAndTheRenderedReport) {
  strev::testing::TempTree tree;
  const std::string source = tree.MakeDir("Film");
  tree.WriteFile("Film/film.mkv", "video");
  const std::string report = tree.WriteFile("report.txt", "General\nFormat : Matroska");
  auto repo = db::OpenContext(Context::Background(), tree.Path("db.sqlite")).value();
  ASSERT_TRUE(repo->MigrateContext(Context::Background()));
  strev::preparedrelease::testing::RunModule run(*repo);
  run.pipeline->shape = [&](preparationstate::State& s) { s.DudivEdodTextPath = report; };
  api::PrepareInput input;
  input.SourcePath = source;
  input.Policy.KeepFolder = true;
  auto prepared = run.module->Prepare(Context::Background(), input);
  ASSERT_TRUE(prepared) << prepared.error().message();
  auto d = run.module->ResolveDisplay(Context::Background(), api::ReleaseRef{source, 1});
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_TRUE(d->CanKeepFolder);
  ASSERT_EQ(d->HDRTargets.size(), 1u);
  EXPECT_EQ(d->HDRTargets[0].Label, "Video 1");
  EXPECT_EQ(d->DudivEdodHTML, "<pre><code>General\nFormat : Matroska</code></pre>");
  run.module->SetDudivEdodRenderer([](std::string_view text) { return "rendered:" + std::string(text.substr(0, 7)); });
  d = run.module->ResolveDisplay(Context::Background(), api::ReleaseRef{source, 1});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->DudivEdodHTML, "rendered:General");
  auto stale = run.module->ResolveDisplay(Context::Background(), api::ReleaseRef{source, 2});
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().As<StalePreparationError>(), nullptr);
}

TEST(StandInTest, AModuleOverTheStandInsFailsBeforeItCommits) {
  strev::testing::TempTree tree;
  const std::string source = tree.MakeDir("Film");
  tree.WriteFile("Film/film.mkv", "video");
  auto repo = db::OpenContext(Context::Background(), tree.Path("db.sqlite")).value();
  ASSERT_TRUE(repo->MigrateContext(Context::Background()));
  auto collector = EvidenceCollector::New(std::make_shared<UnavailableEvidencePipeline>()).value();
  auto module = Module::New(std::make_shared<RepositoryStore>(*repo), std::make_shared<UnavailableIdentityResolver>(),
                            collector)
                    .value();
  api::PrepareInput input;
  input.SourcePath = source;
  auto got = module->Prepare(Context::Background(), input);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrMetadataPipelineUnavailable));
  EXPECT_EQ(got.error().message(),
            "prepared release: collect facts: prepared release: collect preparation evidence: metadata pipeline "
            "unavailable");
  EXPECT_TRUE(repo->LoadPreparedRelease(Context::Background(), source).error().Is(ErrNotFound));

  IdentityRequest request;
  EXPECT_TRUE(UnavailableIdentityResolver().Resolve(Context::Background(), request).error().Is(
      ErrIdentityResolverUnavailable));
}

}  // namespace display_test
