#include <gtest/gtest.h>

#include "mediafacts/dudivedod.h"

namespace strev::mediafacts {
namespace hdr_source_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

DudivEdodTrack Track(std::string type, const Fields& fields) {
  DudivEdodTrack track{{"@type", json::Value::String(std::move(type))}};
  for (const auto& [name, value] : fields) track[name] = json::Value::String(value);
  return track;
}

DudivEdodTrack HEVC(Fields extra = {}) {
  Fields fields = {{"Format", "HEVC"}, {"Width", "3840"}, {"Height", "2160"}, {"BitDepth", "10"}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  return Track("Video", fields);
}

api::HDRDecodedSourceEvidence Decoded(Fields extra) {
  const api::HDRSourceEvidence got = HDRSourceFromDudivEdod({Track("General", {{"Format", "Matroska"}}), HEVC(extra)});
  EXPECT_TRUE(got.UniqueHEVC);
  return got.Decoded.value_or(api::HDRDecodedSourceEvidence{});
}

TEST(HDRSourceTest, SingleHEVCTrackAfterAnAVCTrack) {
  const std::vector<DudivEdodTrack> tracks = {
      Track("General", {{"Format", "Matroska"}}),
      Track("Video", {{"Format", "AVC"}, {"colour_primaries", "BT.709"}}),
      HEVC({{"HDR_Format", "Dolby Vision / SMPTE ST 2094 App 4"}, {"HDR_Format_Compatibility", "HDR10+ Profile A"},
            {"HDR_Format_Profile", "dvhe.08"}}),
      Track("Audio", {{"Format", "HEVC"}}),
  };
  const api::HDRSourceEvidence got = HDRSourceFromDudivEdod(tracks);
  EXPECT_TRUE(got.UniqueHEVC);
  EXPECT_TRUE(got.HDR10Plus);
  EXPECT_TRUE(got.DolbyVision);
  ASSERT_TRUE(got.Decoded);
  EXPECT_EQ(got.Decoded->VideoStreams, 2);
  EXPECT_EQ(got.Decoded->VideoStreamOrdinal, 1);
  EXPECT_FALSE(got.Decoded->RawHEVC);
  EXPECT_EQ(got.Decoded->Codec, "hevc");
  EXPECT_EQ(got.Decoded->DolbyVisionProfile, "8");
  EXPECT_EQ(HDR10PlusTrackFromDudivEdod(tracks), (HEVCHDR10Plus{true, true}));
  // The document's HDR facts come from its first video track.
  EXPECT_EQ(HDRFromDudivEdodDocument(tracks).Formats, std::vector<api::HDRFormat>{api::HDRFormat("sdr")});
}

TEST(HDRSourceTest, TwoHEVCTracksGiveNoEvidence) {
  const std::vector<DudivEdodTrack> tracks = {
      HEVC({{"HDR_Format_Compatibility", "HDR10+ Profile B"}}),
      HEVC(),
  };
  const api::HDRSourceEvidence got = HDRSourceFromDudivEdod(tracks);
  EXPECT_FALSE(got.UniqueHEVC);
  EXPECT_FALSE(got.Decoded);
  // The flags describe the last HEVC track.
  EXPECT_FALSE(got.HDR10Plus);
  EXPECT_EQ(HDR10PlusTrackFromDudivEdod(tracks), (HEVCHDR10Plus{false, false}));
  EXPECT_FALSE(HDRSourceFromDudivEdod({Track("Video", {{"Format", "AVC"}})}).UniqueHEVC);
}

TEST(HDRSourceTest, RawHEVCStream) {
  const api::HDRSourceEvidence got = HDRSourceFromDudivEdod({Track("General", {{"Format", "hevc"}}), HEVC()});
  ASSERT_TRUE(got.Decoded);
  EXPECT_TRUE(got.Decoded->RawHEVC);
  EXPECT_EQ(got.Decoded->VideoStreamOrdinal, 0);
  EXPECT_EQ(got.Decoded->VideoStreams, 1);
}

TEST(DecodedSourceTest, Dimensions) {
  struct Case {
    Fields fields;
    int64_t width, height, depth;
  } cases[] = {
      {{}, 3840, 2160, 10},
      {{{"Stored_Width", "3840"}, {"Width", "1920"}, {"Stored_Height", "2176"}}, 3840, 2176, 10},
      // Width and Height take the same bounds as the bit depth.
      {{{"Width", "70000"}, {"Height", "-1"}, {"BitDepth", "65537"}}, 0, 0, 0},
      {{{"Width", "65536"}, {"Height", "+1080"}, {"BitDepth", "eight"}}, 65536, 1080, 0},
      {{{"Width", "99999999999999999999999"}, {"Height", "1080 pixels"}}, 0, 0, 10},
  };
  for (const auto& c : cases) {
    const api::HDRDecodedSourceEvidence got = Decoded(c.fields);
    EXPECT_EQ(got.Width, c.width);
    EXPECT_EQ(got.Height, c.height);
    EXPECT_EQ(got.BitDepth, c.depth);
  }
}

TEST(DecodedSourceTest, PixelAspectRatioIsExact) {
  struct Case {
    std::string text;
    int64_t num, den;
  } cases[] = {
      {"1.000", 1, 1},
      {"4/3", 4, 3},
      {"8/6", 4, 3},
      {"1.5", 3, 2},
      {"0.75", 3, 4},
      {"1.0000000000000000000000000000000000000000000000000000000000", 1, 1},
      {"1.0000000000000000000001", 0, 0},
      {"65536/65535", 65536, 65535},
      {"65537/1", 0, 0},
      {"1/65537", 0, 0},
      {"131072/2", 65536, 1},
      {"0", 0, 0},
      {"99999/1", 0, 0},
      {"-1", 0, 0},
      {"1/0", 0, 0},
      {"1e0", 1, 1},
      {"15e-1", 3, 2},
      {"1e-300", 0, 0},
      {"1e999999999999", 0, 0},
      {"1.0.0", 0, 0},
      {"4 / 3", 0, 0},
      {"one", 0, 0},
      {std::string(60, '0') + "1/1", 1, 1},
      {std::string(70, '0') + "1/1", 0, 0},
  };
  for (const auto& c : cases) {
    const api::HDRDecodedSourceEvidence got = Decoded({{"PixelAspectRatio", c.text}});
    EXPECT_EQ(got.PixelAspectNumerator, c.num) << c.text;
    EXPECT_EQ(got.PixelAspectDenominator, c.den) << c.text;
  }
}

TEST(DecodedSourceTest, ColourAndFrameRate) {
  api::HDRDecodedSourceEvidence got =
      Decoded({{"colour_range", "Limited"}, {"colour_primaries", "bt.2020"}, {"transfer_characteristics", "PQ"},
               {"matrix_coefficients", "BT.2020 non-constant"}, {"FrameRate_Num", "24000"},
               {"FrameRate_Den", "1001"}});
  EXPECT_EQ(got.Range, "limited");
  EXPECT_EQ(got.Primaries, "bt2020");
  EXPECT_EQ(got.Transfer, "smpte2084");
  EXPECT_EQ(got.Matrix, "bt2020nc");
  EXPECT_EQ(got.FrameRateNumerator, "24000");
  EXPECT_EQ(got.FrameRateDenominator, "1001");

  got = Decoded({{"colour_range", "Studio"}, {"colour_primaries", "BT.709"}, {"transfer_characteristics", "SMPTE ST 2084"},
                 {"matrix_coefficients", "BT.2020 non-constant luminance"}, {"FrameRate_Num", "18446744073709551615"},
                 {"FrameRate_Den", "1"}});
  EXPECT_EQ(got.Range, "");
  EXPECT_EQ(got.Primaries, "");
  EXPECT_EQ(got.Transfer, "smpte2084");
  EXPECT_EQ(got.Matrix, "bt2020nc");
  EXPECT_EQ(got.FrameRateNumerator, "18446744073709551615");

  for (const auto& [num, den] : std::vector<std::pair<std::string, std::string>>{
           {"24000", "0"}, {"0", "1"}, {"18446744073709551616", "1"}, {"-24", "1"}, {"24", ""}, {"23.976", "1"}}) {
    got = Decoded({{"FrameRate_Num", num}, {"FrameRate_Den", den}});
    EXPECT_EQ(got.FrameRateNumerator, "") << num << "/" << den;
    EXPECT_EQ(got.FrameRateDenominator, "") << num << "/" << den;
  }
}

}  // namespace hdr_source_test
}  // namespace strev::mediafacts
