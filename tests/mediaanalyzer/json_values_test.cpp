#include "mediaanalyzer/internal/json_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strev::mediaanalyzer {
namespace json_values_test {

TEST(JSONValuesTest, Formatters) {
  EXPECT_EQ(FormatJSONFloat(1.7777), "1.778");
  EXPECT_EQ(FormatJSONFloat(5), "5.000");
  EXPECT_EQ(FormatJSONFloat(1.0005), "1.000") << "the exact binary value lies just below the half";
  EXPECT_EQ(FormatJSONFloat(2.0005), "2.001") << "and here just above it";
  EXPECT_EQ(FormatJSONSeconds(0.0625), "0.062") << "an exact half goes to even";
  EXPECT_EQ(TrimFloat(1920), "1920");
  EXPECT_EQ(TrimFloat(1919.5), "1919.500");
  EXPECT_EQ(TrimFloat(1.5), "1.500");
  EXPECT_EQ(MapBitrateMode("CONSTANT"), "CBR");
  EXPECT_EQ(MapBitrateMode("variable"), "VBR");
  EXPECT_EQ(MapBitrateMode("Constant/Variable"), "Constant/Variable");
  EXPECT_EQ(ChannelPositionsFromCount("6"), "Front: L C R, Side: L R, LFE");
  for (const char* none : {"4", "7", "8", "10", " 2"}) EXPECT_EQ(ChannelPositionsFromCount(none), "") << none;
}

TEST(JSONValuesTest, ParseDurationSeconds) {
  struct Case {
    const char* in;
    std::optional<double> want;
  } cases[] = {
      {"1 h 2 min", 3720}, {"1 min 30 s", 90},    {"45 s 120 ms", 45.12},
      {"5000", 5},         {"-2 s", -2},          {"2 h", 7200},
      {"500 ms", 0.5},     {"0 s", std::nullopt}, {"1 day", std::nullopt},
      {"", std::nullopt},  {"x s 3 ms", 0.003},
  };
  for (const auto& c : cases) {
    const auto got = ParseDurationSeconds(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-9) << c.in;
    }
  }
}

TEST(JSONValuesTest, ParseUnits) {
  EXPECT_EQ(ParseBitrateBps("1 234 kb/s"), 1234000);
  EXPECT_EQ(ParseBitrateBps("15.3 Mb/s"), 15300000);
  EXPECT_EQ(ParseBitrateBps("1.5 Mb/s"), 1500000);
  EXPECT_EQ(ParseBitrateBps("128 b/s"), std::nullopt);
  EXPECT_EQ(ParseBitrateBps("2 Gb/s"), std::nullopt);
  EXPECT_EQ(ParseBitrateBps("kb/s"), std::nullopt);

  EXPECT_EQ(ParseSizeBytes("1.21 GiB (90%)"), 1299227607);
  EXPECT_EQ(ParseSizeBytes("834 KiB"), 854016);
  EXPECT_EQ(ParseSizeBytes("512 B"), 512);
  EXPECT_EQ(ParseSizeBytes("1 024 MiB (5%)"), 1073741824);
  EXPECT_EQ(ParseSizeBytes("(95%) 5 GiB"), std::nullopt);
  EXPECT_EQ(ParseSizeBytes("5 (95%) GiB"), std::nullopt);
  EXPECT_EQ(ParseSizeBytes("5 TiB"), std::nullopt);

  EXPECT_EQ(ParseSampleRate("48.0 kHz"), 48000);
  EXPECT_EQ(ParseSampleRate("44.1 kHz"), 44100);
  EXPECT_EQ(ParseSampleRate("8000 Hz"), 8000);
  EXPECT_EQ(ParseSampleRate("48 KHz"), std::nullopt);
  EXPECT_EQ(ParseSampleRate("48000"), std::nullopt);
}

TEST(JSONValuesTest, ParseNumbersAndRatios) {
  EXPECT_EQ(ParseFloatValue("23.976 (24000/1001) FPS"), 23.976);
  EXPECT_EQ(ParseFloatValue("  "), std::nullopt);
  EXPECT_NEAR(*ParseRatioFloat("16:9"), 16.0 / 9, 1e-12);
  EXPECT_EQ(ParseRatioFloat("2.40:1"), 2.4);
  EXPECT_EQ(ParseRatioFloat("1.85"), 1.85);
  for (const char* bad : {"16 : 9", "4:0", "0", "1:2:3", "-1"}) EXPECT_EQ(ParseRatioFloat(bad), std::nullopt) << bad;

  EXPECT_EQ(ParseFrameRateRatio("23.976 (24000/1001) FPS"), (FrameRateRatio{24000, 1001}));
  EXPECT_EQ(ParseFrameRateRatio("x ( 30 / 1 )"), (FrameRateRatio{30, 1}));
  for (const char* bad : {"25.000 FPS", "(0/1001)", "(24000)", "(24000/1001", "(1/2/3)"}) {
    EXPECT_EQ(ParseFrameRateRatio(bad), std::nullopt) << bad;
  }
}

TEST(JSONValuesTest, RationalizeFrameRate) {
  struct Case {
    double rate;
    FrameRateRatio want;
  } cases[] = {
      {23.976, {24000, 1001}},
      {29.97, {30000, 1001}},
      {59.94, {60000, 1001}},
      {25.0002, {25, 1}},
      {12.5, {13, 1}},
      {23.9, {24, 1}},
      {0, {0, 0}},
      {-5, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(RationalizeFrameRate(c.rate), c.want) << c.rate;
}

TEST(JSONValuesTest, LeadingAndVersionNumbers) {
  struct Case {
    const char* in;
    const char* leading;
    const char* version;
  } cases[] = {
      {"1 920 pixels", "1920", "920"},
      {"23.976 FPS", "23.976", "23.976"},
      {"-3 dB", "-3", "-3"},
      {"8 bits", "8", "8"},
      {"L4.1", "", ""},
      {"Version 2", "", "2"},
      {"2.1", "2.1", "2.1"},
      {"a-1", "", ""},
      {"  7x", "7", "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractLeadingNumber(c.in), c.leading) << c.in;
    EXPECT_EQ(ExtractVersionNumber(c.in), c.version) << c.in;
  }
}

TEST(JSONValuesTest, Splitters) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(SplitCodecID("isom (isom/iso2/avc1/mp41)"), (Pair{"isom", "isom/iso2/avc1/mp41"}));
  EXPECT_EQ(SplitCodecID("V_MPEG4/ISO/AVC"), (Pair{"V_MPEG4/ISO/AVC", ""}));
  EXPECT_EQ(SplitCodecID("A_AAC (mp4a)"), (Pair{"A_AAC", "mp4a"}));
  EXPECT_EQ(SplitCodecID("(x)"), (Pair{"", "x"}));

  EXPECT_EQ(SplitProfileLevel("High@L4.1"), (Pair{"High", "4.1"}));
  EXPECT_EQ(SplitProfileLevel("Main 10@L5.1@High"), (Pair{"Main 10", "5.1@High"}));
  EXPECT_EQ(SplitProfileLevel("Main@High"), (Pair{"Main", "High"}));
  EXPECT_EQ(SplitProfileLevel("LC"), (Pair{"LC", ""}));
  EXPECT_EQ(SplitProfileLevel(" High@L4 / Main@L3 "), (Pair{"High@L4 / Main@L3", ""}));

  EXPECT_EQ(SplitAACFormat("AAC LC SBR"), (Pair{"AAC", "LC SBR"}));
  EXPECT_EQ(SplitAACFormat("AAC"), (Pair{"AAC", ""}));

  EXPECT_EQ(SplitEncodedLibrary("x264 - core 164 r3095 baee400"), (Pair{"x264", "core 164 r3095 baee400"}));
  EXPECT_EQ(SplitEncodedLibrary("x264 core 157"), (Pair{"x264", "core 157"}));
  EXPECT_EQ(SplitEncodedLibrary("x265 - 3.5+1"), (Pair{"x265", "3.5+1"}));
  EXPECT_EQ(SplitEncodedLibrary("x265"), (Pair{"x265", ""}));
  EXPECT_EQ(SplitEncodedLibrary("Lavf58.76.100"), (Pair{"", ""}));
  EXPECT_EQ(SplitEncodedLibrary("Zencoder Video Encoding System"), (Pair{"Zencoder Video Encoding System", ""}));
}

}  // namespace json_values_test
}  // namespace strev::mediaanalyzer
