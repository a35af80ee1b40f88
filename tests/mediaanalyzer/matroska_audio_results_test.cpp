// Audio probe results written into Matroska audio streams.
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_audio_results.h"
#include "mediaanalyzer/internal/matroska_info.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_audio_results_test {

using namespace testing;

MatroskaAudioProbe MP3Probe(uint8_t version, int sampleRate, int kbps) {
  MatroskaAudioProbe p;
  p.format = "MPEG Audio";
  p.ok = true;
  p.mp3.versionCode = version;
  p.mp3.layerCode = 1;
  p.mp3.sampleRate = sampleRate;
  p.mp3.bitRateKbps = kbps;
  p.mp3.channels = 2;
  return p;
}

std::string Value(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }

TEST(MatroskaAudioResults, MP3RatesAndCounts) {
  struct Case {
    uint8_t version;
    int sampleRate;
    const char* spf;
  };
  for (const Case& c : {Case{3, 44100, "1152"}, Case{2, 22050, "576"}}) {
    Stream s = SeededStream("Audio", {});
    ApplyMatroskaMP3Probe(s, MP3Probe(c.version, c.sampleRate, 128));
    EXPECT_EQ(Value(s, "SamplesPerFrame"), c.spf);
    EXPECT_EQ(Value(s, "FrameRate"), "38.281");
    EXPECT_EQ(Value(s, "BitRate_Mode"), "Constant");
    EXPECT_EQ(Value(s, "BitRate"), "128000");
  }

  MatroskaAudioProbe xing = MP3Probe(3, 48000, 128);
  xing.mp3XingTag = "Xing";
  xing.mp3FrameCount = 1000;
  xing.mp3PayloadBytes = 3000000;
  Stream s = SeededStream("Audio", {});
  ApplyMatroskaMP3Probe(s, xing);
  EXPECT_EQ(Value(s, "Duration"), "24000");
  EXPECT_EQ(Value(s, "StreamSize"), "3000000");
  EXPECT_EQ(Value(s, "BitRate"), "1000000");
  EXPECT_EQ(Value(s, "BitRate_Mode"), "Variable");

  Stream declared = SeededStream("Audio", {{"Duration", "26122"}});
  ApplyMatroskaMP3Probe(declared, MP3Probe(3, 44100, 128));
  EXPECT_EQ(Value(declared, "FrameCount"), "999");
}

TEST(MatroskaAudioResults, MP3LibraryWithoutInventedSettings) {
  struct Case {
    const char* library;
    const char* want;
  };
  for (const Case& c : {Case{"LAME3.100 (beta)", "LAME3.100"}, Case{"LAME3.100UUU", "LAME3.100U"}, Case{"LAME3.99r", "LAME3.99r"},
                        Case{"LAMEish", "LAMEish"}, Case{"Lavc59", "Lavc59"}}) {
    MatroskaAudioProbe p = MP3Probe(3, 44100, 64);
    p.mp3Library = c.library;
    Stream s = SeededStream("Audio", {});
    ApplyMatroskaMP3Probe(s, p);
    EXPECT_EQ(Value(s, "Encoded_Library"), c.want);
    EXPECT_EQ(Value(s, "Encoded_Library_Settings"), "");  // nothing the file does not state
  }
}

TEST(MatroskaAudioResults, DTSBitRateEquivalence) {
  EXPECT_TRUE(MatroskaDTSBitRatesEquivalent(1509000, SeededStream("Audio", {{"BitRate", "1509001"}})));
  EXPECT_FALSE(MatroskaDTSBitRatesEquivalent(1509000, SeededStream("Audio", {{"BitRate", "1509002"}})));
  EXPECT_FALSE(MatroskaDTSBitRatesEquivalent(1509000, SeededStream("Audio", {})));
  EXPECT_FALSE(MatroskaDTSBitRatesEquivalent(0, SeededStream("Audio", {{"BitRate", "0"}})));
}

TEST(MatroskaAudioResults, AACMissingEnd) {
  std::vector<Stream> streams = {SeededStream("Audio", {{"Format", "AAC"}})};
  MatroskaAudioProbes probes;
  probes[1].format = "AAC";
  probes[1].ok = probes[1].aacMissingEnd = true;
  ApplyMatroskaAudioProbes(streams, probes);
  EXPECT_EQ(SeedText(streams[0].canonicalSeed, "Errors"), "Missing ID_END");
  const StructuredNode* extra = CanonicalSeedStructuredNode(&streams[0], "extra");
  ASSERT_NE(extra, nullptr);
  ASSERT_FALSE(extra->Object.empty());
  EXPECT_EQ(extra->Object.front().Key, "Errors");
}

// A whole Matroska AC-3 track: track entry, scan and probe results; the facts follow from the
// ffmpeg command line (mono, -dialnorm -27).
TEST(MatroskaAudioResults, FFmpegMonoAC3) {
  const auto file = FFmpegAudio(1, "mono", 48000, 0.5, {"-c:a", "ac3", "-dialnorm", "-27"}, "mkv");
  std::vector<Stream> streams;
  int64_t segStart = 0, segSize = 0;
  WalkEbml(file, [&](const EbmlElement& segment) {
    if (segment.id != 0x18538067) return;
    segStart = static_cast<int64_t>(segment.dataOffset);
    segSize = static_cast<int64_t>(segment.data.size());
    MatroskaInfo info;
    WalkEbml(segment.data, [&](const EbmlElement& e) {
      if (e.id == 0x1549A966) info = ParseMatroskaInfo(e.data);
      if (e.id == 0x1654AE6B && streams.empty()) {
        streams = ParseMatroskaTracks(e.data, info.durationPrecision, info.timecodeScale, info.durationSeconds).streams;
      }
    });
  });
  ASSERT_EQ(streams.size(), 1u);
  MatroskaAudioProbes probes;
  probes[1].format = "AC-3";
  probes[1].collect = true;
  probes[1].targetPackets = 300;
  MatroskaVideoProbes video;
  MatroskaMemorySource source(file);
  MatroskaScanInput in;
  in.trackCount = 1;
  const auto scan = ScanMatroskaClusters(source, segStart, segSize, probes, video, in);
  ASSERT_TRUE(scan.ok);
  ApplyMatroskaAudioProbes(streams, probes);
  EXPECT_EQ(Value(streams[0], "ChannelLayout"), "M");
  EXPECT_EQ(Value(streams[0], "Channels"), "1");
  const StructuredNode* extra = CanonicalSeedStructuredNode(&streams[0], "extra");
  ASSERT_NE(extra, nullptr);
  std::string dialnorm;
  for (const auto& m : extra->Object) {
    if (m.Key == "dialnorm") dialnorm = m.Value.Text;
  }
  EXPECT_EQ(dialnorm, "-27");
}

}  // namespace matroska_audio_results_test
}  // namespace strev::mediaanalyzer
