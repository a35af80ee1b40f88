#include "trackers/title_provider.h"

#include <gtest/gtest.h>

#include "trackers/naming_fixtures.h"

namespace strev::trackers {
namespace title_provider_test {

using testing::component;
using testing::document;

const api::ReleaseNameRole kTitle{"title"}, kAlternate{"alternate_title"};

api::UploadSubject withTMDB(api::UploadSubject subject, std::string title, std::string category, int64_t id = 42) {
  subject.Identity.TMDBID = id;
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = id;
  tmdb.Title = std::move(title);
  tmdb.Category = std::move(category);
  subject.ProviderMetadata.TMDB = tmdb;
  return subject;
}

std::string reason(const Result<void>& result) {
  if (result.has_value()) return "";
  const NameRuleError* err = result.error().As<NameRuleError>();
  return err == nullptr ? result.error().message() : err->Reason;
}

TEST(CurrentNameProviderMetadataTest, NeedsPathsGenerationAndCurrency) {
  const api::UploadSubject current = testing::filmSubject();
  EXPECT_TRUE(currentNameProviderMetadata(current));
  struct Case {
    std::string name;
    std::function<void(api::UploadSubject&)> change;
  } cases[] = {
      {"no source path", [](auto& s) { s.SourcePath = " "; }},
      {"no identity path", [](auto& s) { s.Identity.SourcePath = ""; }},
      {"no metadata path", [](auto& s) { s.ProviderMetadata.SourcePath = ""; }},
      {"no generation", [](auto& s) { s.Identity.Generation = 0; s.ProviderMetadata.Generation = 0; }},
      {"older metadata", [](auto& s) { s.ProviderMetadata.Generation = 2; }},
      {"another source", [](auto& s) { s.ProviderMetadata.SourcePath = "D:\\Other.mkv"; }},
  };
  for (const auto& c : cases) {
    api::UploadSubject subject = current;
    c.change(subject);
    EXPECT_FALSE(currentNameProviderMetadata(subject)) << c.name;
  }
}

TEST(ApplyTitleProviderTest, SetsTheMatchingProviderTitle) {
  api::UploadSubject subject = withTMDB(testing::filmSubject(), " The Film ", "Movie");
  NameEditor editor(testing::filmDocument(), "t/v1", {});
  ASSERT_TRUE(applyTitleProvider(editor, api::IdentityProviderTMDB, subject).has_value());
  EXPECT_EQ(editor.Component(kTitle)->Value, "The Film");

  // IMDb: the record must be the identity's.
  subject.Identity.IMDBID = 7;
  subject.ProviderMetadata.IMDB = api::IMDBMetadata{};
  subject.ProviderMetadata.IMDB->IMDBID = 7;
  subject.ProviderMetadata.IMDB->Title = "IMDb Film";
  NameEditor imdb(testing::filmDocument(), "t/v1", {});
  ASSERT_TRUE(applyTitleProvider(imdb, api::IdentityProviderIMDB, subject).has_value());
  EXPECT_EQ(imdb.Component(kTitle)->Value, "IMDb Film");
  subject.ProviderMetadata.IMDB->IMDBID = 8;
  EXPECT_EQ(reason(applyTitleProvider(imdb, api::IdentityProviderIMDB, subject)),
            "current matching imdb title and generated title component are required; refresh metadata and reprepare "
            "the release");
}

TEST(ApplyTitleProviderTest, RefusesWhatIsNotCurrentOrMatching) {
  const std::string want =
      "current matching tmdb title and generated title component are required; refresh metadata and reprepare the "
      "release";
  struct Case {
    std::string name;
    api::UploadSubject subject;
    api::ReleaseNameDocument doc;
  } cases[] = {
      // Same id, but a series record while the identity is a film.
      {"category differs", withTMDB(testing::filmSubject(), "Show", "tv"), testing::filmDocument()},
      {"unknown id", withTMDB(testing::filmSubject(), "Film", "movie", 0), testing::filmDocument()},
      {"stale metadata",
       [] {
         api::UploadSubject s = withTMDB(testing::filmSubject(), "Film", "movie");
         s.ProviderMetadata.Generation = 1;
         return s;
       }(),
       testing::filmDocument()},
      {"hidden title component", withTMDB(testing::filmSubject(), "Film", "movie"),
       document({component("title", "Film", false), component("year", "2019")})},
      {"no title component", withTMDB(testing::filmSubject(), "Film", "movie"), document({component("year", "2019")})},
  };
  for (const auto& c : cases) {
    NameEditor editor(c.doc, "t/v1", {});
    auto result = applyTitleProvider(editor, api::IdentityProviderTMDB, c.subject);
    ASSERT_FALSE(result.has_value()) << c.name;
    const NameRuleError* err = result.error().As<NameRuleError>();
    ASSERT_NE(err, nullptr) << c.name;
    EXPECT_EQ(err->Reason, want) << c.name;
    EXPECT_EQ(err->Role, kTitle);
    EXPECT_EQ(err->Rule, "t/v1");
  }
  // Any other provider supplies no title.
  NameEditor editor(testing::filmDocument(), "t/v1", {});
  EXPECT_NE(reason(applyTitleProvider(editor, api::IdentityProviderTVDB, testing::filmSubject())), "");
  EXPECT_EQ(reason(applyTitleProvider(editor, api::IdentityProvider(), testing::filmSubject())), "");
}

TEST(ApplyTitleProviderTest, TheUserWins) {
  // A manual title component: nothing happens, even with stale metadata.
  api::ReleaseNameDocument doc = testing::filmDocument();
  (*doc.Components)[0].Manual = true;
  (*doc.Components)[0].Value = "My Title";
  api::UploadSubject stale = testing::filmSubject();
  stale.ProviderMetadata.Generation = 1;
  NameEditor manual(doc, "t/v1", {});
  ASSERT_TRUE(applyTitleProvider(manual, api::IdentityProviderTMDB, stale).has_value());
  ASSERT_TRUE(normalizeProviderName(manual, api::IdentityProviderTMDB, stale).has_value());
  EXPECT_EQ(manual.Document(), doc);

  // A manual_empty title fact sets the component's value to empty.
  api::UploadSubject decided = stale;
  decided.EffectiveMetadata.Title = "";
  decided.EffectiveMetadata.TitleProvenance = api::FactProvenanceManualEmpty;
  NameEditor emptied(testing::filmDocument(), "t/v1", {});
  ASSERT_TRUE(applyTitleProvider(emptied, api::IdentityProviderTMDB, decided).has_value());
  EXPECT_EQ(emptied.Component(kTitle)->Value, "");
  EXPECT_FALSE(emptied.Document().Validate().has_value());  // a present component without a value
}

TEST(NormalizeProviderNameTest, TitlesAndAlternateTitles) {
  struct Case {
    std::string name;
    std::string category;
    std::string title, year, alternate;
    std::string want_title;
    bool want_alternate_present;
  } cases[] = {
      {"tv title loses its year", "tv", "Show (2019)", "2019", "Other", "Show", true},
      {"film keeps its year", "movie", "Film (2019)", "2019", "Other", "Film (2019)", true},
      {"aka with spaces", "movie", "Show", "2019", "AKA   Show", "Show", false},
      {"aka with year on tv", "tv", "Show", "2019", "aka Show (2019)", "Show", false},
      {"different alternate", "tv", "Show", "2019", "AKA Other", "Show", true},
      {"case-insensitive repeat", "movie", "Le Film", "2019", "le  FILM", "Le Film", false},
  };
  for (const auto& c : cases) {
    api::UploadSubject subject = testing::filmSubject();
    subject.Identity.Category = api::CanonicalCategory(c.category);
    NameEditor editor(document({component("title", c.title), component("alternate_title", c.alternate),
                                component("year", c.year)}),
                      "t/v1", {});
    ASSERT_TRUE(normalizeProviderName(editor, api::IdentityProviderTMDB, subject).has_value()) << c.name;
    EXPECT_EQ(editor.Component(kTitle)->Value, c.want_title) << c.name;
    EXPECT_EQ(editor.Component(kAlternate)->Present, c.want_alternate_present) << c.name;
  }
}

TEST(NormalizeProviderNameTest, YearFromAvailableValue) {
  api::UploadSubject subject = testing::filmSubject();
  subject.Identity.Category = api::CanonicalCategory("tv");
  api::ReleaseNameComponent year = component("year", "", false);
  year.AvailableValue = " 2019 ";
  NameEditor editor(document({component("title", "Show (2019)"), year}), "t/v1", {});
  ASSERT_TRUE(normalizeProviderName(editor, api::IdentityProviderIMDB, subject).has_value());
  EXPECT_EQ(editor.Component(kTitle)->Value, "Show");
  // Without a provider nothing is tidied.
  NameEditor untouched(document({component("title", "Show (2019)"), year}), "t/v1", {});
  ASSERT_TRUE(normalizeProviderName(untouched, api::IdentityProvider(), subject).has_value());
  EXPECT_EQ(untouched.Component(kTitle)->Value, "Show (2019)");
}

TEST(ApplyLegacyTitleProviderTest, RewritesEveryNameFromTheEditedDocument) {
  api::ReleaseNameDocument doc = testing::filmDocument();
  doc.Components->insert(doc.Components->begin() + 1, component("episode_title", "Pilot"));
  api::UploadSubject subject = withTMDB(testing::filmSubject(doc), "The Film", "movie");
  const ReleaseNamePolicyBinding binding = WithTitleProvider(CanonicalReleaseNamePolicy(), api::IdentityProviderTMDB);

  auto rewritten = applyLegacyTitleProvider(std::nullopt, subject, binding);
  ASSERT_TRUE(rewritten.has_value()) << rewritten.error().message();
  EXPECT_EQ(rewritten->ReleaseName, "The Film Pilot 2019 1080p BluRay x264-GRP");
  EXPECT_EQ(rewritten->ReleaseNameNoTag, "The Film Pilot 2019 1080p BluRay x264");
  EXPECT_EQ(rewritten->ReleaseNameClean, "The Film Pilot 2019 1080p BluRay x264-GRP");
  EXPECT_EQ(rewritten->GeneratedReleaseNames.IncludeEpisodeTitle.Name, rewritten->ReleaseName);
  EXPECT_EQ(rewritten->GeneratedReleaseNames.OmitEpisodeTitle.Name, "The Film 2019 1080p BluRay x264-GRP");
  EXPECT_EQ(rewritten->Release.Title, "The Film");
  EXPECT_EQ(rewritten->EffectiveMetadata.Title, "The Film");
  EXPECT_EQ(rewritten->GeneratedName->Component(kTitle)->Value, "The Film");
  EXPECT_EQ(subject.GeneratedName->Component(kTitle)->Value, "Film");  // the input is untouched
}

TEST(ApplyLegacyTitleProviderTest, LeavesOtherSubjectsUnchanged) {
  const api::UploadSubject subject = withTMDB(testing::filmSubject(), "The Film", "movie");
  const ReleaseNamePolicyBinding binding = WithTitleProvider(CanonicalReleaseNamePolicy(), api::IdentityProviderTMDB);
  EXPECT_EQ(*applyLegacyTitleProvider(std::string("Asked"), subject, binding), subject);
  EXPECT_EQ(*applyLegacyTitleProvider(std::nullopt, subject, CanonicalReleaseNamePolicy()), subject);
  api::UploadSubject scene = subject;
  scene.ReleaseName = "Film.2019.1080p.BluRay.x264-SCENE";
  EXPECT_EQ(*applyLegacyTitleProvider(std::nullopt, scene, binding), scene);

  // A generated document that does not validate.
  api::UploadSubject broken = subject;
  broken.GeneratedName->Components->push_back(component("title", "Again"));
  broken.ReleaseName = broken.GeneratedName->Render().Name;
  auto result = applyLegacyTitleProvider(std::nullopt, broken, binding);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "generated name: duplicate release name role \"title\"");
}

TEST(CurrentTVDBNameDisambiguationTest, OnlyForCompleteOrPartialEvidence) {
  api::UploadSubject subject = testing::filmSubject();
  subject.Identity.TVDBID = 9;
  api::TVDBMetadata tvdb;
  tvdb.TVDBID = 9;
  tvdb.NameDisambiguation.CanonicalName = "Show (2019)";
  tvdb.NameDisambiguation.Source = "tvdb_search";
  tvdb.NameDisambiguation.Status = api::MetadataEvidenceStatus("complete");
  subject.ProviderMetadata.TVDB = tvdb;
  const NameEditor editor(testing::filmDocument(), "t/v1", {});
  ASSERT_TRUE(CurrentTVDBNameDisambiguation(editor, subject).has_value());
  EXPECT_EQ(CurrentTVDBNameDisambiguation(editor, subject)->CanonicalName, "Show (2019)");

  struct Case {
    std::string name;
    std::function<void(api::UploadSubject&)> change;
  } cases[] = {
      {"empty status", [](auto& s) { s.ProviderMetadata.TVDB->NameDisambiguation.Status = api::MetadataEvidenceStatus(); }},
      {"unavailable", [](auto& s) { s.ProviderMetadata.TVDB->NameDisambiguation.Status = api::MetadataEvidenceStatus("unavailable"); }},
      {"blank source", [](auto& s) { s.ProviderMetadata.TVDB->NameDisambiguation.Source = " "; }},
      {"other series", [](auto& s) { s.Identity.TVDBID = 10; }},
      {"manual title", [](auto& s) { s.EffectiveMetadata.TitleProvenance = api::FactProvenanceManual; }},
  };
  for (const auto& c : cases) {
    api::UploadSubject changed = subject;
    c.change(changed);
    EXPECT_FALSE(CurrentTVDBNameDisambiguation(editor, changed).has_value()) << c.name;
  }
}

TEST(PreferredTest, ManualFirstThenFallbacks) {
  api::UploadSubject subject;
  subject.Release.Title = " Parsed ";
  subject.Release.Year = 2018;
  subject.Release.Genre = " Thriller ";
  subject.Distributor = " Arrow ";
  EXPECT_EQ(PreferredTitle("", subject), "Parsed");
  EXPECT_EQ(PreferredTitle(" TMDB Title ", subject), "TMDB Title");
  EXPECT_EQ(PreferredYear(0, subject), 2018);
  EXPECT_EQ(PreferredYear(2020, subject), 2020);
  EXPECT_EQ(PreferredGenreText("", subject), "Thriller");
  EXPECT_EQ(PreferredDistributor("", subject), "Arrow");
  EXPECT_EQ(PreferredAlternateTitle("", subject), "");
  EXPECT_EQ(PreferredOriginalTitle("", subject), "Parsed");

  subject.EffectiveMetadata.Genres = {"Drama", "Crime"};
  subject.EffectiveMetadata.Year = 2019;
  EXPECT_EQ(PreferredGenreText("", subject), "Drama, Crime");
  EXPECT_EQ(PreferredYear(0, subject), 2019);

  subject.EffectiveMetadata.GenresProvenance = api::FactProvenanceManual;
  EXPECT_EQ(PreferredGenreText("Action", subject), "Drama, Crime");
  subject.EffectiveMetadata.TitleProvenance = api::FactProvenanceManualEmpty;
  EXPECT_EQ(PreferredTitle("TMDB Title", subject), "");
  subject.EffectiveMetadata.YearProvenance = api::FactProvenanceManual;
  subject.EffectiveMetadata.Year = 0;
  EXPECT_EQ(PreferredYear(2020, subject), 0);
  subject.EffectiveMetadata.OriginalLanguage = " fr ";
  subject.EffectiveMetadata.OriginalLanguageProvenance = api::FactProvenanceManual;
  EXPECT_EQ(PreferredOriginalLanguage("en", subject), " fr ");  // as stored
}

}  // namespace title_provider_test
}  // namespace strev::trackers
