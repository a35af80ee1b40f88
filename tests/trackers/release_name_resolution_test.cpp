#include "trackers/release_name_resolution.h"

#include <gtest/gtest.h>

#include "trackers/naming_fixtures.h"
#include "trackers/structured_names.h"

namespace strev::trackers {
namespace release_name_resolution_test {

using api::TrackerReleaseName;
using api::TrackerReleaseNameRole;

PreparationInput inputFor(api::UploadSubject subject, std::optional<std::string> requested = std::nullopt) {
  PreparationInput input;
  input.Tracker = "TST";
  input.Meta = std::move(subject);
  input.RequestedUploadName = std::move(requested);
  return input;
}

// A resolver that returns fixed names.
ReleaseNamePolicyBinding fixed(std::string upload, std::string duplicate = "",
                               std::vector<TrackerReleaseName> additional = {}) {
  return NewReleaseNamePolicy("tst/fixed/v1", [=](const ReleaseNameInput&) -> Result<ResolvedReleaseNames> {
    ResolvedReleaseNames names;
    names.Upload = upload;
    names.Duplicate = duplicate;
    names.Additional = additional;
    return names;
  });
}

std::string errorOf(const Result<void>& result) { return result.has_value() ? "" : result.error().message(); }

TEST(ValidateReleaseNamePolicyTest, Messages) {
  struct Case {
    std::string name;
    std::function<void(ReleaseNamePolicyBinding&)> change;
    std::string want;
  } cases[] = {
      {"canonical", [](auto&) {}, ""},
      {"blank id", [](auto& b) { b.ID = " "; }, "release-name policy id is empty"},
      {"unversioned", [](auto& b) { b.ID = "canonical"; }, "release-name policy id \"canonical\" is not versioned"},
      {"two resolvers",
       [](auto& b) { b.Structured = std::make_shared<const StructuredNamePolicy>(); },
       "release-name policy \"standalone/canonical/v1\" must have exactly one resolver"},
      {"no resolver", [](auto& b) { b.Resolver = nullptr; },
       "release-name policy \"standalone/canonical/v1\" must have exactly one resolver"},
      {"invalid structured policy",
       [](auto& b) {
         StructuredNamePolicy p;
         p.Separator = "_";
         b = StructuredReleaseNamePolicy("s/v1", p);
       },
       "release-name policy \"s/v1\": unsupported name separator \"_\""},
      {"element policy", [](auto& b) { b.Elements.EpisodeTitleMode = api::EpisodeTitleMode("never"); },
       "release-name policy \"standalone/canonical/v1\" element policy: episode-title mode \"never\" is unsupported"},
      {"confirmation", [](auto& b) { b.Confirmation = ReleaseNameConfirmationMode("always"); },
       "release-name policy \"standalone/canonical/v1\" has unsupported confirmation mode \"always\""},
      {"non-scene confirmation", [](auto& b) { b.Confirmation = ReleaseNameConfirmationNonScene; }, ""},
      {"movie year from tvdb", [](auto& b) { b.MovieYearProvider = api::IdentityProviderTVDB; },
       "release-name policy \"standalone/canonical/v1\" has unsupported movie-year provider \"tvdb\""},
      {"movie year from an unknown word", [](auto& b) { b.MovieYearProvider = api::IdentityProvider("letterboxd"); }, ""},
      {"title from tvdb", [](auto& b) { b.TitleProvider = api::IdentityProviderTVDB; },
       "release-name policy \"standalone/canonical/v1\" has unsupported title provider \"tvdb\""},
      {"title from tmdb", [](auto& b) { b.TitleProvider = api::IdentityProviderTMDB; }, ""},
  };
  for (const auto& c : cases) {
    ReleaseNamePolicyBinding binding = CanonicalReleaseNamePolicy();
    c.change(binding);
    EXPECT_EQ(errorOf(validateReleaseNamePolicy(binding)), c.want) << c.name;
  }
}

TEST(ResolveReleaseNamesTest, DuplicateNameAndSearchEntry) {
  struct Case {
    std::string name;
    ReleaseNamePolicyBinding binding;
    std::vector<TrackerReleaseName> given;
    std::string want_duplicate;
    std::vector<TrackerReleaseName> want_additional;
  } cases[] = {
      {"no duplicate name", fixed(" Up "), {}, "Up", {}},
      {"same duplicate name", fixed("Up", " Up"), {}, "Up", {}},
      {"distinct duplicate name", fixed("Up", "Dupe"), {}, "Dupe", {{TrackerReleaseNameRole("search"), "Dupe"}}},
      {"search entry already listed",
       fixed("Up", "Dupe", {{TrackerReleaseNameRole("search"), " Dupe "}}),
       {{TrackerReleaseNameRole("search"), "Dupe"}},
       "Dupe",
       {{TrackerReleaseNameRole("search"), "Dupe"}}},
      {"search entry after the sorted names",
       fixed("Up", "Dupe", {{TrackerReleaseNameRole("zeta"), "z"}}),
       {{TrackerReleaseNameRole("alpha"), "a"}},
       "Dupe",
       {{TrackerReleaseNameRole("alpha"), "a"}, {TrackerReleaseNameRole("zeta"), "z"},
        {TrackerReleaseNameRole("search"), "Dupe"}}},
  };
  for (const auto& c : cases) {
    PreparationInput input = inputFor(testing::filmSubject());
    input.AdditionalReleaseNames = c.given;
    auto names = resolveReleaseNames(input, c.binding);
    ASSERT_TRUE(names.has_value()) << c.name << ": " << names.error().message();
    EXPECT_EQ(names->Upload, "Up") << c.name;
    EXPECT_EQ(names->Duplicate, c.want_duplicate) << c.name;
    EXPECT_EQ(names->Additional, c.want_additional) << c.name;
  }
}

TEST(ResolveReleaseNamesTest, Failures) {
  EXPECT_EQ(resolveReleaseNames(inputFor(testing::filmSubject()), fixed("   ")).error().message(),
            "upload release name is required");
  EXPECT_EQ(resolveReleaseNames(inputFor(testing::filmSubject()), fixed("Up", "Bad\tName")).error().message(),
            "duplicate search release name contains control characters");

  ReleaseNamePolicyBinding unversioned = fixed("Up");
  unversioned.ID = "fixed";
  EXPECT_EQ(resolveReleaseNames(inputFor(testing::filmSubject()), unversioned).error().message(),
            "release-name policy id \"fixed\" is not versioned");

  StructuredNamePolicy mandatory;
  mandatory.Authority = {{api::ReleaseNameRole("group"), NameAspectPresence}};
  mandatory.Mandatory = [](NameEditor& editor, const api::UploadSubject&, const config::TrackerConfig&) {
    return editor.Omit(api::ReleaseNameRole("group"));
  };
  auto refused = resolveReleaseNames(inputFor(testing::filmSubject(), "Asked"), StructuredReleaseNamePolicy("s/v1", mandatory));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "resolve release names with s/v1: naming rule s/v1: opaque name cannot satisfy mandatory component rules; "
            "clear the name override and reprepare");
  EXPECT_NE(refused.error().As<NameRuleError>(), nullptr);
}

TEST(ResolveReleaseNamesTest, TitleProviderDecisionAndLegacyPass) {
  api::UploadSubject subject = testing::filmSubject();
  subject.Identity.TMDBID = 42;
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = 42;
  tmdb.Title = "The Film";
  tmdb.Category = "movie";
  subject.ProviderMetadata.TMDB = tmdb;
  const ReleaseNamePolicyBinding binding = WithTitleProvider(CanonicalReleaseNamePolicy(), api::IdentityProviderTMDB);
  auto names = resolveReleaseNames(inputFor(subject), binding);
  ASSERT_TRUE(names.has_value()) << names.error().message();
  EXPECT_EQ(names->Upload, "The Film 2019 1080p BluRay x264-GRP");
  ASSERT_EQ(names->Decisions.size(), 1u);
  EXPECT_EQ(names->Decisions[0].Code, "release_name_title_provider");
  EXPECT_EQ(names->Decisions[0].Decision, "tmdb/v1");
  EXPECT_TRUE(names->Decisions[0].Message.empty());
}

TEST(ResolveReleaseNamesTest, ResolverSeesTheEpisodeTitleElementPolicy) {
  api::UploadSubject subject;
  subject.GeneratedReleaseNames.IncludeEpisodeTitle = {"Show S01E02 Pilot", "Show S01E02 Pilot-GRP", ""};
  subject.GeneratedReleaseNames.OmitEpisodeTitle = {"Show S01E02", "Show S01E02-GRP", ""};
  subject.ReleaseName = "Show S01E02 Pilot-GRP";
  const ReleaseNamePolicyBinding omit = WithEpisodeTitleMode(CanonicalReleaseNamePolicy(), api::EpisodeTitleMode(" Omit "));
  EXPECT_EQ(resolveReleaseNames(inputFor(subject), omit)->Upload, "Show S01E02-GRP");
  EXPECT_EQ(resolveReleaseNames(inputFor(subject), CanonicalReleaseNamePolicy())->Upload, "Show S01E02 Pilot-GRP");
}

// A film of 2019 whose current, matching TMDB record says 2020.
api::UploadSubject misdatedFilm() {
  api::UploadSubject subject = testing::filmSubject();
  subject.Identity.TMDBID = 42;
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = 42;
  tmdb.Year = 2020;
  tmdb.Category = "movie";
  subject.ProviderMetadata.TMDB = tmdb;
  return subject;
}

TEST(ResolveReleaseNamesTest, FilmYearCorrection) {
  const ReleaseNamePolicyBinding binding = WithMovieYearProvider(
      fixed("Film.2019.1080p.BluRay.x264-GRP", "Film 2019", {{TrackerReleaseNameRole("alias"), "Film 2019 2019"}}),
      api::IdentityProviderTMDB);
  auto names = resolveReleaseNames(inputFor(misdatedFilm()), binding);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->Upload, "Film.2020.1080p.BluRay.x264-GRP");
  EXPECT_EQ(names->Duplicate, "Film 2020");
  EXPECT_EQ(names->Additional[0].Value, "Film 2019 2020");

  struct Case {
    std::string name;
    std::function<void(PreparationInput&)> change;
  } cases[] = {
      {"requested name", [](auto& in) { in.RequestedUploadName = "Film.2019.1080p.BluRay.x264-GRP"; }},
      {"manual year", [](auto& in) { in.Meta.EffectiveMetadata.YearProvenance = api::FactProvenanceManual; }},
      {"tv", [](auto& in) { in.Meta.Identity.Category = api::CanonicalCategory("tv"); }},
      {"stale metadata", [](auto& in) { in.Meta.ProviderMetadata.Generation = 1; }},
      {"other work", [](auto& in) { in.Meta.ProviderMetadata.TMDB->TMDBID = 43; }},
      {"no release year", [](auto& in) { in.Meta.Release.Year = 0; }},
  };
  for (const auto& c : cases) {
    PreparationInput input = inputFor(misdatedFilm());
    c.change(input);
    EXPECT_EQ(resolveReleaseNames(input, binding)->Upload, "Film.2019.1080p.BluRay.x264-GRP") << c.name;
  }
  ReleaseNamePolicyBinding unknown_word = binding;
  unknown_word.MovieYearProvider = api::IdentityProvider("letterboxd");
  EXPECT_EQ(resolveReleaseNames(inputFor(misdatedFilm()), unknown_word)->Upload, "Film.2019.1080p.BluRay.x264-GRP");
}

TEST(ResolveReleaseNamesTest, StructuredPolicyCorrectsTheYearInTheDocument) {
  ReleaseNamePolicyBinding binding = StructuredReleaseNamePolicy("s/v1", {});
  binding.MovieYearProvider = api::IdentityProviderTMDB;
  EXPECT_EQ(resolveReleaseNames(inputFor(misdatedFilm()), binding)->Upload, "Film 2020 1080p BluRay x264-GRP");
}

TEST(ResolveProjectedReleaseNamesTest, RequestedNameNeverChangesTheSearchNames) {
  const ReleaseNamePolicyBinding binding = SubjectReleaseNamesPolicy(
      "tst/names/v1", [](const api::UploadSubject& s, const config::TrackerConfig&) -> Result<ResolvedReleaseNames> {
        ResolvedReleaseNames names;
        names.Upload = s.ReleaseName;
        names.Duplicate = "dupe of " + s.ReleaseName;
        names.Additional = {{TrackerReleaseNameRole("alias"), "alias of " + s.ReleaseName}};
        names.Decisions = {{.Code = "from", .Decision = s.ReleaseName}};
        return names;
      });
  auto names = resolveProjectedReleaseNames(inputFor(testing::filmSubject(), "Asked"), binding);
  ASSERT_TRUE(names.has_value());
  const std::string automatic = "Film 2019 1080p BluRay x264-GRP";
  EXPECT_EQ(names->Upload, "Asked");
  EXPECT_EQ(names->Decisions.at(0).Decision, "Asked");
  EXPECT_EQ(names->Duplicate, "dupe of " + automatic);
  EXPECT_EQ(names->Additional, (std::vector<TrackerReleaseName>{{TrackerReleaseNameRole("alias"), "alias of " + automatic},
                                                                {TrackerReleaseNameRole("search"), "dupe of " + automatic}}));
  EXPECT_EQ(resolveProjectedReleaseNames(inputFor(testing::filmSubject()), binding)->Upload, automatic);
}

TEST(ResolveProjectedReleaseNamesTest, FailingAutomaticRunFailsTheWhole) {
  // An opaque requested name is taken as it is, but the automatic run edits the generated
  // document and the tracker's defaults cannot build the name.
  StructuredNamePolicy policy;
  policy.Defaults = [](NameEditor& editor, const api::UploadSubject&, const config::TrackerConfig&) {
    return editor.InsertAfter(api::ReleaseNameRole("distributor"), " ", api::ReleaseNameRole("resolution"));
  };
  const ReleaseNamePolicyBinding binding = StructuredReleaseNamePolicy("s/v1", policy);
  const PreparationInput requested = inputFor(testing::filmSubject(), "Asked");
  ASSERT_TRUE(resolveReleaseNames(requested, binding).has_value());
  auto names = resolveProjectedReleaseNames(requested, binding);
  ASSERT_FALSE(names.has_value());
  const NameRuleError* err = names.error().As<NameRuleError>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Reason, "inserted value is empty");
}

TEST(ReplaceLastYearTokenTest, Table) {
  struct Case {
    std::string name;
    int64_t from, to;
    std::string want;
  } cases[] = {
      {"Film.2019.1080p", 2019, 2020, "Film.2020.1080p"},
      {"2019.Film.2019.1080p", 2019, 2020, "2019.Film.2020.1080p"},
      {"Film 2019", 2019, 2020, "Film 2020"},
      {"2019", 2019, 2020, "2020"},
      {"Film.2019.x20190", 2019, 2020, "Film.2020.x20190"},  // inside a longer token: not one
      {"Film.12019.1080p", 2019, 2020, "Film.12019.1080p"},
      {"Film.2019a", 2019, 2020, "Film.2019a"},
      {"Film.é2019", 2019, 2020, "Film.é2019"},        // a letter outside ASCII still glues
      {"Film–2019–Cut", 2019, 2020, "Film–2020–Cut"},  // an en dash does not
      {"Film.20192019", 2019, 2020, "Film.20192019"},
      {"No year here", 2019, 2020, "No year here"},
      {"Film (2019) [2019]", 2019, 1999, "Film (2019) [1999]"},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceLastYearToken(c.name, c.from, c.to), c.want) << c.name;
}

}  // namespace release_name_resolution_test
}  // namespace strev::trackers
