#include "api/corrections.h"

#include <gtest/gtest.h>

#include "json/codec.h"

namespace strev::api {
namespace corrections_test {

using Refs = std::vector<CorrectionFieldRef>;

std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().message(); }

TrackLanguageCorrection TrackLang(std::string track, std::string manifest = "m1") {
  return TrackLanguageCorrection{std::move(track), std::vector<std::string>{"en"}, std::move(manifest)};
}

TrackAudioOriginCorrection TrackOrigin(std::string track, std::string origin = "original", std::string manifest = "m1") {
  return TrackAudioOriginCorrection{std::move(track), TrackAudioOrigin(std::move(origin)), std::move(manifest)};
}

TEST(CorrectionFieldTest, TheSetAndItsFlags) {
  int content_bound = 0;
  for (const CorrectionField& f :
       {CorrectionFieldMetadataTitle, CorrectionFieldMetadataAlternateTitle, CorrectionFieldMetadataOriginalTitle,
        CorrectionFieldMetadataGenres, CorrectionFieldMetadataOriginalLanguage, CorrectionFieldReleaseNameManualYear,
        CorrectionFieldReleaseNameManualDate, CorrectionFieldReleaseNameSeason, CorrectionFieldReleaseNameEpisode,
        CorrectionFieldReleaseNameEpisodeTitle}) {
    EXPECT_TRUE(IsContentBound(f)) << f.str();
    ++content_bound;
  }
  EXPECT_EQ(content_bound, 10);
  EXPECT_FALSE(IsContentBound(CorrectionFieldReleaseNameTag));
  EXPECT_FALSE(IsContentBound(CorrectionFieldMetadataTrackLanguages));
  EXPECT_TRUE(isIdentityResetField(CorrectionFieldReleaseNameCategory));
  EXPECT_TRUE(isIdentityResetField(CorrectionFieldIdentityMAL));
  EXPECT_FALSE(isIdentityResetField(CorrectionFieldIdentityKeepTMDB));
  EXPECT_TRUE(isCorrectionField(CorrectionFieldMetadataTrackAudioOrigins));
  EXPECT_FALSE(isCorrectionField(CorrectionField("metadata.Title")));
  EXPECT_FALSE(isCorrectionField(CorrectionField("")));
}

TEST(CorrectionFieldTest, FeatureLabels) {
  EXPECT_EQ(ReleaseFeatureLabel(ReleaseFeatureRemaster), "Remastered");
  EXPECT_EQ(ReleaseFeatureLabel(ReleaseFeatureTwoDiscSet), "2-Disc Set");
  EXPECT_EQ(ReleaseFeatureLabel(ReleaseFeature3DHalfOU), "3D Half OU");
  EXPECT_EQ(ReleaseFeatureLabel(ReleaseFeature("Hybrid")), "");
}

TEST(CorrectionErrorTest, MessagesAndMatching) {
  Error with_track = NewCorrectionConflictError(CorrectionFieldMetadataTrackLanguages, "a 1", "duplicate correction target");
  EXPECT_EQ(with_track.message(),
            R"(release correction conflict for metadata.track_languages track "a 1": duplicate correction target)");
  EXPECT_EQ(NewCorrectionConflictError(CorrectionFieldMetadataTitle, "", "x").message(),
            "release correction conflict for metadata.title: x");
  EXPECT_EQ(NewCorrectionConflictError("confirmation requires an expected revision").message(),
            "release correction conflict: confirmation requires an expected revision");
  EXPECT_TRUE(with_track.Is(ErrReleaseCorrectionConflict));
  ASSERT_NE(with_track.As<CorrectionConflictError>(), nullptr);
  EXPECT_EQ(with_track.As<CorrectionConflictError>()->TrackID, "a 1");

  Error revision = NewCorrectionRevisionConflictError(4, 5);
  EXPECT_EQ(revision.message(), "release correction revision 4 does not match current revision 5");
  EXPECT_TRUE(revision.Is(ErrReleaseCorrectionConflict));
  EXPECT_EQ(revision.As<CorrectionRevisionConflictError>()->Actual, 5u);

  Error version = NewUnsupportedCorrectionVersionError(2);
  EXPECT_EQ(version.message(), "unsupported release correction version 2");
  EXPECT_TRUE(version.Is(ErrUnsupportedReleaseCorrectionVersion));
  EXPECT_FALSE(version.Is(ErrReleaseCorrectionConflict));
}

TEST(NormalizeCorrectionValuesTest, CanonicalFormsAndRefusals) {
  ReleaseCorrectionValues v;
  v.ReleaseName.ReleaseFeatures = std::vector<ReleaseFeature>{ReleaseFeatureHybrid, ReleaseFeatureRemaster, ReleaseFeatureHybrid};
  v.ReleaseName.Presentation = "  imax \t OPEN  matte ";
  v.ReleaseName.Category = " Film ";
  v.ReleaseName.Repack = " proper2 ";
  ASSERT_TRUE(normalizeReleaseCorrectionValues(v));
  EXPECT_EQ(v.ReleaseName.ReleaseFeatures, (std::vector<ReleaseFeature>{ReleaseFeatureHybrid, ReleaseFeatureRemaster}));
  EXPECT_EQ(v.ReleaseName.Presentation, "IMAX Open Matte");
  EXPECT_EQ(v.ReleaseName.Category, "movie");
  EXPECT_EQ(v.ReleaseName.Repack, " proper2 ") << "the release version is kept as given";

  ReleaseCorrectionValues empty;
  empty.ReleaseName.Presentation = "";
  empty.ReleaseName.ReleaseFeatures = std::vector<ReleaseFeature>{};
  ASSERT_TRUE(normalizeReleaseCorrectionValues(empty));
  EXPECT_EQ(empty.ReleaseName.Presentation, "") << "an empty presentation stays set";
  EXPECT_EQ(empty.ReleaseName.ReleaseFeatures, std::vector<ReleaseFeature>{});

  struct Case {
    std::string name;
    ReleaseCorrectionValues in;
    std::string want;
    bool conflict;
  };
  std::vector<Case> cases(5);
  cases[0].name = "repack";
  cases[0].in.ReleaseName.Repack = "REPACK4";
  cases[0].in.ReleaseName.Presentation = "bogus";
  cases[0].want = R"(release correction conflict for release_name.repack: unsupported release version "REPACK4")";
  cases[0].conflict = true;
  cases[1].name = "presentation";
  cases[1].in.ReleaseName.Presentation = "Open Matte IMAX";
  cases[1].want = R"(release correction conflict for release_name.presentation: unsupported presentation "Open Matte IMAX")";
  cases[1].conflict = true;
  cases[2].name = "feature case";
  cases[2].in.ReleaseName.ReleaseFeatures = std::vector<ReleaseFeature>{ReleaseFeatureExtras, ReleaseFeature("Hybrid")};
  cases[2].want = R"(release correction conflict for release_name.release_features: unsupported release feature "Hybrid")";
  cases[2].conflict = true;
  cases[3].name = "category";
  cases[3].in.ReleaseName.Category = "anime";
  cases[3].want = "release correction category: unsupported canonical category";
  cases[3].conflict = false;
  cases[4].name = "features before category";
  cases[4].in.ReleaseName.Category = "anime";
  cases[4].in.ReleaseName.ReleaseFeatures = std::vector<ReleaseFeature>{ReleaseFeature("imax")};
  cases[4].want = R"(release correction conflict for release_name.release_features: unsupported release feature "imax")";
  cases[4].conflict = true;
  for (auto& c : cases) {
    auto r = normalizeReleaseCorrectionValues(c.in);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
    EXPECT_EQ(r.error().Is(ErrReleaseCorrectionConflict), c.conflict) << c.name;
  }
}

TEST(CorrectionRefsTest, KeysAndRefusals) {
  struct Case {
    CorrectionField field;
    std::string track;
    bool confirming;
    std::string want;  // the key, or the error
  } cases[] = {
      {CorrectionFieldMetadataTitle, "", false, "metadata.title"},
      {CorrectionFieldMetadataGenres, " ", true, "metadata.genres"},
      {CorrectionFieldMetadataTrackLanguages, " a1 ", false, "metadata.track_languages: a1 "},
      {CorrectionField("metadata.nope"), "", false, "release correction conflict for metadata.nope: unknown correction field"},
      {CorrectionFieldMetadataTrackLanguages, "a1", true,
       R"(release correction conflict for metadata.track_languages track "a1": track corrections cannot be confirmed)"},
      {CorrectionFieldMetadataTrackLanguages, "", false,
       "release correction conflict for metadata.track_languages: track correction requires a track ID"},
      {CorrectionFieldMetadataTitle, "a1", false,
       R"(release correction conflict for metadata.title track "a1": track ID is only valid for track corrections)"},
      {CorrectionFieldReleaseNameTag, "", true, "release correction conflict for release_name.tag: field cannot be confirmed"},
  };
  for (const auto& c : cases) {
    auto key = correctionFieldRefKey(c.field, c.track, c.confirming);
    EXPECT_EQ(key ? *key : key.error().message(), c.want) << c.field.str();
  }
}

TEST(CorrectionRefsTest, ValueReferences) {
  ReleaseCorrectionValues v;
  v.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("a1"), TrackLang(" a1")};
  v.Metadata.TrackAudioOrigins = std::vector<TrackAudioOriginCorrection>{TrackOrigin("a1")};
  auto refs = correctionValueRefs(v);
  ASSERT_TRUE(refs) << refs.error().message();
  EXPECT_EQ(refs->size(), 3u) << "the same track in both lists, and a spaced id, are different targets";

  struct Case {
    std::string name;
    MetadataOverrides metadata;
    std::string want;
  };
  std::vector<Case> cases(5);
  cases[0].name = "duplicate track";
  cases[0].metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("a1"), TrackLang("a1")};
  cases[0].want = R"(release correction conflict for metadata.track_languages track "a1": duplicate correction target)";
  cases[1].name = "blank fingerprint before blank track";
  cases[1].metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("", " ")};
  cases[1].want = "release correction conflict for metadata.track_languages: track correction requires a manifest fingerprint";
  cases[2].name = "blank track";
  cases[2].metadata.TrackAudioOrigins = std::vector<TrackAudioOriginCorrection>{TrackOrigin(" ")};
  cases[2].want = R"(release correction conflict for metadata.track_audio_origins track " ": track correction requires a track ID)";
  cases[3].name = "origin";
  cases[3].metadata.TrackAudioOrigins = std::vector<TrackAudioOriginCorrection>{TrackOrigin("a2", "Dubbed")};
  cases[3].want =
      R"(release correction conflict for metadata.track_audio_origins track "a2": track audio origin must be original, dubbed or unresolved)";
  cases[4].name = "languages checked before origins";
  cases[4].metadata.TrackAudioOrigins = std::vector<TrackAudioOriginCorrection>{TrackOrigin("a2", "x")};
  cases[4].metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("a1", "")};
  cases[4].want = R"(release correction conflict for metadata.track_languages track "a1": track correction requires a manifest fingerprint)";
  for (const auto& c : cases) {
    ReleaseCorrectionValues values;
    values.Metadata = c.metadata;
    auto r = correctionValueRefs(values);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
    EXPECT_TRUE(values.Fields().empty()) << c.name;
  }
}

TEST(CorrectionRefsTest, FieldsFollowTheTableOrder) {
  ReleaseCorrectionValues v;
  v.ReleaseName.Category = "tv";
  v.Identity.KeepTMDB = false;
  v.Metadata.TrackAudioOrigins = std::vector<TrackAudioOriginCorrection>{TrackOrigin("b"), TrackOrigin("a")};
  v.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("z")};
  v.Metadata.Genres = std::vector<std::string>{};
  v.Identity.TMDBID = 0;
  EXPECT_EQ(v.Fields(), (Refs{{CorrectionFieldIdentityTMDB, ""},
                              {CorrectionFieldIdentityKeepTMDB, ""},
                              {CorrectionFieldReleaseNameCategory, ""},
                              {CorrectionFieldMetadataGenres, ""},
                              {CorrectionFieldMetadataTrackLanguages, "z"},
                              {CorrectionFieldMetadataTrackAudioOrigins, "b"},
                              {CorrectionFieldMetadataTrackAudioOrigins, "a"}}));
  ReleaseCorrectionValues none;
  none.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{};
  EXPECT_TRUE(none.Fields().empty()) << "an empty per-track list sets no value";
}

TEST(ReleaseCorrectionPatchTest, ValidateReportsTheFirstFailedRule) {
  struct Case {
    std::string name;
    ReleaseCorrectionPatch patch;
    std::string want;
  };
  auto with = [](auto&& edit) {
    ReleaseCorrectionPatch p;
    edit(p);
    return p;
  };
  const Case cases[] = {
      {"empty", ReleaseCorrectionPatch{}, ""},
      {"confirm genres", with([](auto& p) {
         p.ConfirmFields = Refs{{CorrectionFieldMetadataGenres, ""}};
         p.ExpectedRevision = 0;
       }),
       ""},
      {"confirm without revision", with([](auto& p) { p.ConfirmFields = Refs{{CorrectionFieldMetadataGenres, ""}}; }),
       "release correction conflict: confirmation requires an expected revision"},
      {"confirm tag", with([](auto& p) { p.ConfirmFields = Refs{{CorrectionFieldReleaseNameTag, ""}}; }),
       "release correction conflict for release_name.tag: field cannot be confirmed"},
      {"confirm track", with([](auto& p) { p.ConfirmFields = Refs{{CorrectionFieldMetadataTrackLanguages, "a1"}}; }),
       R"(release correction conflict for metadata.track_languages track "a1": track corrections cannot be confirmed)"},
      {"reset track without id", with([](auto& p) { p.ResetFields = Refs{{CorrectionFieldMetadataTrackLanguages, ""}}; }),
       "release correction conflict for metadata.track_languages: track correction requires a track ID"},
      {"reset title with track", with([](auto& p) { p.ResetFields = Refs{{CorrectionFieldMetadataTitle, "t"}}; }),
       R"(release correction conflict for metadata.title track "t": track ID is only valid for track corrections)"},
      {"duplicate reset", with([](auto& p) {
         p.ResetFields = Refs{{CorrectionFieldMetadataTitle, ""}, {CorrectionFieldMetadataTitle, ""}};
       }),
       "release correction conflict for metadata.title: duplicate correction target"},
      {"value and reset", with([](auto& p) {
         p.Values.Metadata.Title = "T";
         p.ResetFields = Refs{{CorrectionFieldMetadataTitle, ""}};
       }),
       "release correction conflict for metadata.title: value and reset cannot target the same field"},
      {"value and confirmation", with([](auto& p) {
         p.Values.Metadata.Title = "T";
         p.ConfirmFields = Refs{{CorrectionFieldMetadataTitle, ""}};
         p.ExpectedRevision = 3;
       }),
       "release correction conflict for metadata.title: value and confirmation cannot target the same field"},
      {"reset and confirmation", with([](auto& p) {
         p.ResetFields = Refs{{CorrectionFieldMetadataGenres, ""}};
         p.ConfirmFields = Refs{{CorrectionFieldMetadataGenres, ""}};
       }),
       "release correction conflict for metadata.genres: reset and confirmation cannot target the same field"},
      // Several collisions: the first key in sorted order is the one reported, always.
      {"collisions are reported in key order", with([](auto& p) {
         p.Values.Metadata.Title = "T";
         p.Values.Metadata.Genres = std::vector<std::string>{"Drama"};
         p.ResetFields = Refs{{CorrectionFieldMetadataTitle, ""}};
         p.ConfirmFields = Refs{{CorrectionFieldMetadataGenres, ""}};
         p.ExpectedRevision = 1;
       }),
       "release correction conflict for metadata.genres: value and confirmation cannot target the same field"},
      {"normalisation comes first", with([](auto& p) {
         p.Values.ReleaseName.Presentation = "3D";
         p.ResetFields = Refs{{CorrectionField("x"), ""}};
       }),
       R"(release correction conflict for release_name.presentation: unsupported presentation "3D")"},
      {"value refs before reset refs", with([](auto& p) {
         p.Values.Metadata.TrackLanguages = std::vector<TrackLanguageCorrection>{TrackLang("a", "")};
         p.ResetFields = Refs{{CorrectionField("x"), ""}};
       }),
       R"(release correction conflict for metadata.track_languages track "a": track correction requires a manifest fingerprint)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.patch.Validate()), c.want) << c.name;

  ReleaseCorrectionPatch p;
  p.Values.ReleaseName.Presentation = "imax";
  ASSERT_TRUE(p.Validate());
  EXPECT_EQ(p.Values.ReleaseName.Presentation, "imax") << "validation does not normalise the caller's patch";
}

TEST(ReleaseCorrectionPatchTest, StrictDecoding) {
  struct Case {
    std::string name;
    std::string body;
    std::string want;
  } cases[] = {
      {"null", "null", "release correction patch must be an object"},
      {"list", " [] ", "release correction patch must be an object"},
      {"empty", "", "release correction patch must be an object"},
      {"blank", " \n\t", "release correction patch must be an object"},
      {"string", R"("{}")", "release correction patch must be an object"},
      {"unknown top level", R"({"values":{},"extra":1})", R"(decode release correction patch: json: unknown field "extra")"},
      {"unknown in values", R"({"values":{"Identity":{},"Other":{}}})",
       R"(decode release correction patch: json: unknown field "Other")"},
      {"unknown in a group", R"({"values":{"ReleaseName":{"Edition":"x","Cut":"y"}}})",
       R"(decode release correction patch: json: unknown field "Cut")"},
      {"unknown in a track entry", R"({"values":{"Metadata":{"TrackLanguages":[{"trackId":"a","lang":[]}]}}})",
       R"(decode release correction patch: json: unknown field "lang")"},
      {"unknown in a reference", R"({"resetFields":[{"field":"metadata.title","track":"x"}]})",
       R"(decode release correction patch: json: unknown field "track")"},
      {"wrong type of a revision", R"({"expectedRevision":"3"})",
       "decode release correction patch: json: cannot unmarshal string into field ReleaseCorrectionPatch.expectedRevision of type uint64"},
      {"negative revision", R"({"expectedRevision":-1})",
       "decode release correction patch: json: cannot unmarshal number -1 into field ReleaseCorrectionPatch.expectedRevision of type uint64"},
      {"wrong type deep", R"({"values":{"Identity":{"TMDBID":"603"}}})",
       "decode release correction patch: json: cannot unmarshal string into field ReleaseCorrectionPatch.values.Identity.TMDBID of type int64"},
      {"wrong type in a list", R"({"values":{"Metadata":{"Genres":["Drama",1]}}})",
       "decode release correction patch: json: cannot unmarshal number into field ReleaseCorrectionPatch.values.Metadata.Genres of type string"},
      {"object where a list belongs", R"({"resetFields":{}})",
       "decode release correction patch: json: cannot unmarshal object into field ReleaseCorrectionPatch.resetFields of type []CorrectionFieldRef"},
      {"list element of the wrong kind", R"({"confirmFields":["metadata.title"]})",
       "decode release correction patch: json: cannot unmarshal string into field ReleaseCorrectionPatch.confirmFields of type CorrectionFieldRef"},
      {"values not an object", R"({"values":[]})",
       "decode release correction patch: json: cannot unmarshal array into field ReleaseCorrectionPatch.values of type ReleaseCorrectionValues"},
      {"first failure in document order", R"({"expectedRevision":true,"zzz":1})",
       "decode release correction patch: json: cannot unmarshal bool into field ReleaseCorrectionPatch.expectedRevision of type uint64"},
      {"unknown before a type error", R"({"zzz":1,"expectedRevision":true})",
       R"(decode release correction patch: json: unknown field "zzz")"},
      {"decode error before trailing data", R"({"zzz":1} {})", R"(decode release correction patch: json: unknown field "zzz")"},
      {"two objects", "{}{}", "release correction patch contains trailing JSON"},
      {"trailing garbage", "{} x", "release correction patch contains trailing JSON"},
      {"trailing bracket", R"({"values":{}}})", "release correction patch contains trailing JSON"},
      {"broken", R"({"values":)", "decode release correction patch: unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    ReleaseCorrectionPatch patch;
    patch.ExpectedRevision = 9;
    const ReleaseCorrectionPatch before = patch;
    EXPECT_EQ(ErrorText(UnmarshalReleaseCorrectionPatch(c.body, &patch)), c.want) << c.name;
    EXPECT_EQ(patch, before) << c.name << ": a failed decode leaves the patch alone";
  }
  EXPECT_EQ(ErrorText(UnmarshalReleaseCorrectionPatch("{}", nullptr)), "nil release correction patch");
}

TEST(ReleaseCorrectionPatchTest, DecodesKnownMembersAndReplacesThePatch) {
  ReleaseCorrectionPatch patch;
  patch.ExpectedRevision = 9;
  patch.Values.Metadata.Title = "old";
  const std::string body = R"( {"Values":{"identity":{"TMDBID":603,"KeepTMDB":true},)"
                           R"("ReleaseName":{"Edition":null,"ReleaseFeatures":["hybrid"]},)"
                           R"("Metadata":{"Genres":[],"TrackLanguages":[{"trackId":"a1","languages":null,"manifestFingerprint":"m"}]}},)"
                           R"("resetFields":[{"field":"metadata.title"}],"confirmFields":null} )"
                           "\n";
  ASSERT_EQ(ErrorText(UnmarshalReleaseCorrectionPatch(body, &patch)), "");
  EXPECT_EQ(patch.Values.Identity.TMDBID, 603);
  EXPECT_EQ(patch.Values.Identity.KeepTMDB, true);
  EXPECT_FALSE(patch.Values.ReleaseName.Edition.has_value());
  EXPECT_EQ(patch.Values.ReleaseName.ReleaseFeatures, std::vector<ReleaseFeature>{ReleaseFeatureHybrid});
  EXPECT_EQ(patch.Values.Metadata.Genres, std::vector<std::string>{});
  EXPECT_FALSE(patch.Values.Metadata.Title.has_value()) << "the decoded patch replaces the old one whole";
  ASSERT_TRUE(patch.Values.Metadata.TrackLanguages.has_value());
  EXPECT_FALSE((*patch.Values.Metadata.TrackLanguages)[0].Languages.has_value());
  EXPECT_EQ(patch.ResetFields, (Refs{{CorrectionFieldMetadataTitle, ""}}));
  EXPECT_FALSE(patch.ConfirmFields.has_value());
  EXPECT_FALSE(patch.ExpectedRevision.has_value());
  EXPECT_TRUE(patch.Validate());

  ReleaseCorrectionPatch empty;
  ASSERT_TRUE(UnmarshalReleaseCorrectionPatch("{}", &empty));
  EXPECT_EQ(empty, ReleaseCorrectionPatch{});
  EXPECT_TRUE(empty.Validate());
}

TEST(ReleaseCorrectionPatchTest, JsonFormAndStrictnessInsideOtherRecords) {
  ReleaseCorrectionPatch patch;
  EXPECT_EQ(*json::Marshal(patch),
            R"({"values":{"Identity":{"TMDBID":null,"IMDBID":null,"TVDBID":null,"TVmazeID":null,"MALID":null},)"
            R"("ReleaseName":{"ThreeD":null,"Category":null,"Type":null,"Source":null,"Resolution":null,"Tag":null,)"
            R"("Service":null,"Repack":null,"Presentation":null,"ReleaseFeatures":null,"Edition":null,"Season":null,)"
            R"("Episode":null,"EpisodeTitle":null,"ManualYear":null,"ManualDate":null,"UseSeasonEpisode":null,)"
            R"("NoSeason":null,"NoYear":null,"NoAKA":null,"NoTag":null,"NoEpisodeTitle":null,"NoDistributor":null,)"
            R"("NoEdition":null,"NoDub":null,"NoDual":null,"DualAudio":null,"Region":null},)"
            R"("Metadata":{"Distributor":null,"OriginalLanguage":null,"PersonalRelease":null,"Commentary":null,)"
            R"("WebDV":null,"StreamOptimized":null,"Anime":null,"Title":null,"AlternateTitle":null,"OriginalTitle":null,)"
            R"("Genres":null,"AudioLanguages":null,"SubtitleLanguages":null,"HardcodedSubs":null,)"
            R"("HardcodedSubtitleLanguages":null}}})");

  patch.Values.Identity.KeepMAL = false;
  patch.Values.Metadata.TrackAudioOrigins = std::vector<TrackAudioOriginCorrection>{TrackOrigin("a")};
  patch.ResetFields = Refs{};
  patch.ConfirmFields = Refs{{CorrectionFieldMetadataGenres, ""}};
  patch.ExpectedRevision = 0;
  const std::string text = *json::Marshal(patch);
  EXPECT_NE(text.find(R"("MALID":null,"KeepMAL":false})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("TrackAudioOrigins":[{"trackId":"a","origin":"original","manifestFingerprint":"m1"}]})"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(R"(},"confirmFields":[{"field":"metadata.genres"}],"expectedRevision":0})")) << text;

  // The canonical form reads back through the strict decoder.
  ReleaseCorrectionPatch back;
  ASSERT_EQ(ErrorText(UnmarshalReleaseCorrectionPatch(text, &back)), "");
  patch.ResetFields.reset();  // an empty list is omitted, so it comes back absent
  EXPECT_EQ(back, patch);

  // Read as a member of another record, a patch is still strict.
  std::optional<ReleaseCorrectionPatch> nested;
  EXPECT_EQ(ErrorText(json::Unmarshal(R"({"values":{"x":1}})", nested)),
            R"(decode release correction patch: json: unknown field "x")");
  EXPECT_EQ(ErrorText(json::Unmarshal("null", nested)), "");
  EXPECT_FALSE(nested.has_value());
  ReleaseCorrectionPatch plain;
  EXPECT_EQ(ErrorText(json::Unmarshal("[]", plain)), "release correction patch must be an object");
}

TEST(StoredCorrectionsTest, JsonFormsAndSnapshotClone) {
  StoredReleaseCorrectionsV1 stored;
  stored.Version = 1;
  const std::string empty = *json::Marshal(stored);
  EXPECT_TRUE(empty.starts_with(R"({"version":1,"identity":{"TMDBID":null,)")) << empty;
  EXPECT_TRUE(empty.ends_with(R"("HardcodedSubtitleLanguages":null}})")) << empty;

  stored.SourceFingerprint = "src";
  stored.ContentBindings = std::map<CorrectionField, ContentBinding>{
      {CorrectionFieldMetadataTitle, ContentBinding{"src", CanonicalCategory("movie"), ProviderIDSet{603, 133093, 0, 0, 0}}}};
  stored.StaleContentFields = std::vector<CorrectionField>{CorrectionFieldMetadataTitle};
  stored.IdentityResetFields = std::vector<CorrectionField>{};
  const std::string text = *json::Marshal(stored);
  EXPECT_TRUE(text.ends_with(
      R"(,"sourceFingerprint":"src","contentBindings":{"metadata.title":{"sourceFingerprint":"src","category":"movie",)"
      R"("providerIds":{"tmdbId":603,"imdbId":133093,"tvdbId":0,"tvmazeId":0,"malId":0}}},)"
      R"("staleContentFields":["metadata.title"]})"))
      << text;

  stored.Metadata.Genres = std::vector<std::string>{};
  stored.ReleaseName.ReleaseFeatures = std::vector<ReleaseFeature>{};
  stored.ReleaseName.Edition = "";
  stored.Identity.TMDBID = 0;
  ReleaseCorrectionsSnapshot snapshot{stored, 7};
  auto copy = snapshot.Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Revision, 7u);
  EXPECT_EQ(copy->Corrections.ContentBindings, stored.ContentBindings);
  EXPECT_FALSE(copy->Corrections.IdentityResetFields.has_value()) << "an empty omitted list comes back absent";
  EXPECT_EQ(copy->Corrections.Metadata.Genres, std::vector<std::string>{}) << "present and empty stays so";
  EXPECT_EQ(copy->Corrections.ReleaseName.ReleaseFeatures, std::vector<ReleaseFeature>{});
  EXPECT_EQ(copy->Corrections.ReleaseName.Edition, "");
  EXPECT_EQ(copy->Corrections.Identity.TMDBID, 0);
  EXPECT_FALSE(copy->Corrections.Metadata.AudioLanguages.has_value());
  EXPECT_FALSE(copy->Corrections.ReleaseName.Tag.has_value());
  EXPECT_EQ(*json::Marshal(snapshot).value().begin(), '{');

  CorrectionConfirmation confirmation;
  EXPECT_EQ(*json::Marshal(confirmation),
            R"({"revision":0,"fields":null,"previousBindings":null,"currentBinding":{"sourceFingerprint":"","category":"",)"
            R"("providerIds":{"tmdbId":0,"imdbId":0,"tvdbId":0,"tvmazeId":0,"malId":0}}})");
}

}  // namespace corrections_test
}  // namespace strev::api
