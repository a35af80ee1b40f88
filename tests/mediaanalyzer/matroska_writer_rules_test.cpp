#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/matroska_finish.h"
#include "mediaanalyzer/internal/matroska_video_bitrate.h"
#include "mediaanalyzer/internal/matroska_writer_rules.h"
#include "mediaanalyzer/seed_lookup.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace matroska_writer_rules_test {

using testing::SeedDecimals;
using testing::SeededStream;
using testing::SeedText;
using testing::SeedValue;

std::optional<std::string> V(const Stream& s, std::string_view key) { return SeedValue(s.canonicalSeed, key); }

Stream VFRVideo() {
  Stream s = SeededStream("Video", {{"Format", "AVC"},
                                    {"FrameCount", "250"},
                                    {"FrameRate_Num", "25"},
                                    {"FrameRate_Den", "1"},
                                    {"FrameRate_Mode_Original", "VFR"},
                                    {"Standard", "PAL"}});
  ReplaceCanonicalSeedFill(&s, "Duration", "10000", "Duration", "10 s");
  ReplaceCanonicalSeedFill(&s, "FrameRate", "25.000", "Frame rate", "25.000 FPS");
  s.matroskaDeferredFacts = MatroskaDeferredFacts{};
  s.matroskaDeferredFacts->Set("FrameRate", "25.000");
  s.matroskaDeferredFacts->Set("Duration", "10000");
  s.matroskaDeferredFacts->Set("Language", "en");
  return s;
}

TEST(MatroskaWriterRules, HandBrake133VariableFrameRate) {
  Stream general = SeededStream("General", {{"FrameCount", "250"}});
  std::vector<Stream> streams = {VFRVideo()};
  ApplyMatroskaWriterRules("HandBrake 1.3.3 2020061300", &general, streams);
  ApplyMatroskaDeferredFacts(&streams[0]);
  for (const char* key : {"Duration", "FrameCount", "FrameRate", "FrameRate_Num", "FrameRate_Den",
                          "FrameRate_Mode_Original", "Standard"}) {
    EXPECT_EQ(V(streams[0], key), std::nullopt) << key;  // deferred copies do not come back
  }
  EXPECT_EQ(V(streams[0], "FrameRate_Mode"), "VFR");
  EXPECT_EQ(SeedText(streams[0].canonicalSeed, "Frame rate mode"), "Variable");
  EXPECT_EQ(SeedText(streams[0].canonicalSeed, "Frame rate"), std::nullopt);
  EXPECT_EQ(V(streams[0], "Language"), "en");  // other deferred facts still apply
  EXPECT_EQ(V(general, "FrameCount"), std::nullopt);

  std::vector<Stream> other = {VFRVideo()};
  ApplyMatroskaWriterRules("HandBrake 1.3.4 2020061300", nullptr, other);  // another version
  EXPECT_EQ(V(other[0], "FrameRate_Mode"), std::nullopt);
}

TEST(MatroskaWriterRules, DurationRewriteAndLavf) {
  struct Row {
    std::string app;
    std::string format;
    std::optional<std::string> duration, standard, num;
  };
  const std::vector<Row> rows = {
      {"HandBrake 1.4.0 2021071800", "AVC", "41667", std::nullopt, std::nullopt},  // 1000 / 24 s
      {"HandBrake 1.4.0 2021071800", "HEVC", "99999", "PAL", std::nullopt},
      {"Lavf57.83.100", "AVC", "41667", "PAL", std::nullopt},
      {"Lavf58.45.100", "AVC", "99999", std::nullopt, std::nullopt},
      {"lavf58.45.100", "AVC", "99999", "PAL", std::nullopt},  // case matters
      {"Lavf59.27.100", "AVC", "99999", "PAL", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.app + " " + row.format);
    std::vector<Stream> streams = {SeededStream("Video", {{"Format", row.format.c_str()},
                                                          {"FrameCount", "1000"},
                                                          {"FrameRate", "24"},
                                                          {"Standard", "PAL"},
                                                          {"Duration", "99999"}})};
    ApplyMatroskaWriterRules(row.app, nullptr, streams);
    EXPECT_EQ(V(streams[0], "Duration"), row.duration);
    EXPECT_EQ(V(streams[0], "Standard"), row.standard);
    if (row.app.starts_with("Lavf")) {
      EXPECT_EQ(V(streams[0], "FrameRate_Num"), "24");  // a whole rate gets its ratio
    }
  }
  std::vector<Stream> s = {SeededStream("Video", {{"FrameRate", "23.976"}})};
  ApplyMatroskaWriterRules("Lavf58.45.100", nullptr, s);
  EXPECT_EQ(V(s[0], "FrameRate_Num"), std::nullopt);
}

TEST(MatroskaWriterRules, NominalRateAndNormalisations) {
  std::vector<Stream> lavf = {SeededStream("Video", {{"BitRate", "5000000"}})};
  lavf[0].matroskaDeferredFacts = MatroskaDeferredFacts{};
  lavf[0].matroskaDeferredFacts->Set("BitRate", "5000000");
  ApplyMatroskaWriterRules("Lavf59.27.100", nullptr, lavf);
  ApplyMatroskaDeferredFacts(&lavf[0]);
  EXPECT_EQ(V(lavf[0], "BitRate"), std::nullopt);
  EXPECT_EQ(V(lavf[0], "BitRate_Nominal"), "5000000");
  EXPECT_EQ(SeedText(lavf[0].canonicalSeed, "Nominal bit rate"), "5 000 kb/s");

  std::vector<Stream> hevc = {SeededStream("Video", {{"Width", "1920"}, {"Height", "800"}})};
  ReplaceCanonicalSeedFill(&hevc[0], "Format", "HEVC", "Format", "HEVC");
  ReplaceCanonicalSeedText(&hevc[0], "Encoding settings", "cpuid=1 / sar=1 / ref=4");
  ApplyMatroskaWriterRules("", nullptr, hevc);
  EXPECT_EQ(V(hevc[0], "DisplayAspectRatio"), "2.400");
  EXPECT_EQ(V(hevc[0], "PixelAspectRatio"), "1.000");

  std::vector<Stream> cfr = {
      SeededStream("Video", {{"FrameRate_Mode", "CFR"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"},
                             {"FrameRate", "23.970"}}),
      SeededStream("Video", {{"FrameRate_Mode", "CFR"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"},
                             {"FrameRate", "25.000"}}),
      SeededStream("Video", {{"Format", "MPEG-4 Visual"}, {"Format_Settings_GMC", "No warppoints"}})};
  ApplyMatroskaWriterRules("", nullptr, cfr);
  EXPECT_EQ(V(cfr[0], "FrameRate"), "23.976");
  EXPECT_EQ(SeedText(cfr[0].canonicalSeed, "Frame rate"), "23.976 FPS");
  EXPECT_EQ(V(cfr[1], "FrameRate"), "25.000");
  EXPECT_EQ(V(cfr[2], "Format_Settings_GMC"), "0");
  EXPECT_EQ(SeedText(cfr[2].canonicalSeed, "Format settings, GMC"), "No");
}

TEST(MatroskaWriterRules, LegacyFrameRateRatio) {
  std::vector<Stream> whole = {SeededStream("Video", {{"FrameRate", "25.000"}, {"FrameRate_Num", "1"}})};
  ApplyLegacyMatroskaFrameRateRatio("mkvmerge v2.2.0 ('Turn It On Again')", whole);
  EXPECT_EQ(V(whole[0], "FrameRate_Num"), "25");
  EXPECT_EQ(V(whole[0], "FrameRate_Den"), "1");
  std::vector<Stream> old = {SeededStream("Video", {{"FrameRate", "25.000"}, {"FrameRate_Num", "1"}})};
  ApplyLegacyMatroskaFrameRateRatio("mkvmerge v2.0.2", old);
  EXPECT_EQ(V(old[0], "FrameRate_Num"), std::nullopt);
  std::vector<Stream> lavf = {SeededStream("Video", {{"FrameRate", "25.000"}, {"Duration", "2000"}})};
  ApplyLegacyMatroskaFrameRateRatio("Lavf60.3.100", lavf);
  EXPECT_EQ(V(lavf[0], "FrameCount"), "50");
}

Stream Audio(const char* bitRate) { return SeededStream("Audio", {{"BitRate", bitRate}}); }

TEST(MatroskaVideoBitRate, Derivation) {
  const Stream general = SeededStream("General", {{"OverallBitRate", "10000000"}});
  auto video = [](std::string settings = "") {
    Stream v = SeededStream("Video", {{"FrameCount", "1000"}, {"FrameRate", "25.000"}});
    if (!settings.empty()) ReplaceCanonicalSeedText(&v, "Encoding settings", settings);
    return v;
  };
  std::vector<Stream> s = {video(), Audio("640000")};
  DeriveMatroskaVideoBitRateAndSize(s, 1000000000, general);
  EXPECT_EQ(V(s[0], "StreamSize"), "45805000");
  EXPECT_EQ(V(s[0], "BitRate"), "9161000");

  s = {video(), Audio("640000"), SeededStream("Audio", {})};
  DeriveMatroskaVideoBitRateAndSize(s, 1000000000, general);
  EXPECT_EQ(V(s[0], "BitRate"), std::nullopt);  // an audio rate unknown

  s = {video(), Audio("640000"), SeededStream("Text", {})};
  DeriveMatroskaVideoBitRateAndSize(s, 1000000000, general);
  EXPECT_EQ(V(s[0], "BitRate"), "9161000");

  s = {video(), video(), Audio("640000")};
  DeriveMatroskaVideoBitRateAndSize(s, 1000000000, general);
  EXPECT_EQ(V(s[0], "BitRate"), std::nullopt);  // two videos

  s = {video("cabac=1 / bitrate=9000 / ratetol=1.0"), Audio("640000")};
  DeriveMatroskaVideoBitRateAndSize(s, 1000000000, general);
  EXPECT_EQ(V(s[0], "StreamSize"), "45805000");
  EXPECT_EQ(V(s[0], "BitRate"), "9000000");

  s = {video(), Audio("640000")};
  DeriveMatroskaVideoBitRateAndSize(s, 45805000, general);  // the size must be below the file's
  EXPECT_EQ(V(s[0], "BitRate"), std::nullopt);
}

TEST(MatroskaVideoBitRate, X264Step) {
  struct Row {
    std::string measured, settings;
    std::optional<std::string> bitRate, nominal;
    std::string mode = "";
  };
  const std::vector<Row> rows = {
      {"5080000", "cabac=1 / bitrate=5000", "5000000", std::nullopt},
      {"5200000", "cabac=1 / bitrate=5000", "5200000", std::nullopt},
      {"5200000", "cabac=1 / rc=2pass / bitrate=5000", "5000000", std::nullopt},
      {"6000000", "cabac=1 / rc=2pass / bitrate=5000", "6000000", std::nullopt},
      {"6000000", "cabac=1 / rc=2pass / bitrate=5000", "6000000", "5000000", "VBR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.measured + " " + row.settings + " " + row.mode);
    Stream v = SeededStream("Video", {{"BitRate", row.measured.c_str()}});
    if (!row.mode.empty()) ReplaceCanonicalSeedFill(&v, "BitRate_Mode", row.mode, "", "");
    ReplaceCanonicalSeedText(&v, "Encoding settings", row.settings);
    std::vector<Stream> s = {v};
    ApplyMatroskaX264BitRateStep(s, {false});
    EXPECT_EQ(V(s[0], "BitRate"), row.bitRate);
    EXPECT_EQ(V(s[0], "BitRate_Nominal"), row.nominal);
  }
  Stream hrd = SeededStream("Video", {});
  ReplaceCanonicalSeedText(&hrd, "Encoding settings", "cabac=1 / nal_hrd=vbr / vbv_maxrate=20000 / vbv_bufsize=25000");
  std::vector<Stream> s = {hrd};
  ApplyMatroskaX264BitRateStep(s, {true});
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("BitRate_Maximum", &s[0]), "20000000");
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("BufferSize", &s[0]), "25000000");
  ReplaceCanonicalSeedText(&hrd, "Encoding settings", "cabac=1 / nal_hrd=vbr / vbv_maxrate=20000 / nal_hrd=none");
  s = {hrd};
  ApplyMatroskaX264BitRateStep(s, {true});
  EXPECT_EQ(V(s[0], "BitRate_Maximum"), std::nullopt);

  EXPECT_TRUE(MatroskaWritingLibraryIsX264("x264 core 164"));
  EXPECT_TRUE(MatroskaWritingLibraryIsX264(" LIBX264"));
  EXPECT_FALSE(MatroskaWritingLibraryIsX264("x2645"));
  Stream x265 = SeededStream("Video", {});
  ReplaceCanonicalSeedText(&x265, "Writing library", "libx265");
  ReplaceCanonicalSeedText(&x265, "Encoding settings", "cabac=1");
  EXPECT_FALSE(MatroskaVideoHasX264Settings(x265));
  EXPECT_TRUE(MatroskaEncodingSettingsLookX264("CABAC=1"));
  EXPECT_FALSE(MatroskaEncodingSettingsLookX264("wpp / ctu=64"));
  EXPECT_NEAR(*ParseFPS("29.970 (30000/1001) FPS"), 29.97002997, 1e-8);
  EXPECT_EQ(ParseFPS("25"), 25);
  EXPECT_EQ(ParseFPS("abc"), std::nullopt);
  EXPECT_EQ(ParseFPS("24 (x/0)"), 24);
}

TEST(MatroskaFinish, Rules) {
  {
    SCOPED_TRACE("bare tag duration");
    MatroskaParseResult r;
    Stream v = SeededStream("Video", {{"FrameRate", "23.976"}, {"Delay", "0.042"}, {"UniqueID", "9"}});
    r.streams = {v};
    r.tagStats[9] = MatroskaTagStats{.trusted = true, .bareDuration = true, .durationSeconds = 5408.160,
                                     .hasDuration = true, .durationPrec = 3};
    ApplyMatroskaBareTagDurationCorrection(r);
    EXPECT_EQ(V(r.streams[0], "FrameCount"), "129665");
    EXPECT_EQ(V(r.streams[0], "Duration"), "5408118");
    EXPECT_EQ(SeedDecimals(r.streams[0].canonicalSeed, "Duration"), 3);
  }
  {
    SCOPED_TRACE("durations from frames");
    std::vector<Stream> s = {SeededStream("Video", {{"FrameCount", "1000"}, {"FrameRate", "24"}})};
    DeriveMatroskaVideoDurationsFromFrames(s);
    EXPECT_EQ(V(s[0], "Duration"), "41667");
  }
  {
    SCOPED_TRACE("audio frame counts");
    auto audio = [](const char* format, const char* rate) {
      Stream a = SeededStream("Audio", {{"Format", format}, {"FrameRate", rate}});
      ReplaceCanonicalSeedProjection(&a, "Duration", "10000", "10.000", "", "");
      return a;
    };
    std::vector<Stream> s = {audio("MPEG Audio", "38.281"), audio("MPEG Audio", "38.3"), audio("AAC LC", "38.3"),
                             audio("AC-3", "38.3")};
    DeriveMatroskaAudioFrameCounts(s);
    EXPECT_EQ(V(s[0], "FrameCount"), std::nullopt);
    EXPECT_EQ(V(s[1], "FrameCount"), "383");
    EXPECT_EQ(V(s[2], "FrameCount"), std::nullopt);
    EXPECT_EQ(V(s[3], "FrameCount"), std::nullopt);
  }
  {
    SCOPED_TRACE("nominal MPEG rates");
    std::vector<Stream> s = {SeededStream("Audio", {{"CodecID", "A_MPEG/L2"}, {"BitRate", "191500"}}),
                             SeededStream("Audio", {{"CodecID", "A_MPEG/L2"}, {"BitRate", "200000"}}),
                             SeededStream("Video", {{"Format", "MPEG Video"}, {"BitRate", "9800000"},
                                                    {"BitRate_Maximum", "9800500"}}),
                             SeededStream("Video", {{"Format", "MPEG Video"}, {"BitRate", "9800000"},
                                                    {"BitRate_Maximum", "15000000"}})};
    NormalizeMatroskaMPEGAudioBitRates(s);
    NormalizeMatroskaMPEGVideoBitRateModes(s);
    EXPECT_EQ(V(s[0], "BitRate"), "192000");
    EXPECT_EQ(V(s[0], "BitRate_Mode"), "Constant");
    EXPECT_EQ(V(s[1], "BitRate"), "200000");
    EXPECT_EQ(V(s[2], "BitRate"), "9800500");
    EXPECT_EQ(V(s[2], "BitRate_Maximum"), std::nullopt);
    EXPECT_EQ(V(s[3], "BitRate_Maximum"), "15000000");
  }
  {
    SCOPED_TRACE("AV1 ratio check");
    auto av1 = [](const char* ms) {
      Stream v = SeededStream("Video", {{"CodecID", "V_AV1"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"},
                                        {"FrameCount", "2400"}});
      ReplaceCanonicalSeedProjection(&v, "Duration", ms, "", "", "");
      return v;
    };
    std::vector<Stream> s = {av1("100100"), av1("100000")};
    NormalizeMatroskaAV1FrameRateRatios(s);
    EXPECT_EQ(V(s[0], "FrameRate_Num"), "24000");
    EXPECT_EQ(V(s[1], "FrameRate_Num"), std::nullopt);
  }
  {
    SCOPED_TRACE("fallback type order");
    std::vector<Stream> s = {SeededStream("Audio", {{"Format", "Audio"}}), SeededStream("Audio", {{"Format", "Audio"}}),
                             SeededStream("Video", {{"Format", "Video"}})};
    ApplyMatroskaFallbackTypeOrderXMLCompatibility(s);
    EXPECT_TRUE(s[0].canonicalPolicy.HideTypeOrderXML);
    EXPECT_TRUE(s[1].canonicalPolicy.HideTypeOrderXML);
    EXPECT_FALSE(s[2].canonicalPolicy.HideTypeOrderXML);
  }
  EXPECT_EQ(FormatMatroskaTagEncodedDate("  2024-01-02 03:04:05 "), "2024-01-02 03:04:05 UTC");
  EXPECT_EQ(FormatMatroskaTagEncodedDate("   "), "");
}

}  // namespace matroska_writer_rules_test
}  // namespace strev::mediaanalyzer
