#include "mediaanalyzer/internal/value_formatters.h"

#include <gtest/gtest.h>

#include <limits>

#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ps_stream.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/x264.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace value_formatters_test {

TEST(ValueFormattersTest, Thousands) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {{1234567, "1 234 567"}, {123, "123"}, {1000, "1 000"}, {-1234, "-1 234"}, {-123, "- 123"}, {0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.n), c.want) << c.n;
}

TEST(ValueFormattersTest, Bytes) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {
      {512, "512 Bytes"},
      {1023, "1023 Bytes"},
      {-5, "-5 Bytes"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {10485760, "10.0 MiB"},
      {157286400, "150 MiB"},
      {4700000000, "4.38 GiB"},
      {1048064, "1024 KiB"},
      {int64_t{1} << 60, "1024 PiB"},
      {std::numeric_limits<int64_t>::max(), "8192 PiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.n), c.want) << c.n;
}

TEST(ValueFormattersTest, Duration) {
  struct Case {
    double s;
    const char* want;
  } cases[] = {
      {0.5, "500 ms"},
      {0.0004, "0 ms"},
      {5.25, "5 s 250 ms"},
      {0.9996, "1 s 0 ms"},
      {61.7, "1 min 1 s"},
      {59.5, "1 min 0 s"},
      {58.5, "58 s 500 ms"},
      {119.9, "1 min 59 s"},
      {3599.9, "59 min 59 s"},
      {3600, "1 h 0 min"},
      {5400.5, "1 h 30 min"},
      {7199.99, "1 h 59 min"},
      {172861, "48 h 1 min"},
      {0, ""},
      {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.s), c.want) << c.s;
}

TEST(ValueFormattersTest, Bitrate) {
  struct Case {
    double bps;
    const char* want;
  } cases[] = {
      {9999, "9 999 b/s"},
      {10000, "10 000 b/s"},
      {10000.9, "10 000 b/s"},
      {10001, "10.0 kb/s"},
      {50500, "50.5 kb/s"},
      {99950, "99.9 kb/s"},
      {100000, "100.0 kb/s"},
      {100001, "100 kb/s"},
      {128000, "128 kb/s"},
      {1509000, "1 509 kb/s"},
      {10000000, "10 000 kb/s"},
      {10000001, "10.0 Mb/s"},
      {25000000, "25.0 Mb/s"},
      {150000000, "150 Mb/s"},
      {1234567890, "1 235 Mb/s"},
      {10000000000, "10 000 Mb/s"},
      {24500000000, "24.5 Gb/s"},
      {0, ""},
      {-3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBitrate(c.bps), c.want) << c.bps;
  EXPECT_EQ(FormatBitrateKbps(1509), "1 509 kb/s");
}

TEST(ValueFormattersTest, SmallFormatters) {
  EXPECT_EQ(FormatPixels(1920), "1 920 pixels");
  EXPECT_EQ(FormatPixels(1), "1 pixels");
  EXPECT_EQ(FormatPixels(0), "");
  EXPECT_EQ(FormatChannels(0), "");
  EXPECT_EQ(FormatChannels(1), "1 channel");
  EXPECT_EQ(FormatChannels(6), "6 channels");
  EXPECT_EQ(FormatSampleRate(48000), "48.0 kHz");
  EXPECT_EQ(FormatSampleRate(44100), "44.1 kHz");
  EXPECT_EQ(FormatSampleRate(22050), "22.1 kHz");
  EXPECT_EQ(FormatSampleRate(11025), "11.0 kHz");
  EXPECT_EQ(FormatSampleRate(800), "800 Hz");
  EXPECT_EQ(FormatSampleRate(0), "");
  EXPECT_EQ(FormatID(4113), "4113 (0x1011)");
  EXPECT_EQ(FormatID(0), "0 (0x0)");
  EXPECT_EQ(FormatIDPair(189, 128), "189 (0xBD)-128 (0x80)");
  EXPECT_EQ(FormatStreamSize(1000000000, 4000000000), "954 MiB (25%)");
  EXPECT_EQ(FormatStreamSize(3, 1000), "3 Bytes (0%)");
  EXPECT_EQ(FormatStreamSize(0, 1000), "");
  EXPECT_EQ(FormatBitsPerPixelFrame(1920, 1080, 5000000, 24000.0 / 1001), "0.101");
  EXPECT_EQ(FormatBitsPerPixelFrame(1920, 1080, 10000000, 25), "0.193");
  EXPECT_EQ(FormatBitsPerPixelFrame(0, 1080, 10000000, 25), "");
  EXPECT_EQ(FormatBitsPerPixelFrame(1920, 1080, 10000000, 0), "");
}

TEST(ValueFormattersTest, AspectRatio) {
  struct Case {
    uint64_t w, h;
    const char* want;
  } cases[] = {
      {1920, 1080, "16:9"},  {720, 576, "5:4"},      {1440, 1080, "4:3"},   {720, 480, "3:2"},
      {1920, 1200, "16:10"}, {1920, 1040, "1.85:1"}, {1920, 816, "2.35:1"}, {2048, 858, "2.39:1"},
      {1920, 800, "2.40:1"}, {1000, 1000, "1.000"},  {1400, 1000, "1.400"}, {2760, 1000, "2.760"},
      {155, 100, "16:10"},   {2395, 1000, "2.40:1"}, {182, 100, "1.85:1"},  {9, 16, "9:16"},
      {0, 1080, ""},         {1920, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAspectRatio(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(ValueFormattersTest, FrameRates) {
  EXPECT_EQ(FormatFrameRate(25), "25.000 FPS");
  EXPECT_EQ(FormatFrameRate(23.976), "23.976 FPS");
  EXPECT_EQ(FormatFrameRate(0), "");
  EXPECT_EQ(FormatFrameRateRatio(30000, 1001), "29.970 (30000/1001) FPS");
  EXPECT_EQ(FormatFrameRateRatio(25, 1), "25.000 FPS");
  EXPECT_EQ(FormatFrameRateRatio(0, 1), "");
  EXPECT_EQ(FormatFrameRateWithRatio(23.976), "23.976 (24000/1001) FPS");
  EXPECT_EQ(FormatFrameRateWithRatio(29.97), "29.970 (30000/1001) FPS");
  EXPECT_EQ(FormatFrameRateWithRatio(29.9), "29.900 FPS");
  EXPECT_EQ(FormatFrameRateWithRatio(25), "25.000 FPS");
  EXPECT_EQ(FormatFrameRateWithRatio(12.5), "12.500 FPS");
  EXPECT_EQ(FormatFrameRateWithRatio(-1), "");
}

TEST(ValueFormattersTest, ChannelsAndAACBitRates) {
  EXPECT_EQ(ChannelLayout(6), "C L R Ls Rs LFE");
  EXPECT_EQ(ChannelLayout(8), "C L R Ls Rs Lb Rb LFE");
  EXPECT_EQ(ChannelLayout(0), "");
  EXPECT_EQ(ChannelLayout(9), "");
  EXPECT_EQ(AppendChannelFields({}, 0), (std::vector<Field>{}));
  EXPECT_EQ(AppendChannelFields({{"Format", "AAC"}}, 1),
            (std::vector<Field>{{"Format", "AAC"}, {"Channel(s)", "1 channel"}, {"Channel layout", "M"}}));
  EXPECT_EQ(AppendChannelFields({}, 10), (std::vector<Field>{{"Channel(s)", "10 channels"}}));

  struct Case {
    int64_t in, want;
  } cases[] = {{46000, 48000}, {50000, 48000}, {50001, 50001}, {64826, 64826}, {128000, 128000}, {674730, 661500}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeAACBitRate(c.in), c.want) << c.in;
}

TEST(SharedValueHelpersTest, DelaysAndAudioFrameRates) {
  EXPECT_EQ(FormatDelayMs(0), "0 ms");
  EXPECT_EQ(FormatDelayMs(999), "999 ms");
  EXPECT_EQ(FormatDelayMs(-5), "-5 ms");
  EXPECT_EQ(FormatDelayMs(1500), "1 s 500 ms");
  EXPECT_EQ(FormatDelayMs(-61000), "-1 min 1 s");
  EXPECT_EQ(FormatAudioFrameRate(1536, 31.25), "31.250 FPS (1536 SPF)");
  EXPECT_EQ(FormatAudioFrameRate(0, 31.25), "");
  EXPECT_EQ(FormatAudioFrameRate(1536, 0), "");
}

TEST(SharedValueHelpersTest, LevelsLibrariesAndBitrates) {
  EXPECT_EQ(FormatAVCLevel(41), "L4.1");
  EXPECT_EQ(FormatAVCLevel(40), "L4");
  EXPECT_EQ(FormatAVCLevel(9), "L0.9");
  EXPECT_EQ(FormatAVCLevel(51), "L5.1");
  EXPECT_EQ(FormatAVCLevel(0), "");

  EXPECT_EQ(CanonicalEncodedLibrary("x264 core 164"), "x264 - core 164");
  EXPECT_EQ(CanonicalEncodedLibrary("x264 - core 164"), "x264 - core 164");
  EXPECT_EQ(CanonicalEncodedLibrary("x265 3.5"), "x265 - 3.5");
  EXPECT_EQ(CanonicalEncodedLibrary("x265"), "x265");
  EXPECT_EQ(CanonicalEncodedLibrary("Lavc59"), "Lavc59");

  EXPECT_EQ(DecimalFractionDigits("12.345"), 3);
  EXPECT_EQ(DecimalFractionDigits("1.000000000"), 9);
  EXPECT_EQ(DecimalFractionDigits("12"), 0);
  EXPECT_EQ(DecimalFractionDigits("1.2.3"), 3);

  EXPECT_EQ(FindX264Bitrate("cabac=1 / rc=abr / bitrate=1500.5 / ratetol=1.0"), 1500500);
  EXPECT_EQ(FindX264Bitrate("bitrate=abc"), std::nullopt);
  EXPECT_EQ(FindX264Bitrate("bitrate=0"), std::nullopt);
  EXPECT_EQ(FindX264Bitrate("bitrate=1.2.3"), std::nullopt);
  EXPECT_EQ(FindX264Bitrate("crf=20"), std::nullopt);
}

TEST(SharedValueHelpersTest, DecimalSecondsToMilliseconds) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  } cases[] = {
      {"1.5", "1500"},
      {"-1.5", "-1500"},
      {"+1.5", "1500"},
      {" 2.25 ", "2250"},
      {".5", "500"},
      {"0.5", "500"},
      {"-.5", "-500"},
      {"5.", "5000"},
      {"5", "5000"},
      {"007.010", "7010"},
      {"0", "0"},
      {"-0", "0"},
      {"-0.000", "0"},
      {"00.000", "0"},
      {"0.0005", "0.5"},
      {"-0.0005", "-0.5"},
      {"12.3456789", "12345.6789"},
      {"1.2345000", "1234.5"},
      {"10.000001", "10000.001"},
      {"3600.000000", "3600000"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e3", std::nullopt},
      {"1,5", std::nullopt},
      {"- 1", std::nullopt},
      {"1a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalSecondsToMilliseconds(c.in), c.want) << c.in;
}

}  // namespace value_formatters_test
}  // namespace strev::mediaanalyzer
