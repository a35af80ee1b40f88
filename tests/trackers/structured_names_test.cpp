#include "trackers/structured_names.h"

#include <gtest/gtest.h>

#include "trackers/naming_fixtures.h"

namespace strev::trackers {
namespace structured_names_test {

using testing::component;
using testing::document;

const api::ReleaseNameRole kTitle{"title"}, kYear{"year"}, kGroup{"group"}, kSource{"source"},
    kResolution{"resolution"}, kEpisodeTitle{"episode_title"};

ReleaseNameInput inputFor(api::UploadSubject subject, std::optional<std::string> requested = std::nullopt,
                          std::string_view mode = "include") {
  ReleaseNameInput input;
  input.Subject = std::move(subject);
  input.RequestedName = std::move(requested);
  input.ElementPolicy = {std::string(kReleaseNameElementsVersion), api::EpisodeTitleMode(mode)};
  return input;
}

// A policy whose mandatory rule hides the group and puts the source before the resolution.
StructuredNamePolicy mandatoryPolicy() {
  StructuredNamePolicy policy;
  policy.Authority = {{kGroup, NameAspectPresence}, {kSource, NameAspectOrder}};
  policy.Mandatory = [](NameEditor& editor, const api::UploadSubject&, const config::TrackerConfig&) -> Result<void> {
    TRY(editor.Omit(kGroup));
    return editor.MoveBefore(kSource, kResolution);
  };
  return policy;
}

std::vector<std::string> codes(const ResolvedReleaseNames& names) {
  std::vector<std::string> out;
  for (const auto& d : names.Decisions) out.push_back(d.Code + ":" + d.Decision);
  return out;
}

std::string ruleReason(const Result<ResolvedReleaseNames>& result) {
  if (result.has_value()) return "";
  const NameRuleError* err = result.error().As<NameRuleError>();
  return err == nullptr ? "not a NameRuleError: " + result.error().message() : err->Reason;
}

TEST(ValidateStructuredNamePolicyTest, Messages) {
  struct Case {
    std::string name;
    std::function<void(StructuredNamePolicy&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](StructuredNamePolicy&) {}, ""},
      {"rebuild", [](StructuredNamePolicy& p) { p.Opaque = OpaqueNameRebuild; }, ""},
      {"opaque mode", [](StructuredNamePolicy& p) { p.Opaque = OpaqueNameMode("Rebuild"); },
       "unsupported opaque-name mode \"Rebuild\""},
      {"dash separator", [](StructuredNamePolicy& p) { p.Separator = "-"; }, "unsupported name separator \"-\""},
      {"dot separator", [](StructuredNamePolicy& p) { p.Separator = "."; }, ""},
      {"mandatory without authority", [](StructuredNamePolicy& p) { p.Authority.clear(); },
       "mandatory callback and authority must be declared together"},
      {"authority without mandatory", [](StructuredNamePolicy& p) { p.Mandatory = nullptr; },
       "mandatory callback and authority must be declared together"},
      {"repeated authority", [](StructuredNamePolicy& p) { p.Authority.push_back({kGroup, NameAspectPresence}); },
       "invalid or duplicate naming authority {group presence}"},
      {"unknown role", [](StructuredNamePolicy& p) { p.Authority.push_back({api::ReleaseNameRole("titles"), NameAspectPresence}); },
       "invalid or duplicate naming authority {titles presence}"},
      {"unknown aspect", [](StructuredNamePolicy& p) { p.Authority.push_back({kTitle, NameAspect("visibility")}); },
       "invalid or duplicate naming authority {title visibility}"},
  };
  for (const auto& c : cases) {
    StructuredNamePolicy policy = mandatoryPolicy();
    c.change(policy);
    auto result = validateStructuredNamePolicy(policy);
    EXPECT_EQ(result.has_value() ? "" : result.error().message(), c.want) << c.name;
  }
  EXPECT_TRUE(validateStructuredNamePolicy(StructuredNamePolicy{}).has_value());
}

TEST(ResolveStructuredNamesTest, GeneratedNameWithoutCallbacks) {
  const ReleaseNamePolicyBinding binding = StructuredReleaseNamePolicy(" tst/structured/v1 ", {});
  EXPECT_EQ(binding.ID, "tst/structured/v1");
  auto names = resolveStructuredNames(inputFor(testing::filmSubject()), binding);
  ASSERT_TRUE(names.has_value()) << names.error().message();
  EXPECT_EQ(names->Upload, "Film 2019 1080p BluRay x264-GRP");
  ASSERT_EQ(names->Decisions.size(), 1u);
  EXPECT_EQ(names->Decisions[0].Code, "release_name_structure");
  EXPECT_EQ(names->Decisions[0].Decision.size(), 64u);
  EXPECT_TRUE(names->Additional.empty());
}

TEST(ResolveStructuredNamesTest, StructureFingerprintFollowsTheStructure) {
  auto decision = [](const ReleaseNamePolicyBinding& binding) {
    return resolveStructuredNames(inputFor(testing::filmSubject()), binding)->Decisions.at(0).Decision;
  };
  StructuredNamePolicy dots;
  dots.Separator = ".";
  const std::string base = decision(StructuredReleaseNamePolicy("tst/structured/v1", {}));
  EXPECT_EQ(decision(StructuredReleaseNamePolicy("tst/structured/v1", {})), base);
  EXPECT_NE(decision(StructuredReleaseNamePolicy("tst/structured/v2", {})), base);
  EXPECT_NE(decision(StructuredReleaseNamePolicy("tst/structured/v1", dots)), base);
  ReleaseNamePolicyBinding year = StructuredReleaseNamePolicy("tst/structured/v1", {});
  year.MovieYearProvider = api::IdentityProviderTMDB;
  EXPECT_NE(decision(year), base);
}

TEST(ResolveStructuredNamesTest, DotSeparator) {
  StructuredNamePolicy policy;
  policy.Separator = ".";
  auto names = resolveStructuredNames(inputFor(testing::filmSubject()), StructuredReleaseNamePolicy("t/v1", policy));
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->Upload, "Film.2019.1080p.BluRay.x264-GRP");
}

TEST(ResolveStructuredNamesTest, MandatoryRulesRecordEnforcedDecisions) {
  auto names = resolveStructuredNames(inputFor(testing::filmSubject()), StructuredReleaseNamePolicy("t/v1", mandatoryPolicy()));
  ASSERT_TRUE(names.has_value()) << names.error().message();
  EXPECT_EQ(names->Upload, "Film 2019 BluRay 1080p x264");
  EXPECT_EQ(codes(*names), (std::vector<std::string>{"release_name_structure:" + names->Decisions[0].Decision,
                                                     "release_name_override:enforced",
                                                     "release_name_override:enforced"}));
  EXPECT_EQ(names->Decisions[1].NamingRole, "group");
  EXPECT_EQ(names->Decisions[2].NamingRole, "source");
}

TEST(ResolveStructuredNamesTest, OpaqueNames) {
  StructuredNamePolicy rebuild = mandatoryPolicy();
  rebuild.Opaque = OpaqueNameRebuild;
  auto rebuilt = resolveStructuredNames(inputFor(testing::filmSubject(), "My Own Name"),
                                        StructuredReleaseNamePolicy("t/v1", rebuild));
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message();
  EXPECT_EQ(rebuilt->Upload, "Film 2019 BluRay 1080p x264");  // the request is ignored
  ASSERT_EQ(rebuilt->Decisions.size(), 4u);
  EXPECT_EQ(rebuilt->Decisions[1].Decision, "rebuilt");
  EXPECT_EQ(rebuilt->Decisions[1].Message, "The tracker requires automatic naming; the opaque name was replaced.");
  EXPECT_EQ(rebuilt->Decisions[1].NamingRole, "name");
  EXPECT_EQ(rebuilt->Decisions[1].NamingRuleID, "t/v1");
  EXPECT_EQ(rebuilt->Decisions[2].Decision, "enforced");

  auto refused = resolveStructuredNames(inputFor(testing::filmSubject(), "My Own Name"),
                                        StructuredReleaseNamePolicy("t/v1", mandatoryPolicy()));
  EXPECT_EQ(ruleReason(refused),
            "opaque name cannot satisfy mandatory component rules; clear the name override and reprepare");
  EXPECT_EQ(refused.error().message(),
            "naming rule t/v1: opaque name cannot satisfy mandatory component rules; clear the name override and "
            "reprepare");

  api::UploadSubject without_document = testing::filmSubject();
  without_document.GeneratedName.reset();
  EXPECT_EQ(ruleReason(resolveStructuredNames(inputFor(without_document), StructuredReleaseNamePolicy("t/v1", rebuild))),
            "generated name components are unavailable; reprepare the release");

  // Without mandatory rules an opaque name is taken as it is.
  auto requested = resolveStructuredNames(inputFor(testing::filmSubject(), "My Own Name"),
                                          StructuredReleaseNamePolicy("t/v1", {}));
  ASSERT_TRUE(requested.has_value());
  EXPECT_EQ(requested->Upload, "My Own Name");
  EXPECT_EQ(requested->Decisions.size(), 1u);
}

TEST(ResolveStructuredNamesTest, SceneNameIsNotEdited) {
  api::UploadSubject scene = testing::filmSubject();
  scene.Scene = true;
  scene.SceneName = "Film.2019.1080p.BluRay.x264-SCENE";
  scene.ReleaseName = scene.SceneName;
  StructuredNamePolicy policy;
  bool defaults_ran = false;
  policy.Defaults = [&](NameEditor&, const api::UploadSubject&, const config::TrackerConfig&) -> Result<void> {
    defaults_ran = true;
    return Ok();
  };
  auto names = resolveStructuredNames(inputFor(scene), StructuredReleaseNamePolicy("t/v1", policy));
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->Upload, "Film.2019.1080p.BluRay.x264-SCENE");
  EXPECT_FALSE(defaults_ran);
}

TEST(ResolveStructuredNamesTest, ExactNameSearchesUnderTheGeneratedName) {
  StructuredNamePolicy policy;
  policy.ExactName = [](const api::UploadSubject&, const config::TrackerConfig&) {
    return std::string(" Film.2019.1080p.BluRay.x264-SCENE ");
  };
  policy.SearchGeneratedName = true;
  policy.Search = [](const api::UploadSubject&, const config::TrackerConfig&) { return std::string("  "); };
  policy.Separator = ".";
  auto names = resolveStructuredNames(inputFor(testing::filmSubject()), StructuredReleaseNamePolicy("t/v1", policy));
  ASSERT_TRUE(names.has_value()) << names.error().message();
  EXPECT_EQ(names->Upload, "Film.2019.1080p.BluRay.x264-SCENE");
  EXPECT_EQ(names->Duplicate, "Film.2019.1080p.BluRay.x264-GRP");

  // A given search name wins.
  policy.Search = [](const api::UploadSubject&, const config::TrackerConfig&) { return std::string("Film 2019"); };
  EXPECT_EQ(resolveStructuredNames(inputFor(testing::filmSubject()), StructuredReleaseNamePolicy("t/v1", policy))->Duplicate,
            "Film 2019");

  // Without a generated document there is nothing to search under.
  policy.Search = nullptr;
  api::UploadSubject without_document = testing::filmSubject();
  without_document.GeneratedName.reset();
  EXPECT_EQ(ruleReason(resolveStructuredNames(inputFor(without_document), StructuredReleaseNamePolicy("t/v1", policy))),
            "generated search-name components are unavailable; reprepare the release");
}

TEST(ResolveStructuredNamesTest, SearchSeesThePresentedSubject) {
  api::UploadSubject subject = testing::filmSubject();
  subject.NamePresentation = {std::string(api::kReleaseNamePresentationVersion), false, true, false, false};
  StructuredNamePolicy policy;
  int64_t seen_year = -1;
  policy.Search = [&](const api::UploadSubject& presented, const config::TrackerConfig&) {
    seen_year = presented.Release.Year;
    return std::string("search");
  };
  auto names = resolveStructuredNames(inputFor(subject), StructuredReleaseNamePolicy("t/v1", policy));
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(seen_year, 0);
  EXPECT_EQ(names->Upload, "Film 2019 1080p BluRay x264-GRP");  // editing uses the subject itself
}

TEST(ResolveStructuredNamesTest, OmittedEpisodeTitleCanBeIncludedAgain) {
  api::ReleaseNameDocument doc = document({component("title", "Show"), component("episode", "S01E02"),
                                           component("episode_title", "Pilot"), component("resolution", "1080p")});
  StructuredNamePolicy keep;
  keep.Defaults = [](NameEditor& editor, const api::UploadSubject&, const config::TrackerConfig&) {
    return editor.Include(kEpisodeTitle);
  };
  const api::UploadSubject subject = testing::filmSubject(doc);
  EXPECT_EQ(resolveStructuredNames(inputFor(subject, std::nullopt, "omit"), StructuredReleaseNamePolicy("t/v1", {}))->Upload,
            "Show S01E02 1080p");
  EXPECT_EQ(resolveStructuredNames(inputFor(subject, std::nullopt, "omit"), StructuredReleaseNamePolicy("t/v1", keep))->Upload,
            "Show S01E02 Pilot 1080p");
}

TEST(ResolveStructuredNamesTest, Failures) {
  api::UploadSubject broken = testing::filmSubject();
  broken.GeneratedName->Version = "release-name-document/v0";
  auto invalid = resolveStructuredNames(inputFor(broken), StructuredReleaseNamePolicy("t/v1", {}));
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(), "generated name: unsupported release name document version \"release-name-document/v0\"");

  StructuredNamePolicy emptying;
  emptying.Defaults = [](NameEditor& editor, const api::UploadSubject&, const config::TrackerConfig&) {
    return editor.Set(kTitle, "");
  };
  auto edited = resolveStructuredNames(inputFor(testing::filmSubject()), StructuredReleaseNamePolicy("t/v1", emptying));
  ASSERT_FALSE(edited.has_value());
  EXPECT_EQ(edited.error().message(), "tracker name: present release name role \"title\" requires a value");

  StructuredNamePolicy failing;
  const Error cause = Error::New("callback failed");
  failing.Defaults = [&](NameEditor&, const api::UploadSubject&, const config::TrackerConfig&) -> Result<void> {
    return cause;
  };
  auto callback = resolveStructuredNames(inputFor(testing::filmSubject()), StructuredReleaseNamePolicy("t/v1", failing));
  ASSERT_FALSE(callback.has_value());
  EXPECT_TRUE(callback.error().SameAs(cause));
}

api::UploadSubject withTMDBYear(api::UploadSubject subject, int64_t year, int64_t record_id, int64_t identity_id) {
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = record_id;
  tmdb.Year = year;
  tmdb.Category = "movie";
  subject.ProviderMetadata.TMDB = tmdb;
  subject.Identity.TMDBID = identity_id;
  return subject;
}

TEST(ApplyStructuredMovieYearTest, Table) {
  struct Case {
    std::string name;
    api::UploadSubject subject;
    std::string provider;
    std::string want;
  } cases[] = {
      {"film, identity without tmdb id", withTMDBYear(testing::filmSubject(), 1999, 55, 0), "tmdb", "1999"},
      {"film, matching ids", withTMDBYear(testing::filmSubject(), 1999, 55, 55), "tmdb", "1999"},
      {"film, other work", withTMDBYear(testing::filmSubject(), 1999, 55, 56), "tmdb", "2019"},
      {"another provider", withTMDBYear(testing::filmSubject(), 1999, 55, 0), "tvdb", "2019"},
      {"no year", withTMDBYear(testing::filmSubject(), 0, 55, 0), "tmdb", "2019"},
      {"tv", [] {
         api::UploadSubject s = withTMDBYear(testing::filmSubject(), 1999, 55, 0);
         s.Identity.Category = api::CanonicalCategory("tv");
         return s;
       }(), "tmdb", "2019"},
      {"category from the release", [] {
         api::UploadSubject s = withTMDBYear(testing::filmSubject(), 1999, 55, 0);
         s.Identity.Category = api::CanonicalCategory(" ");
         s.Release.Category = "film";
         return s;
       }(), "tmdb", "1999"},
      {"manual year", [] {
         api::UploadSubject s = withTMDBYear(testing::filmSubject(), 1999, 55, 0);
         s.EffectiveMetadata.YearProvenance = api::FactProvenanceManual;
         return s;
       }(), "tmdb", "2019"},
      {"stale metadata", [] {
         api::UploadSubject s = withTMDBYear(testing::filmSubject(), 1999, 55, 0);
         s.ProviderMetadata.Generation = 2;
         return s;
       }(), "tmdb", "2019"},
  };
  for (const auto& c : cases) {
    api::ReleaseNameDocument doc = testing::filmDocument();
    applyStructuredMovieYear(doc, api::IdentityProvider(c.provider), c.subject);
    EXPECT_EQ(doc.Component(kYear)->Value, c.want) << c.name;
  }
  // Hidden or manual year components are left alone.
  api::ReleaseNameDocument doc = testing::filmDocument();
  (*doc.Components)[1].Manual = true;
  applyStructuredMovieYear(doc, api::IdentityProviderTMDB, withTMDBYear(testing::filmSubject(), 1999, 55, 0));
  EXPECT_EQ(doc.Component(kYear)->Value, "2019");
}

}  // namespace structured_names_test
}  // namespace strev::trackers
