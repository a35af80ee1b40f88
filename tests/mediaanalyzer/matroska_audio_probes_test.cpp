#include "mediaanalyzer/internal/matroska_probes.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/internal/matroska_audio_seeds.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_audio_probes_test {

using namespace testing;

Stream SeededStream(std::vector<FieldEntry> seed) {
  Stream s;
  s.Kind = "Audio";
  s.canonicalSeed = std::move(seed);
  return s;
}

Stream AC3Track(std::string format, uint64_t channels, double durationSeconds = 10) {
  MatroskaAudioSeedInput in;
  in.format = std::move(format);
  in.codecID = in.format == "AC-3" ? "A_AC3" : "A_EAC3";
  in.channels = channels;
  in.samplingRate = 48000;
  in.duration = durationSeconds;
  in.durationPrecision = 3;
  return SeededStream(MatroskaAC3CanonicalSeed(in));
}

std::string ExtraMember(const Stream& s, std::string_view key) {
  const StructuredNode* extra = CanonicalSeedStructuredNode(&s, "extra");
  if (extra == nullptr) return "<absent>";
  for (const auto& m : extra->Object) {
    if (m.Key == key) return m.Value.Text;
  }
  return "<absent>";
}

TEST(MatroskaAC3Probe, FFmpegFramesGiveTheStreamFacts) {
  const auto raw = FFmpegAudio(6, "5.1", 48000, 1, {"-c:a", "ac3", "-b:a", "448k"}, "ac3");
  ASSERT_FALSE(raw.empty());
  MatroskaAudioProbe probe;
  probe.format = "AC-3";
  size_t at = 0;
  while (at < raw.size()) {
    const AC3FrameParse frame = ParseAC3Frame(std::span(raw).subspan(at));
    if (!frame.ok || frame.length <= 0) break;
    MergeFrame(probe.info, frame.info);
    at += static_cast<size_t>(frame.length);
  }
  ASSERT_GT(probe.info.framesMerged, 0);
  Stream s = AC3Track("AC-3", 6);
  ApplyMatroskaAC3CanonicalProbe(&s, &probe, false, probe.info);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate"), "448000");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Bit rate mode"), "Constant");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Frame rate"), "31.250 FPS (1536 SPF)");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "SamplesPerFrame"), "1536");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "SamplingCount"), "480000");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Channels"), "6");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Compression_Mode"), "Lossy");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format_Settings_Endianness"), "Big");
  EXPECT_EQ(SeedShownInXML(s.canonicalSeed, "ChannelPositions"), true);
  EXPECT_EQ(ExtraMember(s, "bsid"), "8");
  EXPECT_EQ(ExtraMember(s, "acmod"), "7");
  EXPECT_EQ(ExtraMember(s, "lfeon"), "1");
  EXPECT_NE(ExtraMember(s, "dialnorm"), "<absent>");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ServiceKind"), "CM");
}

TEST(MatroskaAC3Probe, DependentSubstreamWithObjectAudio) {
  MatroskaAudioProbe probe;
  probe.format = "E-AC-3";
  AC3Info r;
  r.bsid = 6;
  r.acmod = 7;
  r.lfeon = 1;
  r.channels = 8;
  r.layout = "L R C LFE Ls Rs Lb Rb";
  r.hasDependentACMod = true;
  r.dependentACMod = 2;
  r.dependentLFE = 0;
  r.hasJOC = true;
  r.jocObjects = 15;
  Stream s = AC3Track("E-AC-3", 8);
  ApplyMatroskaAC3CanonicalProbe(&s, &probe, true, r);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format"), "AC-3");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Format"), "E-AC-3 JOC");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Format/Info"), "Enhanced AC-3 with Joint Object Coding");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format_Profile"), "Blu-ray Disc");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format_AdditionalFeatures"), "Dep JOC");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Commercial name"), "Dolby Digital Plus with Dolby Atmos");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Complexity index"), "16");
  EXPECT_EQ(ExtraMember(s, "ComplexityIndex"), "16");
  EXPECT_EQ(ExtraMember(s, "bsid"), "16");
  EXPECT_EQ(ExtraMember(s, "acmod"), "7 / 2");
  EXPECT_EQ(ExtraMember(s, "lfeon"), "1 / 0");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelPositions"), "Front: L C R, Side: L R, Back: L R, LFE");
  const StructuredNode* extra = CanonicalSeedStructuredNode(&s, "extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->Object.front().Key, "ComplexityIndex") << "object-audio members come first";
}

TEST(MatroskaAC3Probe, LayoutsBitRatesAndStatistics) {
  struct Case {
    std::string layout;
    uint64_t channels;
    std::string want, positions;
  };
  const Case cases[] = {{"L R S", 3, "L R Cb", "Front: L R, Back: C"},
                        {"L R C LFE Cs", 5, "L R C LFE Cb", "Front: L C R, Back: C, LFE"},
                        {"L R C Ls Rs Lb Rb", 7, "L R C Ls Rs Lb Rb", "<absent>"}};
  MatroskaAudioProbe probe;
  probe.format = "AC-3";
  for (const auto& c : cases) {
    AC3Info r;
    r.layout = c.layout;
    r.channels = c.channels;
    Stream s = AC3Track("AC-3", c.channels);
    ApplyMatroskaAC3CanonicalProbe(&s, &probe, false, r);
    EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"), c.want) << c.layout;
    EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelPositions").value_or("<absent>"), c.positions) << c.layout;
  }
  EXPECT_EQ(MatroskaAC3ChannelLayout("  L   R  S "), "L R Cb");

  for (const auto& [stored, want] : {std::pair{"448010", "448000"}, std::pair{"640000", "640000"}}) {
    Stream s = AC3Track("AC-3", 2);
    ReplaceCanonicalSeedFill(&s, "BitRate", stored, "", "");
    AC3Info r;
    r.bitRateKbps = 448;
    ApplyMatroskaAC3CanonicalProbe(&s, &probe, false, r);
    EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate"), want) << stored;
  }

  AC3Info r;
  r.roomtyp = "Not indicated";
  r.hasRoomtyp = r.roomtypFirst = true;
  r.hasDynrng = true;
  r.dynrngDB = -3;
  EXPECT_EQ(ExtraMember(SeededStream({}), "roomtyp"), "<absent>");
  auto extras = MatroskaAC3CanonicalExtraFields(probe, false, "", r);
  for (const auto& kv : extras) EXPECT_NE(kv.Key, "roomtyp");
  for (const auto& kv : extras) EXPECT_NE(kv.Key, "dynrng") << "a single frame's dynrng needs DVD-Video";
  extras = MatroskaAC3CanonicalExtraFields(probe, false, "DVD-Video", r);
  bool dynrng = false;
  for (const auto& kv : extras) dynrng = dynrng || (kv.Key == "dynrng" && kv.Val == "-3.00");
  EXPECT_TRUE(dynrng);

  Stream noDuration = AC3Track("AC-3", 2, 0);
  ReplaceCanonicalSeedFill(&noDuration, "FrameCount", "1000", "", "");
  AC3Info counted;
  counted.sampleRate = 48000;
  counted.spf = 1536;
  ApplyMatroskaAC3CanonicalProbe(&noDuration, &probe, false, counted);
  EXPECT_EQ(SeedValue(noDuration.canonicalSeed, "SamplingCount"), "1536000");
}

Stream DTSTrack(uint64_t channels) {
  MatroskaAudioSeedInput in;
  in.codecID = "A_DTS";
  in.channels = channels;
  in.samplingRate = 48000;
  in.duration = 10;
  in.durationPrecision = 3;
  return SeededStream(MatroskaDTSCanonicalSeed(in));
}

DTSInfo MasterAudio71() {
  DTSInfo d;
  d.bitRateBps = 1'509'000;
  d.bitDepth = 24;
  d.sampleRate = 48000;
  d.samplesPerFrame = 512;
  d.channels = 6;
  d.hd = d.hdXLL = true;
  d.hdBitDepth = 24;
  d.hdChannels = 8;
  d.hasSpeakerMask = true;
  d.hdSpeakerMask = 0x004F;  // C, L R, Ls Rs, LFE, Lsr Rsr
  d.hdSampleRate = 48000;
  return d;
}

TEST(MatroskaDTSProbe, MasterAudioVariants) {
  EXPECT_EQ(DTSXChannelLayout("C L R Ls Rs Lsr Rsr LFE"), "C L R Ls Rs Lb Rb LFE Objects");
  EXPECT_EQ(DTSXChannelLayout(""), "");

  struct Case {
    bool dtsx, imax;
    std::string text, features, commercial;
  };
  const Case cases[] = {{false, false, "DTS XLL", "XLL", "DTS-HD Master Audio"},
                        {true, false, "DTS XLL X", "XLL X", "DTS-HD MA + DTS:X"},
                        {true, true, "DTS XLL X IMAX", "XLL X IMAX", "DTS-HD MA + IMAX Enhanced"}};
  for (const auto& c : cases) {
    DTSInfo d = MasterAudio71();
    d.hdDTSX = c.dtsx;
    d.hdIMAX = c.imax;
    Stream s = DTSTrack(6);
    ReplaceCanonicalSeedFill(&s, "BitRate", "1509000", "Bit rate", "1 509 kb/s");
    ApplyMatroskaDTSCanonicalProbe(&s, false, d);
    EXPECT_EQ(SeedValue(s.canonicalSeed, "Format"), "DTS") << c.text;
    EXPECT_EQ(SeedText(s.canonicalSeed, "Format"), c.text);
    EXPECT_EQ(SeedValue(s.canonicalSeed, "Format_AdditionalFeatures"), c.features);
    EXPECT_EQ(SeedText(s.canonicalSeed, "Commercial name"), c.commercial);
    EXPECT_EQ(SeedValue(s.canonicalSeed, "Compression_Mode"), "Lossless");
    EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate_Mode"), "Variable");
    EXPECT_EQ(SeedValue(s.canonicalSeed, "Channels"), "8");
    EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"),
              c.dtsx ? "C L R Ls Rs LFE Lb Rb Objects" : "C L R Ls Rs LFE Lsr Rsr");
    EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate").has_value(), c.dtsx)
        << "a stored rate stays with DTS:X and goes without it when no stream size backs it";
    if (c.dtsx) {
      EXPECT_TRUE(SeedValue(s.canonicalSeed, "ChannelPositions")->ends_with(", Objects"));
    }
  }
}

TEST(MatroskaDTSProbe, CoreVariants) {
  DTSInfo es;
  es.coreES = es.coreXCh = true;
  es.channels = 6;
  es.sampleRate = 48000;
  es.samplesPerFrame = 512;
  es.bitRateBps = 1'509'000;
  Stream s = DTSTrack(6);
  ApplyMatroskaDTSCanonicalProbe(&s, false, es);
  EXPECT_EQ(SeedText(s.canonicalSeed, "Format"), "DTS ES XCh");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Commercial name"), "DTS-ES Discrete");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Channels_Original"), "7");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Channel(s)_Original"), "7 channels");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout_Original"), "C L R Ls Rs Cb LFE");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"), std::nullopt);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelPositions"), std::nullopt);
  EXPECT_EQ(SeedText(s.canonicalSeed, "Frame rate"), "93.750 FPS (512 SPF)");

  DTSInfo stereo;
  stereo.channels = 2;
  stereo.coreAudioMode = 4;
  s = DTSTrack(2);
  ApplyMatroskaDTSCanonicalProbe(&s, false, stereo);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"), "Lt Rt");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Channel layout"), "L R");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelPositions"), "Front: L R");

  DTSInfo six;
  six.channels = 6;
  s = DTSTrack(5);
  ApplyMatroskaDTSCanonicalProbe(&s, false, six);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout_Original"), "C L R Ls Rs LFE");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelPositions_Original"), "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"), std::nullopt);

  DTSInfo quad = MasterAudio71();
  quad.hdChannels = 4;
  quad.hdSpeakerMask = 0x0013;  // C, L R, Cs
  s = DTSTrack(4);
  ApplyMatroskaDTSCanonicalProbe(&s, false, quad);
  EXPECT_TRUE(SeedValue(s.canonicalSeed, "ChannelLayout")->find("Cb") != std::string::npos);
  EXPECT_TRUE(SeedText(s.canonicalSeed, "Channel layout")->find("Cs") != std::string::npos);
}

TEST(MatroskaDTSProbe, ExpressAndBitRateKeeping) {
  DTSInfo lbr;
  lbr.lbr = true;
  lbr.bitRateBps = 96000;
  lbr.channels = 2;
  lbr.sampleRate = 48000;
  lbr.lbrLayout = "L R";
  lbr.lbrPositions = "Front: L R";
  Stream s = DTSTrack(2);
  ApplyMatroskaDTSCanonicalProbe(&s, false, lbr);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format"), "DTS LBR");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Commercial name"), "DTS Express");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate_Mode"), "Constant");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Bit rate"), "96.0 kb/s");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Bit rate mode"), std::nullopt);

  DTSInfo core;
  core.channels = 2;
  core.bitRateBps = 768000;
  s = DTSTrack(2);
  ReplaceCanonicalSeedFill(&s, "BitRate", "755000", "", "");
  ApplyMatroskaDTSCanonicalProbe(&s, true, core);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate"), "755000");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate_Mode"), "Constant");
}

TEST(MatroskaTrueHDProbe, LayoutsAtmosAndRates) {
  MatroskaAudioSeedInput in;
  in.codecID = "A_TRUEHD";
  in.channels = 8;
  in.samplingRate = 48000;
  in.duration = 2.5005;
  in.durationPrecision = 9;
  Stream s = SeededStream(MatroskaTrueHDCanonicalSeed(in));
  TrueHDInfo t;
  t.atmos = true;
  t.dynamicObjects = 11;
  t.hasDynamicObjects = true;
  t.atmosBedChannels = 8;
  t.atmosBedLayout = "L R C LFE Ls Rs Lb Rb";
  t.sampleRate = 48000;
  t.samplesPerFrame = 40;
  t.maxBitRate = 18'000'000;
  ApplyMatroskaTrueHDCanonicalProbe(&s, t);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format"), "MLP FBA");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Format"), "MLP FBA 16-ch");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Commercial name"), "Dolby TrueHD with Dolby Atmos");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"), "L R C LFE Ls Rs Lb Rb");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Frame rate"), "1200.000 FPS (40 SPF)");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameRate_Num"), "1200");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameRate_Den"), "1");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "SamplingCount"), "120024");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameCount"), "3000");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate_Mode"), "Variable");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Bed channel count"), "8 channels");
  EXPECT_EQ(ExtraMember(s, "NumberOfDynamicObjects"), "11");
  EXPECT_EQ(ExtraMember(s, "BedChannelConfiguration"), "L R C LFE Ls Rs Lb Rb");

  in.channels = 6;
  s = SeededStream(MatroskaTrueHDCanonicalSeed(in));
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"), "C L R Ls Rs LFE");
  ApplyMatroskaTrueHDCanonicalProbe(&s, TrueHDInfo{});
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ChannelLayout"), "L R C LFE Ls Rs");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate_Mode"), "Variable");
}

}  // namespace matroska_audio_probes_test
}  // namespace strev::mediaanalyzer
