#include "api/apply_corrections.h"

#include <gtest/gtest.h>

#include "json/codec.h"

namespace strev::api {
namespace apply_corrections_test {

using Fields = std::vector<CorrectionField>;
using Refs = std::vector<CorrectionFieldRef>;

std::string ErrorText(const Error& e) { return e.message(); }

const Fields kAllResets = {CorrectionFieldIdentityIMDB,   CorrectionFieldIdentityMAL,  CorrectionFieldIdentityTMDB,
                           CorrectionFieldIdentityTVDB,   CorrectionFieldIdentityTVmaze, CorrectionFieldReleaseNameCategory};

ReleaseCorrectionUpdate Update(const ReleaseCorrectionUpdateMode& mode) {
  ReleaseCorrectionUpdate u;
  u.Mode = mode;
  return u;
}

ReleaseCorrectionUpdate PatchUpdate(ReleaseCorrectionPatch patch) {
  ReleaseCorrectionUpdate u = Update(ReleaseCorrectionUpdatePatch);
  u.Patch = std::move(patch);
  return u;
}

TrackLanguageCorrection TrackLang(std::string track, std::vector<std::string> languages) {
  return TrackLanguageCorrection{std::move(track), std::move(languages), "m1"};
}

StoredReleaseCorrectionsV1 BoundRecord() {
  StoredReleaseCorrectionsV1 s;
  s.Version = 1;
  s.SourceFingerprint = "src";
  s.Metadata.Title = "Title";
  s.Metadata.Genres = std::vector<std::string>{"Drama"};
  s.ContentBindings = std::map<CorrectionField, ContentBinding>{{CorrectionFieldMetadataTitle, ContentBinding{"src", CanonicalCategoryMovie, {}}},
                                                                {CorrectionFieldMetadataGenres, ContentBinding{"src", CanonicalCategoryMovie, {}}}};
  s.StaleContentFields = Fields{CorrectionFieldMetadataTitle, CorrectionFieldMetadataGenres, CorrectionFieldMetadataTitle};
  return s;
}

TEST(ApplyCorrectionsTest, InheritKeepsTheRecordInCanonicalForm) {
  StoredReleaseCorrectionsV1 v0;
  auto out = ApplyReleaseCorrectionUpdate(v0, 0, Update(ReleaseCorrectionUpdateInherit));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Version, 0u) << "inherit does not change the version";

  StoredReleaseCorrectionsV1 messy;
  messy.Version = 1;
  messy.IdentityResetFields = Fields{CorrectionFieldIdentityTMDB, CorrectionFieldIdentityIMDB, CorrectionFieldIdentityTMDB};
  messy.ReleaseName.Edition = " Extended / IMAX ";
  const StoredReleaseCorrectionsV1 before = messy;
  out = ApplyReleaseCorrectionUpdate(messy, 3, Update(ReleaseCorrectionUpdateInherit));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->IdentityResetFields, (Fields{CorrectionFieldIdentityIMDB, CorrectionFieldIdentityTMDB}));
  EXPECT_EQ(out->ReleaseName.Edition, "Extended");
  EXPECT_EQ(out->ReleaseName.Presentation, "IMAX");
  EXPECT_EQ(messy, before) << "the stored record passed in is never changed";
  auto again = ApplyReleaseCorrectionUpdate(*out, 3, Update(ReleaseCorrectionUpdateInherit));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *out) << "canonical form is stable";
}

TEST(ApplyCorrectionsTest, RefusalsInOrder) {
  StoredReleaseCorrectionsV1 v2;
  v2.Version = 2;
  StoredReleaseCorrectionsV1 bad_mark;
  bad_mark.IdentityResetFields = Fields{CorrectionFieldIdentityTMDB, CorrectionFieldMetadataTitle};
  StoredReleaseCorrectionsV1 conflicting;
  conflicting.Identity.TMDBID = 603;
  conflicting.IdentityResetFields = Fields{CorrectionFieldIdentityTMDB};

  ReleaseCorrectionUpdate inherit_with_list = Update(ReleaseCorrectionUpdateInherit);
  inherit_with_list.Values.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{};
  ReleaseCorrectionUpdate inherit_with_patch = Update(ReleaseCorrectionUpdateInherit);
  inherit_with_patch.Patch = ReleaseCorrectionPatch{};
  ReleaseCorrectionUpdate replace_with_patch = Update(ReleaseCorrectionUpdateReplace);
  replace_with_patch.Patch = ReleaseCorrectionPatch{};
  ReleaseCorrectionUpdate reset_with_values = Update(ReleaseCorrectionUpdateResetAll);
  reset_with_values.Values.Identity.KeepMAL = false;
  ReleaseCorrectionUpdate replace_bad = Update(ReleaseCorrectionUpdateReplace);
  replace_bad.Values.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("", {})};
  ReleaseCorrectionPatch old_revision;
  old_revision.ExpectedRevision = 4;
  ReleaseCorrectionPatch invalid_patch;
  invalid_patch.ConfirmFields = Refs{{CorrectionFieldMetadataTitle, ""}};

  struct Case {
    std::string name;
    StoredReleaseCorrectionsV1 stored;
    ReleaseCorrectionUpdate update;
    std::string want;
  } cases[] = {
      {"version 2 inherit", v2, Update(ReleaseCorrectionUpdateInherit), "unsupported release correction version 2"},
      {"version 2 reset_all", v2, Update(ReleaseCorrectionUpdateResetAll), "unsupported release correction version 2"},
      {"version 2 replace", v2, Update(ReleaseCorrectionUpdateReplace), "unsupported release correction version 2"},
      {"version 2 unknown mode", v2, Update(ReleaseCorrectionUpdateMode("")), "unsupported release correction version 2"},
      {"invalid mark", bad_mark, Update(ReleaseCorrectionUpdateInherit),
       "release correction conflict for metadata.title: invalid identity reset field"},
      {"mark with a value", conflicting, PatchUpdate({}),
       "release correction conflict for identity.tmdb: identity reset conflicts with a stored value"},
      {"canonical form before the mode", bad_mark, Update(ReleaseCorrectionUpdateMode("merge")),
       "release correction conflict for metadata.title: invalid identity reset field"},
      {"empty mode", {}, Update(ReleaseCorrectionUpdateMode("")), "release correction conflict: unsupported correction update mode"},
      {"mode case", {}, Update(ReleaseCorrectionUpdateMode("Inherit")), "release correction conflict: unsupported correction update mode"},
      {"inherit with an empty track list", {}, inherit_with_list,
       "release correction conflict: inherit update cannot contain correction values"},
      {"inherit with a patch", {}, inherit_with_patch, "release correction conflict: inherit update cannot contain correction values"},
      {"replace with a patch", {}, replace_with_patch, "release correction conflict: replace update cannot contain a patch"},
      {"replace with bad values", {}, replace_bad,
       "release correction conflict for metadata.track_languages: track correction requires a track ID"},
      {"reset_all with values", {}, reset_with_values,
       "release correction conflict: reset-all update cannot contain correction values"},
      {"patch without a patch", {}, Update(ReleaseCorrectionUpdatePatch), "release correction conflict: patch update requires a patch"},
      {"patch invalid", {}, PatchUpdate(invalid_patch), "release correction conflict: confirmation requires an expected revision"},
      {"patch on another revision", {}, PatchUpdate(old_revision), "release correction revision 4 does not match current revision 5"},
  };
  for (const auto& c : cases) {
    auto out = ApplyReleaseCorrectionUpdate(c.stored, 5, c.update);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(ErrorText(out.error()), c.want) << c.name;
  }
}

TEST(ApplyCorrectionsTest, ResetAllAndReplaceRecoverFromABrokenRecord) {
  StoredReleaseCorrectionsV1 broken = BoundRecord();
  broken.Identity.TMDBID = 603;
  broken.IdentityResetFields = Fields{CorrectionFieldIdentityTMDB, CorrectionField("identity.old_provider")};
  ASSERT_FALSE(ApplyReleaseCorrectionUpdate(broken, 1, Update(ReleaseCorrectionUpdateInherit)));

  auto reset = ApplyReleaseCorrectionUpdate(broken, 1, Update(ReleaseCorrectionUpdateResetAll));
  ASSERT_TRUE(reset) << reset.error().message();
  StoredReleaseCorrectionsV1 want;
  want.Version = 1;
  want.IdentityResetFields = kAllResets;
  EXPECT_EQ(*reset, want) << "version 1, the six marks in order, no bindings, stale fields or fingerprint";

  ReleaseCorrectionUpdate replace = Update(ReleaseCorrectionUpdateReplace);
  replace.Values.Identity.TMDBID = 603;
  auto replaced = ApplyReleaseCorrectionUpdate(broken, 1, replace);
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(replaced->Identity.TMDBID, 603);
  EXPECT_EQ(replaced->IdentityResetFields,
            (Fields{CorrectionFieldIdentityIMDB, CorrectionFieldIdentityMAL, CorrectionFieldIdentityTVDB,
                    CorrectionFieldIdentityTVmaze, CorrectionFieldReleaseNameCategory}));
  EXPECT_FALSE(replaced->ContentBindings.has_value());
  EXPECT_FALSE(replaced->Metadata.Title.has_value());
  EXPECT_EQ(replaced->SourceFingerprint, "");
  auto stable = ApplyReleaseCorrectionUpdate(*replaced, 2, Update(ReleaseCorrectionUpdateInherit));
  ASSERT_TRUE(stable);
  EXPECT_EQ(*stable, *replaced);
}

TEST(ApplyCorrectionsTest, ReplaceNormalisesTheValues) {
  ReleaseCorrectionUpdate replace = Update(ReleaseCorrectionUpdateReplace);
  replace.Values.ReleaseName.Category = "Series";
  replace.Values.ReleaseName.Edition = "Director's Cut / Remastered / IMAX";
  auto out = ApplyReleaseCorrectionUpdate({}, 0, replace);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->ReleaseName.Category, "tv");
  EXPECT_EQ(out->ReleaseName.Edition, "Director's Cut");
  EXPECT_EQ(out->ReleaseName.Presentation, "IMAX");
  EXPECT_EQ(out->ReleaseName.ReleaseFeatures, std::vector<ReleaseFeature>{ReleaseFeatureRemaster});
  EXPECT_EQ(out->IdentityResetFields,
            (Fields{CorrectionFieldIdentityIMDB, CorrectionFieldIdentityMAL, CorrectionFieldIdentityTMDB,
                    CorrectionFieldIdentityTVDB, CorrectionFieldIdentityTVmaze}));
}

TEST(ApplyCorrectionsTest, PatchSetsAndResets) {
  StoredReleaseCorrectionsV1 stored = BoundRecord();
  stored.IdentityResetFields = Fields{CorrectionFieldIdentityTMDB, CorrectionFieldReleaseNameCategory};
  stored.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("a1", {"en"}), TrackLang("a2", {"fr"})};

  ReleaseCorrectionPatch patch;
  patch.Values.Identity.TMDBID = 603;
  patch.Values.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("a2", {"de"}), TrackLang("a3", {"it"})};
  patch.Values.ReleaseName.Presentation = "open matte";
  patch.ResetFields = Refs{{CorrectionFieldMetadataTitle, ""}, {CorrectionFieldIdentityIMDB, ""}, {CorrectionFieldMetadataTrackLanguages, "a1"}};
  patch.ExpectedRevision = 5;
  auto out = ApplyReleaseCorrectionUpdate(stored, 5, PatchUpdate(patch));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->Identity.TMDBID, 603);
  EXPECT_EQ(out->IdentityResetFields, (Fields{CorrectionFieldIdentityIMDB, CorrectionFieldReleaseNameCategory}))
      << "a set field leaves the marks; a reset identity field joins them, sorted";
  EXPECT_EQ(out->ReleaseName.Presentation, "Open Matte");
  EXPECT_FALSE(out->Metadata.Title.has_value());
  EXPECT_EQ(out->Metadata.Genres, std::vector<std::string>{"Drama"});
  EXPECT_EQ(out->Metadata.TrackLanguages,
            (std::vector<TrackLanguageCorrection>{TrackLang("a2", {"de"}), TrackLang("a3", {"it"})}))
      << "replaced in place, appended, and the reset track removed";
  ASSERT_TRUE(out->ContentBindings.has_value());
  EXPECT_FALSE(out->ContentBindings->contains(CorrectionFieldMetadataTitle));
  EXPECT_TRUE(out->ContentBindings->contains(CorrectionFieldMetadataGenres));
  EXPECT_EQ(out->StaleContentFields, Fields{CorrectionFieldMetadataGenres}) << "every occurrence goes";
  EXPECT_EQ(out->SourceFingerprint, "src");

  ReleaseCorrectionPatch unpinned;  // no expected revision: applied at any revision
  unpinned.ResetFields = Refs{{CorrectionFieldMetadataTrackLanguages, "a2"}, {CorrectionFieldMetadataTrackLanguages, "a3"}};
  auto emptied = ApplyReleaseCorrectionUpdate(*out, 42, PatchUpdate(unpinned));
  ASSERT_TRUE(emptied);
  EXPECT_FALSE(emptied->Metadata.TrackLanguages.has_value()) << "resetting the last entry makes the list absent";
}

TEST(ApplyCorrectionsTest, PatchEditionSplitsAgainstTheStoredPresentation) {
  ReleaseCorrectionPatch patch;
  patch.Values.ReleaseName.Edition = "Extended / IMAX";
  auto plain = ApplyReleaseCorrectionUpdate({}, 0, PatchUpdate(patch));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->ReleaseName.Edition, "Extended");
  EXPECT_EQ(plain->ReleaseName.Presentation, "IMAX");
  EXPECT_EQ(plain->Version, 1u);

  StoredReleaseCorrectionsV1 with_presentation;
  with_presentation.ReleaseName.Presentation = "Open Matte";
  auto kept = ApplyReleaseCorrectionUpdate(with_presentation, 0, PatchUpdate(patch));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->ReleaseName.Edition, "Extended");
  EXPECT_EQ(kept->ReleaseName.Presentation, "Open Matte");

  patch.Values.ReleaseName.Edition = "  Extended / Fan Cut ";
  auto whole = ApplyReleaseCorrectionUpdate({}, 0, PatchUpdate(patch));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->ReleaseName.Edition, "Extended / Fan Cut");
  EXPECT_FALSE(whole->ReleaseName.Presentation.has_value());
}

TEST(ApplyCorrectionsTest, WithoutFields) {
  ReleaseCorrectionValues v;
  v.Metadata.Title = "T";
  v.Identity.TMDBID = 1;
  v.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("a", {}), TrackLang("b", {})};
  auto out = v.WithoutFields(Refs{{CorrectionFieldMetadataTitle, ""}, {CorrectionFieldMetadataTrackLanguages, "a"}, {CorrectionFieldIdentityTMDB, ""}});
  ASSERT_TRUE(out);
  ReleaseCorrectionValues want;
  want.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("b", {})};
  EXPECT_EQ(*out, want);
  EXPECT_EQ(v.Metadata.Title, "T");

  auto bad = v.WithoutFields(Refs{{CorrectionFieldMetadataTitle, ""}, {CorrectionFieldMetadataTitle, ""}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "release correction conflict for metadata.title: duplicate correction target");
}

TEST(ApplyCorrectionsTest, WithoutResetPins) {
  ExternalIdentity id;
  id.TVDBID = 7;
  id.TMDBID = 603;
  id.IMDBID = 133093;
  id.Category = CanonicalCategoryMovie;
  id.Provenance.TVDB = IdentityProvenanceProvider;
  id.Overrides.TVDB = OverrideStateUnset;
  id.Provenance.TMDB = IdentityProvenanceExplicit;
  id.Overrides.IMDB = OverrideStateClear;
  id.Overrides.Category = OverrideStateValue;

  ExternalIdentity out = WithoutResetPins(id, Fields{CorrectionFieldIdentityTVDB, CorrectionFieldIdentityTMDB,
                                                     CorrectionFieldIdentityIMDB, CorrectionFieldReleaseNameCategory,
                                                     CorrectionFieldMetadataTitle});
  EXPECT_EQ(out.TVDBID, 7) << "not pinned by the user";
  EXPECT_EQ(out.Provenance.TVDB, IdentityProvenanceProvider);
  EXPECT_EQ(out.TMDBID, 0);
  EXPECT_EQ(out.Provenance.TMDB, IdentityProvenanceUnknown);
  EXPECT_EQ(out.Overrides.TMDB, OverrideStateUnset);
  EXPECT_EQ(out.IMDBID, 0);
  EXPECT_EQ(out.Category, CanonicalCategoryUnknown);
  EXPECT_EQ(out.Provenance.Category, IdentityProvenanceUnknown);
  EXPECT_EQ(out.Overrides.Category, OverrideStateUnset);
  EXPECT_EQ(id.TMDBID, 603) << "the identity passed in is unchanged";

  EXPECT_EQ(WithoutResetPins(id, Fields{CorrectionFieldIdentityMAL}), id);
}

TEST(ApplyCorrectionsTest, FactInstructionCategories) {
  struct Instructions {
    ReleaseNameOverrides ReleaseName;
    std::optional<CanonicalCategory> Category;
  };
  struct Case {
    std::optional<std::string> name;
    std::optional<CanonicalCategory> canonical;
    std::optional<std::string> want_name;
    std::optional<CanonicalCategory> want_canonical;
    std::string error;
  } cases[] = {
      {"Movie", CanonicalCategoryMovie, "movie", CanonicalCategoryMovie, ""},
      {std::nullopt, CanonicalCategory(" Television "), "tv", CanonicalCategoryTV, ""},
      {" film ", std::nullopt, "movie", CanonicalCategoryMovie, ""},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
      {"", CanonicalCategoryMovie, "", CanonicalCategory("unknown"), "release correction conflict for release_name.category: release-name and canonical categories conflict"},
      {"tv", CanonicalCategoryMovie, "tv", CanonicalCategoryMovie,
       "release correction conflict for release_name.category: release-name and canonical categories conflict"},
      {"anime", CanonicalCategoryMovie, "anime", CanonicalCategoryMovie, "release name category: unsupported canonical category"},
      {"tv", CanonicalCategory("cartoon"), "tv", CanonicalCategory("cartoon"), "canonical category: unsupported canonical category"},
  };
  for (const auto& c : cases) {
    Instructions in{{}, c.canonical};
    in.ReleaseName.Category = c.name;
    auto r = NormalizeReleaseFactInstructionsCategory(&in);
    EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.name.value_or("<absent>");
    if (!c.error.empty()) {
      EXPECT_EQ(in.ReleaseName.Category, c.name) << "unchanged on failure";
      EXPECT_EQ(in.Category, c.canonical);
      continue;
    }
    EXPECT_EQ(in.ReleaseName.Category, c.want_name);
    EXPECT_EQ(in.Category, c.want_canonical);
  }
  EXPECT_EQ(NormalizeReleaseFactInstructionsCategory(static_cast<Instructions*>(nullptr)).error().message(),
            "release fact instructions are required");
}

}  // namespace apply_corrections_test
}  // namespace strev::api
