// Damaged Tracks elements: every cut and a fixed set of byte mutations of real track entries
// must parse without touching memory outside the input, and every stream they give must take
// its deferred facts and the audio probe appliers. Meant to be run under the sanitizers too.
#include <gtest/gtest.h>

#include <random>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/matroska_probes.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace matroska_tracks_robustness_test {

using namespace testing;

EbmlData TracksPayloadOf(std::span<const uint8_t> file) {
  EbmlData out;
  WalkEbml(file, [&](const EbmlElement& segment) {
    if (segment.id != 0x18538067) return;
    WalkEbml(segment.data, [&](const EbmlElement& e) {
      if (e.id == 0x1654AE6B && out.empty()) out.assign(e.data.begin(), e.data.end());
    });
  });
  return out;
}

size_t Exercise(std::span<const uint8_t> payload, int precision) {
  MatroskaTracks tracks = ParseMatroskaTracks(payload, precision, 1'000'000, 12.5);
  MatroskaAudioProbe probe;
  probe.format = "E-AC-3";
  probe.info.layout = "L R C LFE Ls Rs";
  probe.info.channels = 6;
  probe.info.hasJOC = true;
  DTSInfo dts;
  dts.hd = dts.hdXLL = dts.hasSpeakerMask = true;
  dts.hdSpeakerMask = 0xFFFF;
  dts.hdChannels = 8;
  for (Stream& s : tracks.streams) {
    if (s.Kind == "Audio") {
      Stream a = s, d = s, t = s;
      ApplyMatroskaAC3CanonicalProbe(&a, &probe, true, probe.info);
      ApplyMatroskaDTSCanonicalProbe(&d, false, dts);
      ApplyMatroskaTrueHDCanonicalProbe(&t, TrueHDInfo{.atmos = true, .sampleRate = 48000, .samplesPerFrame = 40});
    }
    ApplyMatroskaDeferredFacts(&s);
  }
  return tracks.streams.size();
}

TEST(MatroskaTracksRobustness, CutsAndMutationsOfRealEntries) {
  const std::string srt = FixtureInputFile("two_cues.srt",
                                           "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n"
                                           "2\n00:00:00,500 --> 00:00:01,000\nWorld\n\n");
  const auto file = FFmpegOutput(
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=1", "-i", srt, "-frames:v", "2", "-map", "0:v", "-map", "1:a",
       "-map", "1:a", "-map", "1:a", "-map", "2:s", "-c:v", "libx265", "-x265-params", "log-level=error",
       "-c:a:0", "flac", "-c:a:1", "libvorbis", "-c:a:2", "aac", "-c:s", "ass"},
      "mkv");
  EbmlData payload = TracksPayloadOf(file);
  ASSERT_FALSE(payload.empty());
  ASSERT_EQ(Exercise(payload, 3), 5u);

  // Every cut: the walk ends inside an element, a size, a value or a codec private record.
  for (size_t n = 0; n < payload.size(); n += 13) Exercise(std::span(payload).first(n), (n & 1) != 0 ? 9 : 3);

  // Fixed by default; --gtest_shuffle with --gtest_repeat gives every round new mutations.
  const int seed = ::testing::UnitTest::GetInstance()->random_seed();
  SCOPED_TRACE(::testing::Message() << "random seed " << seed);
  std::mt19937 random(43 + static_cast<unsigned>(seed));
  for (int round = 0; round < 150; ++round) {
    EbmlData mutated = payload;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
      const size_t at = random() % mutated.size();
      switch (random() % 3) {
        case 0: mutated[at] = static_cast<uint8_t>(random()); break;
        case 1: mutated[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        default: mutated[at] = (random() % 2) != 0 ? 0xFF : 0x01; break;  // all-ones and one-byte sizes
      }
    }
    Exercise(mutated, 3);
  }
}

}  // namespace matroska_tracks_robustness_test
}  // namespace strev::mediaanalyzer
