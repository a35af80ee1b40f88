#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/stream_stats.h"
#include "mediaanalyzer/internal/video_frame_rate.h"
#include "mediaanalyzer/internal/writing_app.h"
#include "mediaanalyzer/seed_lookup.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace driver_rules_test {

using testing::SeededStream;
using testing::SeedDecimals;
using testing::SeedText;
using testing::SeedValue;

TEST(WritingApplication, SplitAndExpose) {
  struct Row {
    std::string text, name, version, remainder;
    bool exposed;
  };
  const std::vector<Row> rows = {
      {"mkvmerge v45.0.0 64-bit", "mkvmerge", "45.0.0 64-bit", "v45.0.0 64-bit", false},
      {"mkvmerge v80.0 64-bit", "mkvmerge", "80.0 64-bit", "v80.0 64-bit", true},
      {"mkvmerge v92.0", "mkvmerge", "92.0", "v92.0", false},
      {"mkvmerge vX.1", "mkvmerge", "X.1", "vX.1", false},
      {"mkvmerge v0.9", "mkvmerge", "0.9", "v0.9", false},
      {"HandBrake 1.2.3 2024010100", "HandBrake 1.2.3", "2024010100", "2024010100", true},
      {"HandBrake 1.2.3", "HandBrake", "1.2.3", "1.2.3", true},
      {"HandBrake 1.2.3 20240101", "HandBrake", "1.2.3 20240101", "1.2.3 20240101", true},
      {"MakeMKV v1.2.3 64-bit", "MakeMKV", "1.2.3 64-bit", "v1.2.3 64-bit", true},
      {"MakeMKV", "MakeMKV", "", "", false},
      {"Lavf1.2.3", "Lavf1.2.3", "", "", false},
      {"   ", "", "", "", false},
      {"ffmpeg v", "ffmpeg", "", "v", false},
      {"vlc 3.0", "vlc", "3.0", "3.0", false},
      {"  libmkv\t 0.6.5 ", "libmkv", "0.6.5", "0.6.5", true},
  };
  for (const Row& row : rows) {
    const WritingApplicationParts got = SplitWritingApplication(row.text);
    EXPECT_EQ(got, (WritingApplicationParts{row.name, row.version, row.remainder})) << row.text;
    EXPECT_EQ(ExposeWritingApplicationComponents(got.name, got.version), row.exposed) << row.text;
  }
  EXPECT_EQ(NormalizeWritingApplication("  Lavf59.27.100\n"), "Lavf59.27.100");
}

TEST(StreamStats, OverallAndRemaining) {
  EXPECT_EQ(OverallBitRateValue(1000, 1.0), "8000");
  EXPECT_EQ(OverallBitRateValue(1, 3.0), "3");  // (8000 + 1500) / 3000, truncated
  EXPECT_EQ(OverallBitRateValue(0, 5), std::nullopt);
  EXPECT_EQ(OverallBitRateValue(1000, 0.0004), std::nullopt);  // rounds to 0 ms
  EXPECT_EQ(OverallBitRateValue(1000, -1), std::nullopt);
  // Sizes whose bit count overflows 64 bits still divide correctly.
  EXPECT_EQ(OverallBitRateValue(int64_t{4} << 60, 4611686018427387.904), "8000");
  EXPECT_EQ(RemainingStreamSizeValue(100, 100), "0");
  EXPECT_EQ(RemainingStreamSizeValue(100, 0), std::nullopt);
  EXPECT_EQ(RemainingStreamSizeValue(100, 101), std::nullopt);
  EXPECT_EQ(RemainingStreamSizeValue(100, 40), "60");
}

TEST(StreamStats, SumsSortsAndLines) {
  std::vector<Stream> streams = {SeededStream("Audio", {{"StreamSize", "100"}}),
                                 SeededStream("Video", {{"StreamSize", "1000"}}),
                                 SeededStream("Text", {{"StreamSize", "abc"}}), SeededStream("Video", {})};
  Stream withNode;
  withNode.Kind = "Audio";
  withNode.canonicalSeed.push_back(
      FieldEntry{.Name = "StreamSize", .Value = "5", .Options = {.ShowStructured = true}, .Node = StructuredNode::String("5")});
  streams.push_back(withNode);
  EXPECT_EQ(SumCanonicalStreamSizes(streams), 1100);
  EXPECT_EQ(SumCanonicalStreamSizes({}), 0);

  streams.push_back(SeededStream("Chapters", {}));
  SortStreams(streams);
  std::vector<std::string> kinds;
  for (const Stream& s : streams) kinds.push_back(s.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Chapters", "Video", "Video", "Audio", "Audio", "Text"}));
  EXPECT_EQ(SeedValue(streams[1].canonicalSeed, "StreamSize"), "1000");  // stable among videos

  std::vector<Field> fields = AddStreamDuration({}, 61.5);
  fields = AddStreamDuration(fields, 10);  // the first line stays
  fields = AddStreamBitrate(fields, 0);
  fields = AddStreamBitrate(fields, 128000);
  EXPECT_EQ(fields, (std::vector<Field>{{"Duration", "1 min 1 s"}, {"Bit rate", "128 kb/s"}}));

  EXPECT_EQ(OverallBitRateModeForKind({SeededStream("Video", {{"BitRate_Mode", "Constant"}}), SeededStream("Video", {}),
                                       SeededStream("Video", {{"BitRate_Mode", "VBR"}})},
                                      "Video"),
            "Variable");
  EXPECT_EQ(OverallBitRateModeForKind({SeededStream("Audio", {{"BitRate_Mode", "Constant"}}),
                                       SeededStream("Audio", {{"BitRate_Mode", "Something"}})},
                                      "Audio"),
            "Constant");
  EXPECT_EQ(NormalizedBitRateMode("cbr"), "Constant");
  EXPECT_EQ(NormalizedBitRateMode("constant"), "constant");
}

TEST(StreamStats, GeneralDurationLines) {
  struct Row {
    std::string format;
    std::vector<Field> want;
  };
  const ContainerInfo info{.DurationSeconds = 10, .HasDuration = true};
  const std::vector<Row> rows = {
      {"FLAC", {{"Duration", "10 s 0 ms"}, {"Overall bit rate mode", "Variable"}, {"Overall bit rate", "8 000 b/s"}}},
      {"Ogg", {{"Duration", "10 s 0 ms"}, {"Overall bit rate", "8 000 b/s"}}},
      {"Matroska", {{"Duration", "10 s 0 ms"}, {"Overall bit rate", "8 000 b/s"}}},
      {"DVD Video", {}},
  };
  for (const Row& row : rows) {
    Stream general;
    AppendGeneralDurationLines(general, info, row.format, 10000);
    EXPECT_EQ(general.Fields, row.want) << row.format;
  }
  Stream general;
  AppendGeneralDurationLines(general, {.DurationSeconds = 10, .HasDuration = true, .BitRateMode = "Constant"},
                             "MPEG-TS", 10000);
  EXPECT_EQ(general.Fields[1], (Field{"Overall bit rate mode", "Constant"}));
  Stream none;
  AppendGeneralDurationLines(none, {}, "FLAC", 10000);
  EXPECT_TRUE(none.Fields.empty());
}

TEST(StreamStats, FinalizeCarriesDisplayedLinesIntoTheSeed) {
  Stream general = SeededStream("General", {{"Format", "Matroska"}});
  ReplaceCanonicalSeedText(&general, "Writing library", "from the seed");
  general.Fields = {{"Format", "ignored"}, {"Duration", "1 min 1 s"}, {"Writing library", "from the lines"},
                    {"Custom label", "x"}};
  FinalizeCanonicalGeneralFields(&general);
  EXPECT_EQ(SeedValue(general.canonicalSeed, "Format"), "Matroska");  // the seed wins
  EXPECT_EQ(SeedValue(general.canonicalSeed, "Duration"), "61000");   // seconds to milliseconds
  EXPECT_EQ(SeedText(general.canonicalSeed, "Writing library"), "from the seed");
  EXPECT_EQ(SeedText(general.canonicalSeed, "Custom label"), "x");
  FinalizeCanonicalGeneralFields(nullptr);
}

TEST(VideoFrameRate, StandardRates) {
  struct Row {
    double in, want;
  };
  for (const Row& row : std::vector<Row>{{29.971, 29.97},
                                         {29.9705, 29.9705},
                                         {29.98, 29.97},
                                         {59.96, 59.94},
                                         {30.0, 30.0},
                                         {23.974, 23.976},
                                         {23.952, 23.952},  // lower bounds are excluded
                                         {25.02, 25},
                                         {12.5, 12.5},
                                         {47.95, 47.952}}) {
    EXPECT_DOUBLE_EQ(RoundVideoFrameRate(row.in), row.want) << row.in;
  }
}

Stream Video(std::initializer_list<std::pair<const char*, const char*>> values, std::string rateText = "") {
  Stream s = SeededStream("Video", values);
  if (!rateText.empty()) ReplaceCanonicalSeedText(&s, "Frame rate", rateText);
  return s;
}

TEST(VideoFrameRate, Normalisation) {
  {
    SCOPED_TRACE("nominal merges into a near-equal rate");
    std::vector<Stream> v = {Video({{"FrameRate", "23.974"}, {"FrameRate_Nominal", "23.976"}}, "23.974 FPS")};
    NormalizeVideoFrameRates(nullptr, v);
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate"), "23.976");
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate_Nominal"), std::nullopt);
    EXPECT_EQ(SeedText(v[0].canonicalSeed, "Frame rate"), "23.976 (23976/1000) FPS");
  }
  {
    SCOPED_TRACE("a distant nominal stays");
    std::vector<Stream> v = {Video({{"FrameRate", "23.976"}, {"FrameRate_Nominal", "25.000"}})};
    NormalizeVideoFrameRates(nullptr, v);
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate_Nominal"), "25.000");
  }
  {
    SCOPED_TRACE("29.971 snaps to 29.970 with its ratio");
    std::vector<Stream> v = {
        Video({{"FrameRate", "29.971"}, {"Width", "1920"}, {"Height", "1080"}, {"BitRate", "10000000"}}, "29.971 FPS")};
    NormalizeVideoFrameRates(nullptr, v);
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate"), "29.970");
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate_Num"), "29970");
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate_Den"), "1000");
    EXPECT_EQ(SeedText(v[0].canonicalSeed, "Frame rate"), "29.970 (29970/1000) FPS");
    EXPECT_EQ(SeedText(v[0].canonicalSeed, "Bits/(Pixel*Frame)"), "0.161");
  }
  {
    SCOPED_TRACE("30.000 and 29.9705 are left alone");
    std::vector<Stream> v = {Video({{"FrameRate", "30.000"}}, "30.000 FPS"), Video({{"FrameRate", "29.9705"}})};
    NormalizeVideoFrameRates(nullptr, v);
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate"), "30.000");
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate_Num"), std::nullopt);
    EXPECT_EQ(SeedValue(v[1].canonicalSeed, "FrameRate"), "29.9705");
  }
  {
    SCOPED_TRACE("an original-rate ratio keeps the rates unrounded");
    std::vector<Stream> v = {Video({{"FrameRate", "29.971"}, {"FrameRate_Original_Num", "30000"}})};
    NormalizeVideoFrameRates(nullptr, v);
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate"), "29.971");
  }
  {
    SCOPED_TRACE("an original rate equal to the rate goes");
    std::vector<Stream> v = {Video({{"FrameRate", "24.000"}, {"FrameRate_Original", "24.000"}}),
                             Video({{"FrameRate", "23.976"}, {"FrameRate_Original", "24.000"}})};
    NormalizeVideoFrameRates(nullptr, v);
    EXPECT_EQ(SeedValue(v[0].canonicalSeed, "FrameRate_Original"), std::nullopt);
    EXPECT_EQ(SeedValue(v[1].canonicalSeed, "FrameRate_Original"), "24.000");
  }
  {
    SCOPED_TRACE("the General rate is the first video's");
    Stream general = SeededStream("General", {{"FrameRate", "1.000"}});
    general.Fields = {{"Format", "Matroska"}, {"Frame rate", "1.000 FPS"}, {"Duration", "1 s"}};
    std::vector<Stream> v = {SeededStream("Audio", {}), Video({{"FrameRate", "25.000"}}), Video({{"FrameRate", "50.000"}})};
    NormalizeVideoFrameRates(&general, v);
    EXPECT_EQ(SeedValue(general.canonicalSeed, "FrameRate"), "25.000");
    EXPECT_EQ(general.Fields,
              (std::vector<Field>{{"Format", "Matroska"}, {"Duration", "1 s"}, {"Frame rate", "25.000 FPS"}}));
    Stream noVideo = general;
    std::vector<Stream> audio = {SeededStream("Audio", {})};
    NormalizeVideoFrameRates(&noVideo, audio);
    EXPECT_EQ(noVideo.Fields, general.Fields);
  }
}

}  // namespace driver_rules_test
}  // namespace strev::mediaanalyzer
