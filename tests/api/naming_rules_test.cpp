#include "api/naming_rules.h"

#include <gtest/gtest.h>

#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace naming_rules_test {

using Features = std::vector<ReleaseFeature>;

TEST(EditionLabelTest, TrimsDropsEmptyAndJoinsInOrder) {
  EXPECT_EQ(releaseEditionLabel("  ", "Extended", " IMAX "), "Extended IMAX");
  EXPECT_EQ(releaseEditionLabel(" ", "\t", ""), "");

  ReleaseInfo info;
  info.Cut = std::vector<std::string>{"Director's", "Cut"};
  info.Presentation = std::vector<std::string>{"IMAX"};
  EXPECT_EQ(info.EditionLabel(), "Director's Cut IMAX");
  EXPECT_EQ(ReleaseInfo{}.EditionLabel(), "");

  std::vector<EditionDisplayPart> parts = {{" Extended ", {}}, {"", {}}, {"/", {}}, {"Remastered", ReleaseFeatureRemaster}};
  EXPECT_EQ(EditionDisplayText(parts), "Extended / Remastered");
}

TEST(ReleaseVersionTest, SupportedSet) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"", true},          {"  repack2 ", true}, {"REPACK", true},  {"Proper3", true}, {"rerip", true},
      {"REPACK4", false},  {"REAL", false},      {"REPACK 2", false}, {"PROPER4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSupportedReleaseVersion(c.in), c.want) << c.in;
}

TEST(PresentationTest, NormalisesTheThreeKnownForms) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"imax", "IMAX"},
      {"OPEN   matte", "Open Matte"},
      {"  IMAX open \t MATTE ", "IMAX Open Matte"},
      {"Open Matte IMAX", std::nullopt},
      {"Open-Matte", std::nullopt},
      {"3D", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeReleasePresentation(c.in), c.want) << c.in;
}

TEST(SeparateEditionOverrideTest, SplitsIntoEditionFeaturesAndPresentation) {
  struct Case {
    std::string in;
    std::optional<std::string> edition;
    std::optional<Features> features;
    std::optional<std::string> presentation;
  } cases[] = {
      {"Director's Cut / Remastered / IMAX", "Director's Cut", Features{ReleaseFeatureRemaster}, "IMAX"},
      {"Director's Cut / Criterion", "Director's Cut / Criterion", std::nullopt, std::nullopt},
      {"Extended / Theatrical", "Extended / Theatrical", std::nullopt, std::nullopt},
      {"Hybrid", "", Features{ReleaseFeatureHybrid}, std::nullopt},
      {"IMAX / Open Matte", "", std::nullopt, "IMAX Open Matte"},
      {"Half-SBS", "", Features{ReleaseFeature3DHalfSBS}, std::nullopt},
      {"Extended/IMAX", "Extended/IMAX", std::nullopt, std::nullopt},
      {"  Extended  ", "Extended", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      // Curly apostrophe, dots and underscores read as the plain forms.
      {"Director\u2019s Cut / 2.Disc_Set", "Director\u2019s Cut", Features{ReleaseFeatureTwoDiscSet}, std::nullopt},
      {"2D/3D Edition / Hybrid / hybrid", "", Features{ReleaseFeature2D3DEdition, ReleaseFeatureHybrid},
       std::nullopt},
      {"Extended / IMAX / Uncut", "Extended / Uncut", std::nullopt, "IMAX"},
      {"Open Matte / IMAX", "", std::nullopt, "IMAX Open Matte"},
      {"IMAX / IMAX", "", std::nullopt, "IMAX"},
      // One unknown part anywhere keeps the whole text, even after recognised parts.
      {"Remastered / IMAX / Fan Edit", "Remastered / IMAX / Fan Edit", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ReleaseNameOverrides got = SeparateEditionOverride(c.in);
    EXPECT_EQ(got.Edition, c.edition) << c.in;
    EXPECT_EQ(got.ReleaseFeatures, c.features) << c.in;
    EXPECT_EQ(got.Presentation, c.presentation) << c.in;
    ReleaseNameOverrides only = got;
    only.Edition.reset();
    only.ReleaseFeatures.reset();
    only.Presentation.reset();
    EXPECT_EQ(only, ReleaseNameOverrides{}) << "nothing else is set for " << c.in;
  }
}

TEST(ThreeDTest, SubtypesAndNames) {
  EXPECT_TRUE(IsThreeDSubtype(ReleaseFeature3DHalfOU));
  EXPECT_TRUE(IsThreeDSubtype(ReleaseFeature3DAnaglyph));
  EXPECT_FALSE(IsThreeDSubtype(ReleaseFeature2D3DEdition));
  EXPECT_FALSE(IsThreeDSubtype(ReleaseFeature("3D_HALF_OU")));

  EXPECT_EQ(ThreeDName("", Features{ReleaseFeatureHybrid, ReleaseFeature3DHalfOU}), "3D");
  EXPECT_EQ(ThreeDName("", Features{ReleaseFeature2D3DEdition}), "");
  EXPECT_EQ(ThreeDName("  ", std::optional<Features>()), "");
  EXPECT_EQ(ThreeDName(" yes ", std::optional<Features>()), "3D");
}

TEST(ThreeDTest, SourceNameWithoutThreeD) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  blu-ray 3d ", "blu-ray"},
      {"Blu-ray 3D", "Blu-ray"},
      {"Blu-ray", "Blu-ray"},
      {" Blu-ray ", " Blu-ray "},
      {"Blu-ray 3D Remux", "Blu-ray 3D Remux"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceNameWithoutThreeD(c.in), c.want) << c.in;
}

TEST(ThreeDTest, EditionDisplayWithoutThreeD) {
  using Parts = std::vector<EditionDisplayPart>;
  EditionDisplayPart sep{"/", {}};
  EditionDisplayPart spaced_sep{" / ", {}};
  EditionDisplayPart extended{"Extended", {}};
  EditionDisplayPart remastered{"Remastered", ReleaseFeatureRemaster};
  EditionDisplayPart hsbs{"Half-SBS", ReleaseFeature3DHalfSBS};
  struct Case {
    Parts in, want;
  } cases[] = {
      {{extended, sep, hsbs}, {extended}},
      {{sep, remastered}, {remastered}},
      {{extended, sep, hsbs, spaced_sep, remastered}, {extended, sep, remastered}},
      {{hsbs, sep, sep, remastered, sep}, {remastered}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(EditionDisplayWithoutThreeD(c.in), c.want);
  EXPECT_EQ(EditionNamingText(Parts{extended, sep, hsbs, sep, remastered}), "Extended / Remastered");
}

TEST(ReleaseInfoTest, JsonUsesFieldNamesAndKeepsAbsentListsApart) {
  ReleaseInfo info;
  info.Title = "Movie";
  info.Year = 2001;
  info.Codec = std::vector<std::string>{};
  const std::string text = *json::Marshal(info);
  EXPECT_NE(text.find(R"("Title":"Movie","Subtitle":"","Alt":"","Year":2001)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("Codec":[],"Audio":null)"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"("Other":null,"ReleaseFeatures":null})")) << text;
  auto copy = clonePreparedValue(info);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, info);

  EXPECT_EQ(*json::Marshal(EditionDisplayPart{"Extended", {}}), R"({"Text":"Extended"})");
  EXPECT_EQ(*json::Marshal(EditionDisplayPart{"Hybrid", ReleaseFeatureHybrid}), R"({"Text":"Hybrid","Feature":"hybrid"})");
}

}  // namespace naming_rules_test
}  // namespace strev::api
