#include "trackers/release_name_policy.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "trackers/naming_fixtures.h"

namespace strev::trackers {
namespace release_name_policy_test {

ReleaseNameInput inputFor(api::UploadSubject subject, std::optional<std::string> requested = std::nullopt) {
  ReleaseNameInput input;
  input.Subject = std::move(subject);
  input.RequestedName = std::move(requested);
  input.ElementPolicy = {std::string(kReleaseNameElementsVersion), api::EpisodeTitleMode("include")};
  return input;
}

api::UploadSubject sceneSubject() {
  api::UploadSubject subject = testing::filmSubject();
  subject.Scene = true;
  subject.SceneName = " Film.2019.1080p.BluRay.x264-SCENE ";
  subject.ReleaseName = "Film.2019.1080p.BluRay.x264-SCENE";
  return subject;
}

TEST(ReleaseNamePolicySubjectTest, RequestedNameReplacesTheNames) {
  api::UploadSubject subject = sceneSubject();
  subject.ReleaseNameClean = "clean";
  subject.AlternateTitle = "AKA";
  auto adjusted = releaseNamePolicySubject(inputFor(subject, "  My Name  "));
  ASSERT_TRUE(adjusted.has_value());
  EXPECT_EQ(adjusted->ReleaseName, "My Name");
  EXPECT_EQ(adjusted->ReleaseNameNoTag, "");
  EXPECT_EQ(adjusted->SceneName, "");
  EXPECT_EQ(adjusted->Filename, "");
  EXPECT_EQ(adjusted->GeneratedReleaseNames, api::GeneratedReleaseNameVariants{});
  EXPECT_FALSE(adjusted->GeneratedName.has_value());
  EXPECT_EQ(adjusted->ReleaseNameClean, "clean");
  EXPECT_EQ(adjusted->AlternateTitle, "AKA");

  auto blank = releaseNamePolicySubject(inputFor(subject, "   "));
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message(), "requested upload name is empty");
  EXPECT_EQ(*releaseNamePolicySubject(inputFor(subject)), subject);
}

TEST(ReleaseNamePolicyConstructorsTest, RequestedAndSceneNames) {
  const api::UploadSubject scene = sceneSubject();
  struct Case {
    std::string name;
    ReleaseNamePolicyBinding binding;
    std::optional<std::string> requested;
    std::string want_upload;
  } cases[] = {
      {"scene first, scene", SceneFirstReleaseNamePolicy(), std::nullopt, "Film.2019.1080p.BluRay.x264-SCENE"},
      {"scene first, requested", SceneFirstReleaseNamePolicy(), "Requested", "Requested"},
      {"canonical", CanonicalReleaseNamePolicy(), std::nullopt, "Film.2019.1080p.BluRay.x264-SCENE"},
      {"canonical, requested", CanonicalReleaseNamePolicy(), " Requested ", "Requested"},
  };
  for (const auto& c : cases) {
    auto names = c.binding.Resolver(inputFor(scene, c.requested));
    ASSERT_TRUE(names.has_value()) << c.name;
    EXPECT_EQ(names->Upload, c.want_upload) << c.name;
  }
  EXPECT_EQ(SceneFirstReleaseNamePolicy().ID, "standalone/scene-first/v1");
  EXPECT_EQ(CanonicalReleaseNamePolicy().ID, "standalone/canonical/v1");
  EXPECT_EQ(CanonicalReleaseNamePolicy().Elements.Version, "release-name-elements/v1");

  auto blank = CanonicalReleaseNamePolicy().Resolver(inputFor(scene, "  "));
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message(), "requested upload name is empty");
}

TEST(ReleaseNamePolicyConstructorsTest, SearchPolicyDuplicateIgnoresTheRequest) {
  const ReleaseNamePolicyBinding binding = SubjectReleaseNameSearchPolicy(
      "  t/search/v1 ", [](const api::UploadSubject& s, const config::TrackerConfig&) { return "up:" + s.ReleaseName; },
      [](const api::UploadSubject& s, const config::TrackerConfig& cfg) { return "dupe:" + s.ReleaseName + cfg.APIKey; });
  EXPECT_EQ(binding.ID, "t/search/v1");
  ReleaseNameInput input = inputFor(testing::filmSubject(), "Asked");
  input.TrackerConfig.APIKey = "+cfg";
  auto names = binding.Resolver(input);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->Upload, "up:Asked");
  EXPECT_EQ(names->Duplicate, "dupe:Film 2019 1080p BluRay x264-GRP+cfg");
}

TEST(ReleaseNamePolicyConstructorsTest, OnlyTheNamesPolicyPassesItsError) {
  const ReleaseNamePolicyBinding failing = SubjectReleaseNamesPolicy(
      "t/v1", [](const api::UploadSubject&, const config::TrackerConfig&) -> Result<ResolvedReleaseNames> {
        return Error::New("no taxonomy");
      });
  EXPECT_EQ(failing.Resolver(inputFor(testing::filmSubject())).error().message(), "no taxonomy");
}

TEST(ReleaseNamePolicyOptionsTest, CopiesWithOneChange) {
  const ReleaseNamePolicyBinding base = CanonicalReleaseNamePolicy();
  const ReleaseNamePolicyBinding omit = WithEpisodeTitleMode(base, api::EpisodeTitleMode("omit"));
  EXPECT_EQ(omit.Elements.EpisodeTitleMode.str(), "omit");
  EXPECT_TRUE(base.Elements.EpisodeTitleMode.empty());
  EXPECT_EQ(WithTitleProvider(base, api::IdentityProviderTMDB).TitleProvider, api::IdentityProviderTMDB);
  EXPECT_EQ(WithMovieYearProvider(base, api::IdentityProviderIMDB).MovieYearProvider, api::IdentityProviderIMDB);
  EXPECT_EQ(WithNonSceneReleaseNameConfirmation(base).Confirmation.str(), "non_scene");
  EXPECT_TRUE(base.Confirmation.empty());
}

TEST(DefaultReleaseNamePolicyTest, ByFamilyWord) {
  struct Case {
    std::string family, want_id;
  } cases[] = {
      {"unit3d", "unit3d/canonical/v1"}, {"azfamily", "azfamily/canonical/v1"}, {"standalone", "standalone/canonical/v1"},
      {"", "standalone/canonical/v1"},   {"UNIT3D", ""},                         {" unit3d", ""},
  };
  for (const auto& c : cases) {
    const ReleaseNamePolicyBinding binding = defaultReleaseNamePolicy(c.family);
    EXPECT_EQ(binding.ID, c.want_id) << c.family;
    EXPECT_EQ(static_cast<bool>(binding.Resolver), !c.want_id.empty()) << c.family;
  }
}

TEST(NormalizedElementPolicyTest, Table) {
  struct Case {
    std::string version, mode, want_mode, want_error;
  } cases[] = {
      {" release-name-elements/v1 ", "", "include", ""},
      {"release-name-elements/v1", "  OMIT ", "omit", ""},
      {"release-name-elements/v1", "Include", "include", ""},
      {"  ", "omit", "", "version is empty"},
      {"release-name-elements", "omit", "", "version \"release-name-elements\" is not versioned"},
      {"x/v2", " sometimes ", "", "episode-title mode \"sometimes\" is unsupported"},
  };
  for (const auto& c : cases) {
    auto policy = normalizedReleaseNameElementPolicy(c.version, api::EpisodeTitleMode(c.mode));
    if (c.want_error.empty()) {
      ASSERT_TRUE(policy.has_value()) << c.version << "/" << c.mode;
      EXPECT_EQ(policy->EpisodeTitleMode.str(), c.want_mode);
      EXPECT_EQ(policy->Version, std::string(TrimSpace(c.version)));
    } else {
      ASSERT_FALSE(policy.has_value());
      EXPECT_EQ(policy.error().message(), c.want_error);
    }
  }
}

api::UploadSubject episodeSubject() {
  api::UploadSubject subject;
  subject.Release.Year = 2019;
  subject.Release.Season = 1;
  subject.Release.Episode = 2;
  subject.SeasonInt = 1;
  subject.EpisodeInt = 2;
  subject.SeasonStr = "S01";
  subject.EpisodeStr = "E02";
  subject.DailyEpisodeDate = "2019-05-01";
  subject.EpisodeCoverage.Part = " E02 ";
  subject.ProviderMetadata.IMDB = api::IMDBMetadata{};
  subject.ProviderMetadata.IMDB->Year = 2019;
  subject.ProviderMetadata.IMDB->TVYear = 2018;
  subject.ProviderMetadata.TVDB = api::TVDBMetadata{};
  subject.ProviderMetadata.TVDB->Year = 2019;
  subject.ProviderMetadata.TVDB->NameDisambiguation.SeriesYear = 2019;
  subject.ProviderMetadata.TVDB->NameDisambiguation.IncludeYear = true;
  return subject;
}

TEST(ApplyReleaseNamePresentationTest, HonouredOnlyInItsVersion) {
  api::UploadSubject subject = episodeSubject();
  subject.NamePresentation = {"release-name-presentation/v0", false, true, true, false};
  const api::UploadSubject unhonoured = applyReleaseNamePresentation(std::nullopt, subject);
  EXPECT_EQ(unhonoured.Release.Year, 2019);
  EXPECT_EQ(unhonoured.SeasonInt, 1);
  EXPECT_EQ(unhonoured.DailyEpisodeDate, "2019-05-01");
  EXPECT_EQ(unhonoured.EpisodeCoverage.Part, "E02");  // still trimmed

  subject.NamePresentation.Version = "release-name-presentation/v1";
  const api::UploadSubject honoured = applyReleaseNamePresentation(std::nullopt, subject);
  EXPECT_EQ(honoured.Release.Year, 0);
  EXPECT_EQ(honoured.ProviderMetadata.IMDB->Year, 0);
  EXPECT_EQ(honoured.ProviderMetadata.IMDB->TVYear, 0);
  EXPECT_EQ(honoured.ProviderMetadata.TVDB->NameDisambiguation.SeriesYear, 0);
  EXPECT_FALSE(honoured.ProviderMetadata.TVDB->NameDisambiguation.IncludeYear);
  EXPECT_FALSE(honoured.ProviderMetadata.TMDB.has_value());  // absent stays absent
  EXPECT_EQ(honoured.SeasonInt, 0);
  EXPECT_EQ(honoured.EpisodeStr, "");
  EXPECT_EQ(honoured.DailyEpisodeDate, "");
  EXPECT_EQ(honoured.EpisodeCoverage.Part, "");  // episode-only part dropped
  EXPECT_EQ(subject.ProviderMetadata.IMDB->Year, 2019);  // the input is untouched

  // With a requested name nothing changes.
  EXPECT_EQ(applyReleaseNamePresentation(std::string("Asked"), subject), subject);
}

TEST(ApplyReleaseNamePresentationTest, DailyDate) {
  api::UploadSubject subject = episodeSubject();
  subject.NamePresentation = {"release-name-presentation/v1", false, false, false, true};
  const api::UploadSubject daily = applyReleaseNamePresentation(std::nullopt, subject);
  EXPECT_EQ(daily.SeasonInt, 0);
  EXPECT_EQ(daily.Release.Episode, 0);
  EXPECT_EQ(daily.DailyEpisodeDate, "2019-05-01");
  EXPECT_EQ(daily.Release.Year, 2019);

  subject.NamePresentation = {"release-name-presentation/v1", false, false, false, false};
  const api::UploadSubject plain = applyReleaseNamePresentation(std::nullopt, subject);
  EXPECT_EQ(plain.DailyEpisodeDate, "");
  EXPECT_EQ(plain.SeasonInt, 1);
  EXPECT_EQ(plain.EpisodeCoverage.Part, "E02");
}

TEST(ApplyReleaseNameElementPolicyTest, OmitTakesTheGeneratedVariant) {
  api::UploadSubject subject;
  subject.GeneratedReleaseNames.IncludeEpisodeTitle = {"Show S01E02 Title 1080p", "Show S01E02 Title 1080p-GRP", "a"};
  subject.GeneratedReleaseNames.OmitEpisodeTitle = {"Show S01E02 1080p", "Show S01E02 1080p-GRP", "b"};
  subject.ReleaseName = " Show S01E02 Title 1080p-GRP ";
  const auto omit = api::EpisodeTitleMode("omit");

  const api::UploadSubject applied = applyReleaseNameElementPolicy(std::nullopt, "v/v1", omit, subject);
  EXPECT_EQ(applied.ReleaseName, "Show S01E02 1080p-GRP");
  EXPECT_EQ(applied.ReleaseNameNoTag, "Show S01E02 1080p");
  EXPECT_EQ(applied.ReleaseNameClean, "b");

  EXPECT_EQ(applyReleaseNameElementPolicy(std::nullopt, "v/v1", api::EpisodeTitleMode("include"), subject), subject);
  EXPECT_EQ(applyReleaseNameElementPolicy(std::string("Asked"), "v/v1", omit, subject), subject);

  // A scene release keeps its scene name.
  api::UploadSubject scene = subject;
  scene.SceneName = "Show S01E02 Title 1080p-GRP";
  EXPECT_EQ(applyReleaseNameElementPolicy(std::nullopt, "v/v1", omit, scene), scene);

  // Without a release name, the name without the group decides.
  api::UploadSubject no_tag = subject;
  no_tag.ReleaseName = "";
  no_tag.ReleaseNameNoTag = "Show S01E02 Title 1080p";
  EXPECT_EQ(applyReleaseNameElementPolicy(std::nullopt, "v/v1", omit, no_tag).ReleaseName, "Show S01E02 1080p-GRP");

  // A name that is not the generated one stays.
  api::UploadSubject other = subject;
  other.ReleaseName = "Something Else";
  EXPECT_EQ(applyReleaseNameElementPolicy(std::nullopt, "v/v1", omit, other), other);
}

TEST(ValidateResolvedReleaseNameTest, BlankAndControlCharacters) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"Film 2019", ""},
      {"Amélie – Le Fabuleux Destin", ""},
      {"  ", "upload release name is required"},
      {"Film\t2019", "upload release name contains control characters"},
      {"Film\x7f", "upload release name contains control characters"},
      {"Film\xc2\x85", "upload release name contains control characters"},  // U+0085
      {"Film \xc2\xa0 2019", ""},                                              // U+00A0 is not Cc
  };
  for (const auto& c : cases) {
    auto result = validateResolvedReleaseName("upload", c.name);
    EXPECT_EQ(result.has_value() ? "" : result.error().message(), c.want) << c.name;
  }
}

TEST(NormalizeReleaseNamesTest, TrimsDropsDeduplicatesAndSorts) {
  using api::TrackerReleaseNameRole;
  const std::vector<api::TrackerReleaseName> names = {
      {TrackerReleaseNameRole("search"), " B name "}, {TrackerReleaseNameRole(" scene"), "Scene.Name"},
      {TrackerReleaseNameRole("search "), "B name"},  {TrackerReleaseNameRole(" "), "orphan"},
      {TrackerReleaseNameRole("search"), "A\nname"},  {TrackerReleaseNameRole("search"), "A name"},
      {TrackerReleaseNameRole("alias"), "  "},
  };
  const std::vector<api::TrackerReleaseName> want = {
      {TrackerReleaseNameRole("scene"), "Scene.Name"},
      {TrackerReleaseNameRole("search"), "A name"},
      {TrackerReleaseNameRole("search"), "B name"},
  };
  EXPECT_EQ(normalizeReleaseNames(names), want);
}

TEST(CanonicalSourceBaseNameTest, WindowsPaths) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"  ", ""},
      {"D:\\Media\\Film.2019.mkv", "Film.2019"},
      {"D:/Media/Show S01\\", "Show S01"},
      // The last dot element counts as an extension, for a folder too.
      {"/data/Film.2019.1080p.BluRay.x264-GRP/", "Film.2019.1080p.BluRay"},
      {"\\\\nas\\share\\Films\\Film", "Film"},
      {"C:Film.mkv", "Film"},
      {"D:\\Media\\.mkv", ""},
      {"D:\\", ""},
      {"\\\\nas\\share", ""},
  };
  for (const auto& c : cases) {
    api::UploadSubject subject;
    subject.SourcePath = c.path;
    EXPECT_EQ(canonicalSourceBaseName(subject), c.want) << c.path;
  }
}

TEST(CanonicalProjectionNameTest, FirstNonBlankName) {
  api::UploadSubject subject;
  subject.SourcePath = "D:\\Media\\Film.mkv";
  EXPECT_EQ(canonicalProjectionName(subject), "Film");
  subject.Filename = " Film.2019.mkv ";
  EXPECT_EQ(canonicalProjectionName(subject), "Film.2019.mkv");
  subject.ReleaseNameNoTag = "Film 2019";
  EXPECT_EQ(canonicalProjectionName(subject), "Film 2019");
  subject.ReleaseName = " \t";
  EXPECT_EQ(canonicalProjectionName(subject), "Film 2019");
  subject.ReleaseName = "Film 2019-GRP";
  EXPECT_EQ(canonicalProjectionName(subject), "Film 2019-GRP");
}

}  // namespace release_name_policy_test
}  // namespace strev::trackers
