#include "input_corrections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strev::cli {
namespace input_corrections_test {

api::MediaTrackFacts Track(std::string id, std::string fingerprint, std::string kind = "audio",
                           std::string role = "programme") {
  api::MediaTrackFacts t;
  t.ID = std::move(id);
  t.ManifestFingerprint = std::move(fingerprint);
  t.Kind = api::MediaTrackKind(kind);
  t.Role = api::AudioTrackRole(role);
  return t;
}

TEST(InputCorrectionFlagsTest, Membership) {
  for (std::string_view name : {"tmdb", "category", "release-features", "3d", "keep-existing-ids", "track-languages"}) {
    EXPECT_TRUE(isCLIInputCorrectionFlag(name)) << name;
  }
  for (std::string_view name : {"c", "trackers", "tracker-input", "screens", "bluray-release"}) {
    EXPECT_FALSE(isCLIInputCorrectionFlag(name)) << name;
  }
}

TEST(ParseCLIInputFieldRefTest, Vectors) {
  struct Case {
    std::string input;
    bool ok;
    std::string field, track;
  } cases[] = {
      {"identity.tmdb", true, "identity.tmdb", ""},
      {" a : b ", true, "a", "b"},
      {"a: ", false, "", ""},
      {"a:", false, "", ""},
      {" ", false, "", ""},
      {":b", false, "", ""},
  };
  for (const auto& c : cases) {
    auto got = parseCLIInputFieldRef(c.input);
    if (!c.ok) {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error().message(), "invalid input correction target \"" + c.input + "\"");
      continue;
    }
    ASSERT_TRUE(got) << c.input;
    EXPECT_EQ(got->Field.str(), c.field);
    EXPECT_EQ(got->TrackID, c.track);
  }
}

TEST(TrackLanguageInputsTest, FormAndDuplicates) {
  EXPECT_TRUE(validateCLITrackLanguageInputs({"a2=eng", "a3="}));
  struct Case {
    std::vector<std::string> values;
    std::string error;
  } cases[] = {
      {{"a2"}, "invalid track-languages \"a2\""},
      {{" =eng"}, "invalid track-languages \" =eng\""},
      {{"a2=eng", " a2 =fre"}, "duplicate track-languages target \"a2\""},
  };
  for (const auto& c : cases) {
    auto got = validateCLITrackLanguageInputs(c.values);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(TrackLanguageCorrectionsTest, NeedPreparedManifestTracks) {
  const std::vector<api::MediaTrackFacts> tracks = {Track("a2", "fp1"), Track("a3", " ")};
  auto got = buildCLITrackLanguageCorrections({" a2 =eng, fre"}, tracks);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].TrackID, "a2");
  EXPECT_EQ((*got)[0].Languages, (std::vector<std::string>{"English", "French"}));
  EXPECT_EQ((*got)[0].ManifestFingerprint, "fp1");
  for (std::string id : {"a3", "a9"}) {
    auto refused = buildCLITrackLanguageCorrections({id + "=eng"}, tracks);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().message(),
              "track-languages requires a prepared manifest track \"" + id + "\"; run --input-only first");
  }
}

TEST(TrackAudioOriginsTest, ParseAndBuild) {
  auto parsed = parseCLITrackAudioOrigins({"a1= Dubbed ", "a2=unresolved"});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (std::vector<cliTrackAudioOrigin>{{"a1", "dubbed"}, {"a2", "unresolved"}}));
  struct Case {
    std::vector<std::string> values;
    std::string error;
  } cases[] = {
      {{"a1"}, "track-audio-origin requires track-id=original|dubbed|unresolved: \"a1\""},
      {{"a1=dub"}, "track-audio-origin requires track-id=original|dubbed|unresolved: \"a1=dub\""},
      {{"=original"}, "track-audio-origin requires track-id=original|dubbed|unresolved: \"=original\""},
      {{"a1=original", "a1=dubbed"}, "duplicate track-audio-origin target \"a1\""},
  };
  for (const auto& c : cases) {
    auto got = parseCLITrackAudioOrigins(c.values);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().message(), c.error);
  }

  const std::vector<api::MediaTrackFacts> tracks = {Track("a1", "fp"), Track("a2", "fp", "audio", "commentary"),
                                                    Track("a3", "")};
  auto built = buildCLITrackAudioOriginCorrections({"a1=original"}, tracks);
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, (std::vector<api::TrackAudioOriginCorrection>{
                        {"a1", api::TrackAudioOrigin("original"), "fp"}}));
  auto commentary = buildCLITrackAudioOriginCorrections({"a2=original"}, tracks);
  ASSERT_FALSE(commentary);
  EXPECT_EQ(commentary.error().message(), "track-audio-origin requires a programme audio track: \"a2\"");
  auto unprepared = buildCLITrackAudioOriginCorrections({"a3=original"}, tracks);
  ASSERT_FALSE(unprepared);
  EXPECT_EQ(unprepared.error().message(),
            "track-audio-origin requires a prepared manifest track \"a3\"; run --input-only first");
}

TEST(InputCorrectionPatchTest, ResetsConfirmationsAndConflicts) {
  {
    cliOptions o;
    o.Category = "MOVIE";
    auto none = buildCLIInputCorrectionPatch({"category"}, nullptr, o);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << "value options alone make no patch";
  }
  {
    cliOptions o;
    o.ConfirmInput = {"metadata.genres"};
    auto got = buildCLIInputCorrectionPatch({"confirm-input"}, nullptr, o);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->ExpectedRevision, 0u);
    EXPECT_EQ((*got)->Values, api::ReleaseCorrectionValues{}) << "the other values are checked, not carried";
  }
  {
    cliOptions o;
    o.ResetInput = {"identity.tmdb"};
    auto got = buildCLIInputCorrectionPatch({"reset-input"}, nullptr, o);
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    EXPECT_FALSE((*got)->ExpectedRevision);
    ASSERT_TRUE((*got)->ResetFields);
    EXPECT_EQ((*got)->ResetFields->front().Field.str(), "identity.tmdb");
  }
  struct Case {
    std::string name;
    std::vector<std::string> reset, confirm, trackLanguages;
    givenFlags given;
    std::string category;
    std::string error;
  } cases[] = {
      {"reset and confirm", {"identity.tmdb"}, {" identity.tmdb"}, {}, {}, "", "duplicate input correction target  identity.tmdb"},
      {"reset twice", {"a:b", " a : b "}, {}, {}, {}, "", "duplicate input correction target  a : b "},
      {"value and reset", {"release_name.category"}, {}, {}, {"category"}, "TV", "invalid input correction: "},
      {"malformed target", {"a:"}, {}, {}, {}, "", "invalid input correction target \"a:\""},
      {"track reset and corrected",
       {"metadata.track_languages:a2"},
       {},
       {"a2=eng"},
       {},
       "",
       "duplicate input correction target metadata.track_languages:a2"},
  };
  const std::vector<api::MediaTrackFacts> tracks = {Track("a2", "fp")};
  for (const auto& c : cases) {
    cliOptions o;
    o.ResetInput = c.reset;
    o.ConfirmInput = c.confirm;
    o.TrackLanguages = c.trackLanguages;
    o.Category = c.category;
    auto got = buildCLIInputCorrectionPatch(c.given, &tracks, o);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().message().starts_with(c.error)) << c.name << ": " << got.error().message();
  }
}

TEST(InputCorrectionPatchTest, TrackCorrectionsOnlyWithTracks) {
  cliOptions o;
  o.TrackLanguages = {"a2=eng"};
  auto without = buildCLIInputCorrectionPatch({"track-languages"}, nullptr, o);
  ASSERT_TRUE(without);
  EXPECT_FALSE(*without);
  const std::vector<api::MediaTrackFacts> tracks = {Track("a2", "fp")};
  auto with = buildCLIInputCorrectionPatch({"track-languages"}, &tracks, o);
  ASSERT_TRUE(with) << with.error().message();
  ASSERT_TRUE(*with);
  ASSERT_TRUE((*with)->Values.Metadata.TrackLanguages);
  EXPECT_EQ((*with)->Values.Metadata.TrackLanguages->front().ManifestFingerprint, "fp");
}

TEST(InputCorrectionValuesTest, CategoryFromTMDBUnlessReset) {
  cliOptions o;
  o.TMDB = "movie/603";
  auto values = buildCLIInputCorrectionValues({"tmdb"}, o);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->Identity.TMDBID, 603);
  EXPECT_EQ(values->ReleaseName.Category, "MOVIE");
  o.ResetInput = {"release_name.category"};
  EXPECT_FALSE(buildCLIInputCorrectionValues({"tmdb"}, o)->ReleaseName.Category);
  o.TMDB = "tv/";
  auto bad = buildCLIInputCorrectionValues({"tmdb"}, o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid tmdb id \"tv/\"");
}

}  // namespace input_corrections_test
}  // namespace strev::cli
