// The in-band probes the cluster scan feeds, one frame at a time.
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace matroska_scan_probes_test {

using Bytes = std::vector<uint8_t>;

TEST(MatroskaProbes, LengthPrefixedToAnnexB) {
  Bytes big = {0x00, 0x00, 0x03, 0xE8};
  big.resize(4 + 1000, 0x65);
  Bytes bigWant = {0, 0, 0, 1};
  bigWant.resize(4 + 256, 0x65);
  struct Case {
    const char* name;
    Bytes in;
    int64_t lengthSize;
    Bytes want;
  };
  const Case cases[] = {
      {"zero length ends", {0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 0, 0}, 4, {0, 0, 0, 1, 0xAA, 0xBB}},
      {"units cut to 256 bytes", big, 4, bigWant},
      {"length past the end", {0, 0, 0, 9, 0xAA}, 4, {}},
      {"two-byte lengths", {0, 1, 0x09, 0, 2, 0x41, 0x42}, 2, {0, 0, 0, 1, 0x09, 0, 0, 0, 1, 0x41, 0x42}},
      {"length size 5", {0, 0, 0, 0, 1, 0x09}, 5, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(H264LengthPrefixedToAnnexB(c.in, c.lengthSize), c.want) << c.name;
  }
}

TEST(MatroskaProbes, TMPGEncLibraryKeepsItsFirstHit) {
  MatroskaVideoProbes probes;
  probes[1].codec = "MPEG Video";
  const std::string first = std::string("\x00\x00\x01\xB2", 4) + "Encoded by TMPGEnc 4.0 XPress\0tail";
  const std::string first0 = first + std::string(1, '\0');
  ProbeMatroskaVideo(probes, 1, Bytes(first0.begin(), first0.end()));
  EXPECT_EQ(probes[1].writingLib, "Encoded by TMPGEnc 4.0 XPress");
  const std::string second = "encoded by tmpgenc 5";
  ProbeMatroskaVideo(probes, 1, Bytes(second.begin(), second.end()));
  EXPECT_EQ(probes[1].writingLib, "Encoded by TMPGEnc 4.0 XPress");
}

TEST(MatroskaProbes, MPEG4WaitsForAVideoObjectLayer) {
  MatroskaVideoProbes probes;
  probes[1].codec = "MPEG-4 Visual";
  ProbeMatroskaVideo(probes, 1, Bytes{0x00, 0x00, 0x01, 0xB0, 0x01});  // sequence header only
  EXPECT_FALSE(probes[1].mpeg4Seen);
  ProbeMatroskaVideo(probes, 1, Bytes{0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40});
  EXPECT_TRUE(probes[1].mpeg4Seen);
  EXPECT_EQ(probes[1].mpeg4Data.size(), 12u);
}

// An MPEG-1 Layer III frame of 128 kbit/s at 44100 Hz, stereo, with an "Info" tag after the 32
// bytes of side information: 500 frames, 100000 bytes.
Bytes InfoFrame() {
  Bytes f(417, 0);
  f[0] = 0xFF;
  f[1] = 0xFB;
  f[2] = 0x90;
  f[3] = 0x00;
  const uint8_t tag[] = {'I', 'n', 'f', 'o', 0, 0, 0, 3, 0, 0, 0x01, 0xF4, 0x00, 0x01, 0x86, 0xA0};
  std::copy(std::begin(tag), std::end(tag), f.begin() + 36);
  const std::string lame = "LAME3.100";
  std::copy(lame.begin(), lame.end(), f.begin() + 156);
  return f;
}

TEST(MatroskaProbes, MP3InfoTagKeepsCounting) {
  MatroskaAudioProbes probes;
  probes[1].format = "MPEG Audio";
  ProbeMatroskaAudio(probes, 1, InfoFrame(), 417, false);
  const MatroskaAudioProbe& p = probes[1];
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.mp3XingTag, "Info");
  EXPECT_EQ(p.mp3FrameCount, 500);
  EXPECT_EQ(p.mp3PayloadBytes, 100000 - 417);
  EXPECT_EQ(p.mp3Library, "LAME3.100");
  EXPECT_TRUE(p.collect);
  Bytes joint = InfoFrame();
  joint[3] = 0x60;  // joint stereo, mode extension 2
  for (int i = 0; i < 512; ++i) ProbeMatroskaAudio(probes, 1, joint, 417, false);
  EXPECT_EQ(p.mp3FramesObserved, 512);
  EXPECT_EQ(p.mp3ModeExtCounts[2], 512);
  EXPECT_FALSE(p.collect);

  // Without a tag one frame finishes the probe.
  MatroskaAudioProbes plain;
  plain[1].format = "MPEG Audio";
  Bytes untagged(417, 0);
  std::copy(joint.begin(), joint.begin() + 4, untagged.begin());
  ProbeMatroskaAudio(plain, 1, untagged, 417, false);
  EXPECT_TRUE(plain[1].ok);
  EXPECT_FALSE(plain[1].collect);
}

// The first DTS frame ffmpeg writes, with extension-substream markers appended.
TEST(MatroskaProbes, DTSHDMarkers) {
  const Bytes stream =
      testing::FFmpegAudio(2, "stereo", 48000, 0.1, {"-c:a", "dca", "-strict", "-2", "-b:a", "768k"}, "dts");
  ASSERT_GT(stream.size(), 2048u);
  const Bytes core(stream.begin(), stream.begin() + 2048);
  struct Case {
    const char* name;
    Bytes tail;
    bool hd, xll, xbr, dtsx, imax;
  };
  const Case cases[] = {
      {"no substream", {}, false, false, false, false, false},
      {"substream only", {0x64, 0x58, 0x20, 0x25, 0, 0, 0, 0}, true, false, false, false, false},
      {"IMAX", {0x64, 0x58, 0x20, 0x25, 0xF1, 0x40, 0x00, 0xD7}, true, false, false, true, true},
      {"XBR and DTS:X", {0x64, 0x58, 0x20, 0x25, 0x65, 0x5E, 0x31, 0x5E, 0x02, 0x00, 0x08, 0x50}, true, false, true,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = core;
    data.insert(data.end(), c.tail.begin(), c.tail.end());
    MatroskaAudioProbes probes;
    probes[1].format = "DTS";
    ProbeMatroskaAudio(probes, 1, data, static_cast<int64_t>(data.size()), false);
    const DTSInfo& d = probes[1].dts;
    ASSERT_TRUE(probes[1].ok);
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.hd, c.hd);
    EXPECT_EQ(d.hdXLL, c.xll);
    EXPECT_EQ(d.hdXBR, c.xbr);
    EXPECT_EQ(d.hdDTSX, c.dtsx);
    EXPECT_EQ(d.hdIMAX, c.imax);
  }
}

TEST(MatroskaProbes, AC3FrameSizeMustAgreeWithTheBlock) {
  const Bytes stream = testing::FFmpegAudio(2, "stereo", 48000, 0.1, {"-c:a", "ac3", "-b:a", "192k"}, "ac3");
  const size_t frame = 768;  // 192 kbit/s at 48 kHz: 1536 samples in 32 ms
  ASSERT_GE(stream.size(), 2 * frame);
  const Bytes one(stream.begin(), stream.begin() + frame);
  struct Case {
    const char* name;
    int64_t frameSize;
    bool laced;
    bool accepted;
  };
  const Case cases[] = {
      {"whole frame", 768, false, true},
      {"unlaced block frame shorter than the parsed size", 700, false, false},
      {"unlaced block frame longer", 900, false, true},
      {"laced block needs the exact size", 900, true, false},
      {"laced exact", 768, true, true},
  };
  for (const Case& c : cases) {
    MatroskaAudioProbes probes;
    probes[1].format = "AC-3";
    probes[1].collect = true;
    ProbeMatroskaAudio(probes, 1, one, c.frameSize, c.laced);
    EXPECT_EQ(probes[1].ok, c.accepted) << c.name;
  }
  // A damaged frame fails its CRC.
  Bytes damaged = one;
  damaged[100] ^= 0xFF;
  MatroskaAudioProbes probes;
  probes[1].format = "AC-3";
  probes[1].collect = true;
  ProbeMatroskaAudio(probes, 1, damaged, 768, false);
  EXPECT_FALSE(probes[1].ok);
}

TEST(MatroskaProbes, EAC3TwoFramesInOneCall) {
  const Bytes stream = testing::FFmpegAudio(2, "stereo", 48000, 0.1, {"-c:a", "eac3", "-b:a", "192k"}, "eac3");
  const size_t frame = 768;
  ASSERT_GE(stream.size(), 2 * frame);
  const Bytes two(stream.begin(), stream.begin() + 2 * frame);
  MatroskaAudioProbes probes;
  probes[1].format = "E-AC-3";
  probes[1].collect = probes[1].parseJOC = true;
  ProbeMatroskaAudio(probes, 1, two, static_cast<int64_t>(two.size()), false);
  EXPECT_TRUE(probes[1].ok);
  EXPECT_EQ(probes[1].info.framesMerged, 2);
}

}  // namespace matroska_scan_probes_test
}  // namespace strev::mediaanalyzer
