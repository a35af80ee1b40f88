#include <gtest/gtest.h>

#include "mediaanalyzer/internal/ogg_library.h"
#include "mediaanalyzer/internal/raw_text_formatters.h"
#include "mediaanalyzer/internal/xvid_builds.h"

namespace strev::mediaanalyzer {
namespace raw_text_formatters_test {

RawTextValues Values(std::initializer_list<std::pair<std::string_view, std::string_view>> kvs) {
  RawTextValues v;
  for (const auto& [k, value] : kvs) v.Set(k, value);
  return v;
}

struct TextCase {
  std::string in;
  std::string want;
};

TEST(RawTextFormattersTest, AspectRatios) {
  for (const TextCase& c : {TextCase{"1.333", "4:3"}, {"1.34", "4:3"}, {"1.35", "1.35"}, {"abc", "abc"},
                            {"1.778", "16:9"}, {"2.40", "2.40"}, {"1.74", "1.74"}, {"", ""}}) {
    EXPECT_EQ(FormatRawTextAspectRatio(c.in), c.want) << c.in;
  }
  for (const TextCase& c : {TextCase{"1.74", "16:9"}, {"1.25", "5:4"}, {"1.333", "4:3"}, {"2.35", "2.35"}}) {
    EXPECT_EQ(FormatRawTextAVIAspectRatio(c.in), c.want) << c.in;
  }
}

TEST(RawTextFormattersTest, BitRates) {
  for (const TextCase& c : {TextCase{"10000", "10000 bps"}, {"10001", "10.0 Kbps"}, {"100000", "100.0 Kbps"},
                            {"100001", "100 Kbps"}, {"9000", "9000 bps"}, {"96000", "96.0 Kbps"},
                            {"640000", "640 Kbps"}, {"0", ""}, {"-5", ""}, {"", ""}, {"fast", ""}}) {
    EXPECT_EQ(FormatRawTextBitRate(c.in), c.want) << c.in;
  }
  for (const TextCase& c : {TextCase{"10000000", "10000 Kbps"}, {"10000001", "10.0 Mbps"}, {"25000000", "25.0 Mbps"},
                            {"200000000", "200 Mbps"}, {"300000000", "300 Mbps"}, {"100000001", "100.0 Mbps"},
                            {"0", ""}}) {
    EXPECT_EQ(FormatRawTextDerivedBitRate(c.in), c.want) << c.in;
  }
  for (const TextCase& c : {TextCase{"1411200", "1411.2 Kbps"}, {"1536000", "1536 Kbps"}, {"-1", ""}}) {
    EXPECT_EQ(FormatRawTextPCMBitRate(c.in), c.want) << c.in;
  }
  for (const TextCase& c :
       {TextCase{"1 234 567 Kbps", "1234567 Kbps"}, {"5 1", "51"}, {"1  2", "1  2"}, {"a 1", "a 1"}, {"", ""}}) {
    EXPECT_EQ(StripRawTextDigitGrouping(c.in), c.want) << c.in;
  }
}

TEST(RawTextFormattersTest, DelaysAndDurations) {
  for (const TextCase& c : {TextCase{"0", ""}, {"0.000", ""}, {"x", ""}, {"0.999", "999ms"}, {"-0.042", "-42ms"},
                            {"-0.9995", "-1s 0ms"}, {"1", "1s 0ms"}, {"-1.5", "-1s 500ms"}, {"2.042", "2s 42ms"}}) {
    EXPECT_EQ(FormatRawTextDelay(c.in), c.want) << c.in;
  }
  struct Case {
    double ms;
    std::string want;
  };
  for (const Case& c : {Case{3599999.6, "1h 0mn"}, {-5, "0s 0ms"}, {5400123, "1h 30mn"}, {65000, "1mn 5s"},
                        {500, "0s 500ms"}, {0, "0s 0ms"}, {999.5, "1s 0ms"}}) {
    EXPECT_EQ(FormatRawTextDuration(c.ms), c.want) << c.ms;
  }
}

TEST(RawTextFormattersTest, ServiceKindLanguageAndHex) {
  EXPECT_EQ(FormatRawTextServiceKind("CM / C"), "Complete Main / Commentary");
  EXPECT_EQ(FormatRawTextServiceKind("CM / XX"), "Complete Main / XX");
  EXPECT_EQ(FormatRawTextServiceKind("VO"), "Voice Over");
  EXPECT_EQ(FormatRawTextServiceKind(""), "");

  struct Case {
    std::string code, fallback, want;
  };
  for (const Case& c : {Case{"en / ", "English", "en / "}, {"", "English", "English"}, {"und", "English", "English"},
                        {"en-US", "x", "en (US)"}, {"eng", "x", "en"}, {"zh-Hant-TW", "x", "zh-Hant-TW"},
                        {"en / fre", "x", "en / fr"}, {"not a tag", "x", "not a tag"}}) {
    EXPECT_EQ(FormatRawTextLanguage(c.code, c.fallback), c.want) << c.code;
  }

  for (const TextCase& c : {TextCase{"1 (0x0001)", "1 (0x1)"}, {"0 (0x0000)", "0 (0x0)"}, {"5 (0x05", "5 (0x05"},
                            {"255 (0xFF)", "255 (0xFF)"}, {"plain", "plain"}}) {
    EXPECT_EQ(TrimRawTextHexPadding(c.in), c.want) << c.in;
  }
}

TEST(RawTextFormattersTest, Profiles) {
  EXPECT_EQ(FormatRawTextProfile("Audio", Values({{"Format_Level", "4.1"}}), "LC"), "LC");
  EXPECT_EQ(FormatRawTextProfile("Video", Values({{"Format_Level", "4.1"}}), "High@L4.1"), "High@L4.1");
  EXPECT_EQ(FormatRawTextProfile("Video", Values({{"Format_Level", "5.1"}, {"Format_Tier", "High"}}), "Main 10"),
            "Main 10@L5.1@High");
  EXPECT_EQ(FormatRawTextProfile("Video", Values({{"Format_Level", "L4"}}), "Main"), "Main@L4");
  EXPECT_EQ(FormatRawTextProfile("Video", Values({{"Format_Level", "4"}}), ""), "");
}

TEST(RawTextFormattersTest, Settings) {
  struct Case {
    RawTextValues values;
    std::string want;
  };
  const Case cases[] = {
      {Values({{"Format_Settings", "Explicit"}, {"Format", "AAC"}}), "Explicit"},
      {Values({{"Format", "MPEG Audio"}, {"Format_Settings_BVOP", "Yes"}}), ""},
      {Values({{"Format", "MPEG Audio"}, {"Format_Settings_Mode", "Joint stereo"},
               {"Format_Settings_ModeExtension", "MS Stereo"}}),
       "Joint stereo / MS Stereo"},
      {Values({{"Format", "AAC"}, {"Format_Settings_SBR", "Yes (Implicit)"}}), "Implicit"},
      {Values({{"Format", "AAC"}, {"Format_Settings_SBR", "No (Explicit)"}}), "PNS / PNS"},
      {Values({{"Format", "AAC"}, {"Format_Settings_SBR", "No (Explicit)"}, {"Title", "t"}}), ""},
      {Values({{"Format_Settings_Endianness", "Little"}, {"Format_Settings_Sign", "Signed"}}), "Little / Signed"},
      {Values({{"Format", "AC-3"}, {"Format_Settings_Mode", "Dolby Surround EX"}}), "Dolby Surround EX"},
      {Values({{"Format", "DTS"}, {"Format_Settings_Mode", "Dolby Surround EX"}}), ""},
      {Values({{"Format", "MPEG-4 Visual"}, {"CodecID", "xvid"}, {"Format_Settings_Matrix", "Custom"},
               {"Format_Settings_BVOP", "Yes"}}),
       "BVOP / Custom Matrix"},
      {Values({{"Format", "MPEG-4 Visual"}, {"CodecID", "XVID"}, {"Format_Settings_Matrix", "Custom"},
               {"Format_Settings_BVOP", "No"}}),
       "Custom Matrix"},
      {Values({{"Format", "MPEG Video"}, {"Format_Settings_Matrix", "Custom"}, {"Format_Settings_BVOP", "No"}}),
       "CustomMatrix / BVOP"},
      {Values({{"Format_Settings_BVOP", "2"}}), "BVOP2"},
      {Values({{"Format_Settings_BVOP", "Yes"}}), "BVOP"},
      {Values({}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRawTextSettings(c.values), c.want) << c.want;
}

TEST(RawTextFormattersTest, EncodedLibraries) {
  for (const TextCase& c : {
           TextCase{"x264 - core 164 r3095", "x264 core 164 r3095"},
           {"x265 - 3.5+1", "x265 3.5+1"},
           {"XviD0050", "XviD 1.2.1 (2008-12-04)"},
           {"XviD0055", "XviD 1.3.0.dev55"},
           {"XviD0099", "XviD 99"},
           {"XviDC", "XviDC"},
           {"DivX503b1571p", "DivX 6.0.0 (2005-06-15)"},
           {"DivX503b9999", "DivX503b9999"},
           {"libmakemkv v1.17.5 (1.3.10/1.5.2)", "libmakemkv 1.17.5 (1.3.10/1.5.2)"},
           {"encoded by TMPGEnc (ver. 2.524.63.181)", "TMPGEnc 2.524.63.181"},
           {"encoded by TMPGEnc 4.0 XPress", "TMPGEnc 4.0 XPress"},
           {"Xiph.Org libVorbis I 20020717", "libVorbis 1.0 (2002-07-17)"},
           {"Xiph.Org libVorbis I 20090709", "libVorbis 20090709 (2009-07-09)"},
           {"Xiph.Org libVorbis I 20150105 (x)", "libVorbis (x) (20150105 (x))"},
           {"Xiph.Org libVorbis I 2009", "Xiph.Org libVorbis I 2009"},
           {"AO; aoTuV b6.03 [20110424]", "aoTuV b6.03  (2011-04-24)"},
           {"AO; aoTuV [20110424]", "aoTuV 20110424 (2011-04-24)"},
           {"AO; aoTuV b6.03 [2011]", "AO; aoTuV b6.03 [2011]"},
           {"reference libFLAC 1.3.2 20170101", "libFLAC 1.3.2 (2017-01-01)"},
           {"reference libFLAC 1.3.2", "reference libFLAC 1.3.2"},
           {"Lavf58.76.100", "Lavf58.76.100"},
       }) {
    EXPECT_EQ(FormatRawTextEncodedLibrary(c.in), c.want) << c.in;
  }
  EXPECT_EQ(FormatRawTextEncodedLibraryForStream("Xiph.Org libVorbis I 20020717", Values({{"Format", "Vorbis"}})),
            "libVorbis 1.0 (2002-07-17)");
  EXPECT_EQ(FormatRawTextEncodedLibraryForStream("Xiph.Org libVorbis I 20070622",
                                                 Values({{"Format", "Vorbis"}, {"CodecID", "A_VORBIS"}})),
            "libVorbis 20070622 (2007-06-22)")
      << "a Matroska Vorbis track takes the general rules";
}

TEST(RawTextFormattersTest, HDR) {
  EXPECT_EQ(RawTextDolbyVisionCommercialProfile("dvhe.08.06"), "Profile 8");
  EXPECT_EQ(RawTextDolbyVisionCommercialProfile("dvh1.05.06 / x"), "Profile 5");
  EXPECT_EQ(RawTextDolbyVisionCommercialProfile("dvhe.00.06"), "");
  EXPECT_EQ(RawTextDolbyVisionCommercialProfile(""), "");

  const std::string dv = "Dolby Vision, Version 1.0, Profile 8, dvhe.08.06, BL+RPU, HDR10 compatible";
  EXPECT_EQ(FormatRawTextHDR(dv, Values({{"HDR_Format", "Dolby Vision / Dolby Vision"},
                                         {"HDR_Format_Profile", "dvhe.08.06"}})),
            "Dolby Vision, Version 1.0, dvhe.08.06, BL+RPU, HDR10 compatible / " + dv);
  EXPECT_EQ(FormatRawTextHDR("Dolby Vision, Version 1.0", Values({{"HDR_Format", "Dolby Vision / SMPTE ST 2086"}})),
            "Dolby Vision, Version 1.0 / SMPTE ST 2086, Version HDR10, HDR10 compatible");
  EXPECT_EQ(FormatRawTextHDR("Dolby Vision / SMPTE ST 2094 App 4, x",
                             Values({{"HDR_Format", "Dolby Vision / SMPTE ST 2094 App 4"},
                                     {"HDR_Format_Compatibility", "HDR10+ Profile B"}})),
            "Dolby Vision / SMPTE ST 2094 App 4, Version HDR10+ Profile B, HDR10+ Profile B compatible");
  EXPECT_EQ(FormatRawTextHDR("SMPTE ST 2086", Values({{"HDR_Format", "Dolby Vision"}})), "SMPTE ST 2086");
  EXPECT_EQ(FormatRawTextDerivedHDR(Values({{"HDR_Format", "SMPTE ST 2086"}, {"HDR_Format_Compatibility", "HDR10"}})),
            "SMPTE ST 2086, HDR10 compatible");
  EXPECT_EQ(FormatRawTextDerivedHDR(Values({{"HDR_Format", "SMPTE ST 2086 / x"}})), "");
}

TEST(EncoderLibraryTablesTest, XvidAndDivx) {
  struct Case {
    std::string library;
    std::optional<XvidLibEntry> want;
  };
  const Case cases[] = {
      {"XviD0050", XvidLibEntry{"1.2.1", "2008-12-04"}},
      {"XviD0055", XvidLibEntry{"1.3.0.dev55", ""}},
      {"XviD0099", XvidLibEntry{"99", ""}},
      {"XviD0C4C1", XvidLibEntry{"1.1.0", "2005-11-22"}},
      {"XviDC", std::nullopt},
      {"Xvi", std::nullopt},
      {"DivX503b830", XvidLibEntry{"5.0.5", "2003-04-24"}},
      {"DivX503b2432p", XvidLibEntry{"6.7.0", "2007-09-20"}},
      {"DivX503b9999", std::nullopt},
      {"DivX503b", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<XvidLibEntry> got =
        c.library.starts_with("Xvi") ? XvidLibraryVersionDate(c.library) : DivxLibraryVersionDate(c.library);
    EXPECT_EQ(got, c.want) << c.library;
  }
}

TEST(EncoderLibraryTablesTest, OggLibraries) {
  struct Case {
    std::string format, vendor, want;
  };
  for (const Case& c : {
           Case{"Vorbis", "Xiph.Org libVorbis I 20020717", "libVorbis 1.0 (2002-07-17)"},
           {"Vorbis", "  Xiph.Org libVorbis I 20070622  ", "libVorbis 1.2 (2007-06-22)"},
           {"Vorbis", "Lavf", "libVorbis"},
           {"Theora", "Xiph.Org libTheora I 20081020 3 2 1", "libTheora 3.2.1 (2008-10-20)"},
           {"Theora", "Xiph.Org libTheora I 20081020 3 2", "libTheora (2008-10-20)"},
           {"Opus", "libopus 1.3", "libopus"},
           {"Opus", " Lavf58 ", "Lavf58"},
           {"FLAC", " reference libFLAC 1.3.2 20170101 ", "reference libFLAC 1.3.2 20170101"},
       }) {
    EXPECT_EQ(FormatOggLibraryDisplay(c.format, c.vendor), c.want) << c.format << " " << c.vendor;
  }
  EXPECT_EQ(SplitOggLibrary("FLAC", "x 20170101"), (OggLibrary{"", "", "2017-01-01"})) << "the date for any format";
}

}  // namespace raw_text_formatters_test
}  // namespace strev::mediaanalyzer
