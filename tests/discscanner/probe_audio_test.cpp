// The audio and graphics probes: channel layout texts, AC-3 and E-AC-3 (dependent substreams,
// object audio), DTS and DTS-HD (speaker masks, DTS:X), TrueHD, LPCM and presentation graphics.
#include <gtest/gtest.h>

#include "discscanner/es_writer.h"
#include "discscanner/internal/codec/codec.h"
#include "discscanner/media_fixture.h"

namespace strev::discscanner::testing {
namespace {

using B = std::vector<uint8_t>;

using stream::AudioStream;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

AudioStream Record(stream::StreamType type) {
  AudioStream s;
  s.StreamType = type;
  return s;
}

TEST(ChannelLayout, TextsFollowTheSpeakerOrder) {
  EXPECT_EQ(codec::orderedChannelLayout({"Rs", "LFE", "L", "Tfr", "C"}), "L C LFE Rs Tfr");
  EXPECT_EQ(codec::orderedChannelLayout({}), "");
  EXPECT_EQ(codec::mergeAudioChannelLayouts({"L R C LFE Ls Rs", "LFE Lw Rw Tfl Tfr"}), "L R C LFE Ls Rs Lw Rw Tfl Tfr");
  EXPECT_EQ(codec::ac3ChannelLayout(7, 1), "L R C LFE Ls Rs");
  EXPECT_EQ(codec::ac3ChannelLayout(5, 1), "L R C LFE S");
  EXPECT_EQ(codec::ac3ChannelLayout(0, 0), "L R");
  EXPECT_EQ(codec::ac3ChannelLayout(1, 0), "C");
  EXPECT_EQ(codec::ac3ChannelLayout(8, 1), "");
  EXPECT_EQ(codec::eac3ChannelMapLayout(0x0200 | 0x0001), "LFE Lb Rb");  // positions 6 and 15
  EXPECT_EQ(codec::eac3ChannelMapLayout(0xA000), "L R");                 // positions 0 and 2
  EXPECT_EQ(codec::dtsHDSpeakerActivityMaskChannelLayout(0x000F), "C L R Ls Rs LFE");
  EXPECT_EQ(codec::dtsHDSpeakerActivityMaskChannelLayout(0x0001), "M");
  EXPECT_EQ(codec::dtsHDSpeakerActivityMaskChannelLayout(0x1006), "L R Ls Rs LFE2");
  EXPECT_EQ(codec::dtsHDSpeakerActivityMaskChannelLayout(0), "");
}

TEST(Ac3Probe, FrameSizes) {
  struct Case {
    int fscod, frmsizecod, want;
  };
  const Case cases[] = {{0, 30, 1792}, {2, 30, 2688}, {1, 30, 1950}, {1, 31, 1952}, {0, 0, 128}, {0, 37, 2560}};
  for (const Case& c : cases) {
    EXPECT_EQ(codec::ac3FrameSize(BuildAc3Frame({.fscod = c.fscod, .frmsizecod = c.frmsizecod})), c.want)
        << c.fscod << "/" << c.frmsizecod;
  }
  auto frame = BuildAc3Frame({});
  frame[4] = 0xC0 | 30;  // fscod 3
  EXPECT_EQ(codec::ac3FrameSize(frame), 0);
  frame[4] = 38;  // frmsizecod beyond the table
  EXPECT_EQ(codec::ac3FrameSize(frame), 0);
  EXPECT_EQ(codec::ac3FrameSize(BuildEac3Frame({.bytes = 1000})), 1000);
  frame[5] = 17 << 3;  // bsid 17
  EXPECT_EQ(codec::ac3FrameSize(frame), 0);
}

TEST(Ac3Probe, FiveOneFrame) {
  AudioStream s = Record(stream::kAC3Audio);
  codec::ScanAC3(s, BuildAc3Frame({}));  // acmod 7, LFE, frmsizecod 30 at 48 kHz
  EXPECT_TRUE(s.IsInitialized);
  EXPECT_FALSE(s.IsVBR);
  EXPECT_EQ(s.ChannelCount, 5);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.ChannelLayoutText, "L R C LFE Ls Rs");
  EXPECT_EQ(s.BitRate, 448000);
  EXPECT_EQ(s.SampleRate, 48000);
  EXPECT_EQ(s.DialNorm, -27);
  EXPECT_EQ(s.AudioMode, stream::AudioModeUnknown);
}

TEST(Ac3Probe, ModesAndRates) {
  struct Case {
    const char* name;
    Ac3Frame frame;
    stream::StreamType type;
    int channels, sample_rate;
    stream::AudioMode mode;
    int dialnorm;
  };
  const Case cases[] = {
      {"dual mono", {.acmod = 0, .lfeon = 0}, stream::kAC3Audio, 2, 48000, stream::AudioModeDualMono, -27},
      {"stereo", {.acmod = 2, .lfeon = 0}, stream::kAC3Audio, 2, 48000, stream::AudioModeStereo, -27},
      {"surround", {.acmod = 2, .lfeon = 0, .dsurmod = 2}, stream::kAC3Audio, 2, 48000, stream::AudioModeSurround, -27},
      {"EX", {.bsid = 6, .dsurexmod = 2}, stream::kAC3Audio, 5, 48000, stream::AudioModeExtended, -27},
      {"44.1 kHz", {.fscod = 1, .frmsizecod = 18}, stream::kAC3Audio, 5, 44100, stream::AudioModeUnknown, -27},
      {"32 kHz", {.fscod = 2, .dialnorm = 20}, stream::kAC3Audio, 5, 32000, stream::AudioModeUnknown, -20},
      {"secondary: no dialogue level", {}, stream::kAC3PlusSecondaryAudio, 5, 48000, stream::AudioModeUnknown, 0},
  };
  for (const Case& c : cases) {
    AudioStream s = Record(c.type);
    codec::ScanAC3(s, BuildAc3Frame(c.frame));
    EXPECT_TRUE(s.IsInitialized) << c.name;
    EXPECT_EQ(s.ChannelCount, c.channels) << c.name;
    EXPECT_EQ(s.SampleRate, c.sample_rate) << c.name;
    EXPECT_EQ(s.AudioMode, c.mode) << c.name;
    EXPECT_EQ(s.DialNorm, c.dialnorm) << c.name;
  }
}

TEST(Ac3Probe, CoreWithDependentSubstream) {
  const auto core = BuildAc3Frame({.bsid = 6});
  const auto dependent = BuildEac3Frame({.strmtyp = 1, .bytes = 512, .acmod = 2, .lfeon = 0, .dialnorm = 24,
                                         .chanmap = uint16_t{0x0200 | 0x0001}});
  AudioStream s = Record(stream::kAC3PlusAudio);
  codec::ScanAC3(s, Concat({core, dependent, core}));
  EXPECT_TRUE(s.IsInitialized);
  ASSERT_TRUE(s.CoreStream);
  EXPECT_EQ(s.CoreStream->StreamType, stream::kAC3Audio);
  EXPECT_EQ(s.CoreStream->ChannelCount, 5);
  EXPECT_EQ(s.CoreStream->LFE, 1);
  EXPECT_EQ(s.CoreStream->BitRate, 448000);
  EXPECT_EQ(s.ChannelCount, 7);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.ChannelLayoutText, "L R C LFE Ls Rs Lb Rb");
  EXPECT_EQ(s.BitRate, 448000 + 512 * 8 * 48000 / (256 * 6));
  EXPECT_EQ(s.DialNorm, -24);

  AudioStream alone = Record(stream::kAC3PlusAudio);
  codec::ScanAC3(alone, core);
  EXPECT_FALSE(alone.IsInitialized);
  EXPECT_EQ(alone.DialNorm, -27);
}

TEST(Ac3Probe, DependentSubstreamFirstIsSkipped) {
  const auto dependent = BuildEac3Frame({.strmtyp = 1, .bytes = 512, .chanmap = uint16_t{0x0200}});
  const auto independent = BuildEac3Frame({.bytes = 768});
  AudioStream s = Record(stream::kAC3PlusAudio);
  codec::ScanAC3(s, Concat({std::vector<uint8_t>(5, 0x11), dependent, independent}));
  EXPECT_TRUE(s.IsInitialized);
  EXPECT_FALSE(s.CoreStream);
  EXPECT_EQ(s.ChannelCount, 5);
  EXPECT_EQ(s.BitRate, 768 * 8 * 48000 / (256 * 6));
  EXPECT_EQ(s.DialNorm, 0);  // a type-0x84 stream takes the level only after an independent frame
}

TEST(Ac3Probe, ObjectAudio) {
  struct Case {
    const char* name;
    Eac3Frame frame;
    bool want;
  };
  const Case cases[] = {
      {"joint object coding with objects", {.jocObjects = 15}, true},
      {"no objects", {.jocObjects = 0}, false},
      {"EMDF version 1", {.jocObjects = 15, .emdfVersion = 1}, false},
      {"payload id 0 first", {.jocObjects = 15, .emdfEndBeforeJoc = true}, false},
      {"no EMDF", {}, false},
  };
  for (const Case& c : cases) {
    AudioStream s = Record(stream::kAC3PlusAudio);
    codec::ScanAC3(s, BuildEac3Frame(c.frame));
    EXPECT_EQ(s.HasExtensions, c.want) << c.name;
    EXPECT_TRUE(s.IsInitialized) << c.name;
  }
  AudioStream half = Record(stream::kAC3PlusAudio);
  codec::ScanAC3(half, BuildEac3Frame({.fscod = 3, .numblkscod = 0, .jocObjects = 3}));  // fscod2 in place of numblkscod
  EXPECT_EQ(half.SampleRate, 24000);  // fscod2 0
  EXPECT_EQ(half.BitRate, 768 * 8 * 24000 / (256 * 6));
}

TEST(Ac3Probe, FfmpegStreams) {
  const auto ac3 = FfmpegOutput({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "0.2", "-ac", "6",
                                 "-c:a", "ac3", "-b:a", "640k", "-f", "ac3"},
                                ".ac3");
  AudioStream a = Record(stream::kAC3Audio);
  codec::ScanAC3(a, ac3);
  EXPECT_EQ(a.BitRate, 640000);
  EXPECT_EQ(a.ChannelCount, 5);
  EXPECT_EQ(a.LFE, 1);
  EXPECT_EQ(a.SampleRate, 48000);
  EXPECT_EQ(a.ChannelLayoutText, "L R C LFE Ls Rs");

  const auto eac3 = FfmpegOutput({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "0.2", "-ac", "2",
                                  "-c:a", "eac3", "-b:a", "224k", "-f", "eac3"},
                                 ".eac3");
  AudioStream e = Record(stream::kAC3PlusAudio);
  codec::ScanAC3(e, eac3);
  EXPECT_TRUE(e.IsInitialized);
  EXPECT_EQ(e.BitRate, 224000);
  EXPECT_EQ(e.ChannelCount, 2);
  EXPECT_EQ(e.LFE, 0);
  EXPECT_EQ(e.AudioMode, stream::AudioModeStereo);
  EXPECT_FALSE(e.HasExtensions);
}

TEST(DtsProbe, CoreHeader) {
  AudioStream s = Record(stream::kDTSAudio);
  codec::ScanDTS(s, Concat({{0xAA, 0xBB}, BuildDtsCore({})}), 0);
  EXPECT_TRUE(s.IsInitialized);
  EXPECT_FALSE(s.IsVBR);
  EXPECT_EQ(s.SampleRate, 48000);
  EXPECT_EQ(s.BitRate, 1509000);
  EXPECT_EQ(s.BitDepth, 24);
  EXPECT_EQ(s.ChannelCount, 6);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.DialNorm, -4);
  EXPECT_EQ(s.AudioMode, stream::AudioModeExtended);

  struct Case {
    const char* name;
    DtsCore core;
    int64_t measured;
    bool initialized, vbr;
    int64_t bitrate;
  };
  const Case cases[] = {
      {"open rate without a measure", {.rate = 29}, 0, false, false, 0},
      {"open rate measured", {.rate = 29}, 1234567, true, false, 1234567},
      {"variable", {.rate = 30}, 0, true, true, 0},
      {"lossless", {.rate = 31}, 0, true, true, 0},
      {"with header CRC", {.rate = 15, .cpf = true}, 0, true, false, 768000},
  };
  for (const Case& c : cases) {
    AudioStream r = Record(stream::kDTSAudio);
    codec::ScanDTS(r, BuildDtsCore(c.core), c.measured);
    EXPECT_EQ(r.IsInitialized, c.initialized) << c.name;
    EXPECT_EQ(r.IsVBR, c.vbr) << c.name;
    EXPECT_EQ(r.BitRate, c.bitrate) << c.name;
    EXPECT_EQ(r.SampleRate, 48000) << c.name;
  }
  for (const DtsCore& bad : {DtsCore{.pcmr = 7}, DtsCore{.fsize = 94}}) {
    AudioStream r = Record(stream::kDTSAudio);
    codec::ScanDTS(r, BuildDtsCore(bad), 0);
    EXPECT_FALSE(r.IsInitialized);
    EXPECT_EQ(r.SampleRate, 0);
  }
}

TEST(DtsHdProbe, SubstreamAssetAndCore) {
  const auto data = Concat({BuildDtsCore({.rate = 15, .pchs = 4}), BuildDtsHdHeader({})});
  AudioStream ma = Record(stream::kDTSHDMasterAudio);
  const std::vector<int64_t> ends = {static_cast<int64_t>(data.size())};
  codec::ScanDTSHD(ma, data, ends, 0);
  EXPECT_TRUE(ma.IsInitialized);
  EXPECT_TRUE(ma.IsVBR);
  EXPECT_EQ(ma.SampleRate, 48000);
  EXPECT_EQ(ma.BitDepth, 24);
  EXPECT_EQ(ma.LFE, 1);
  EXPECT_EQ(ma.ChannelCount, 5);
  EXPECT_EQ(ma.ChannelLayoutText, "C L R Ls Rs LFE");
  ASSERT_TRUE(ma.CoreStream);
  EXPECT_EQ(ma.CoreStream->StreamType, stream::kDTSAudio);
  EXPECT_EQ(ma.CoreStream->BitRate, 768000);
  EXPECT_EQ(ma.AudioMode, stream::AudioModeExtended);  // the core is ES and the stream 5 channels

  AudioStream hr = Record(stream::kDTSHDAudio);
  codec::ScanDTSHD(hr, data, ends, 1000000);
  EXPECT_TRUE(hr.IsInitialized);
  EXPECT_FALSE(hr.IsVBR);
  EXPECT_EQ(hr.BitRate, 1000000 + 768000);

  AudioStream unmeasured = Record(stream::kDTSHDAudio);
  codec::ScanDTSHD(unmeasured, data, ends, 0);
  EXPECT_FALSE(unmeasured.IsInitialized);

  AudioStream mono = Record(stream::kDTSHDMasterAudio);
  codec::ScanDTSHD(mono, BuildDtsHdHeader({.totalChannels = 1, .speakerMask = 1}), {}, 0);
  EXPECT_EQ(mono.ChannelLayoutText, "M");
  EXPECT_EQ(mono.ChannelCount, 1);

  AudioStream two_indices = Record(stream::kDTSHDMasterAudio);
  codec::ScanDTSHD(two_indices, BuildDtsHdHeader({.extSSIndex = 2}), {}, 0);
  EXPECT_EQ(two_indices.ChannelLayoutText, "C L R Ls Rs LFE");

  AudioStream no_static = Record(stream::kDTSHDMasterAudio);
  codec::ScanDTSHD(no_static, Concat({BuildDtsCore({}), BuildDtsHdHeader({.staticFields = false})}), {}, 0);
  EXPECT_EQ(no_static.SampleRate, 48000);  // from the core
  EXPECT_EQ(no_static.ChannelCount, 6);
  EXPECT_EQ(no_static.ChannelLayoutText, "");
}

TEST(DtsHdProbe, DtsXMarkerWithinItsTransfer) {
  const auto header = BuildDtsHdHeader({});
  const std::vector<uint8_t> xll = {0x41, 0xA2, 0x95, 0x47, 0x00, 0x11};
  const std::vector<uint8_t> marker = {0x33, 0x02, 0x00, 0x08, 0x50};
  const auto same = Concat({header, xll, marker});
  AudioStream x = Record(stream::kDTSHDMasterAudio);
  codec::ScanDTSHD(x, same, std::vector<int64_t>{static_cast<int64_t>(same.size())}, 0);
  EXPECT_TRUE(x.HasExtensions);

  AudioStream split = Record(stream::kDTSHDMasterAudio);
  const std::vector<int64_t> ends = {static_cast<int64_t>(header.size() + xll.size())};
  codec::ScanDTSHD(split, same, ends, 0);  // the marker lies in the next PES payload
  EXPECT_FALSE(split.HasExtensions);

  AudioStream none = Record(stream::kDTSHDMasterAudio);
  none.HasExtensions = true;
  const auto plain = Concat({header, marker});  // a marker but no asset sync before it
  codec::ScanDTSHD(none, plain, {}, 0);
  EXPECT_FALSE(none.HasExtensions);
}

TEST(TrueHdProbe, MajorSync) {
  const auto core = BuildAc3Frame({.frmsizecod = 28});  // 384 kbit/s
  struct Case {
    const char* name;
    TrueHdSync sync;
    int sample_rate, channels, lfe, depth;
    bool atmos;
  };
  const Case cases[] = {
      // Flags from the first: LFE(1), C(1), L/R(2), Ls/Rs(2), ... flag 10 is the second LFE.
      {"six channels at 48 kHz", {.rateCode = 0, .channelFlags = 0b0111'1000'0000'0, .peakRate = 2000}, 48000, 6, 0, 24, false},
      {"44.1 kHz", {.rateCode = 8, .channelFlags = 0b1011'0000'0000'0, .peakRate = 0}, 44100, 4, 1, 16, false},
      {"96 kHz with two LFE", {.rateCode = 1, .channelFlags = 0b1000'0000'0010'0, .peakRate = 1}, 96000, 0, 2, 16, false},
      {"no channel flag, rate 0", {.channelFlags = 0, .peakRate = 0}, 48000, 0, 0, 16, false},
      {"no channel flag, rate set", {.channelFlags = 0, .peakRate = 5}, 48000, 0, 0, 24, false},
      {"object audio", {.channelFlags = 0b0011'0000'0000'0, .peakRate = 2000, .extraChannelMeaning = true, .lengthCode = 1, .extra = {0, 0, 7}},
       48000, 4, 0, 24, true},
      {"extra meaning without objects", {.channelFlags = 0b0011'0000'0000'0, .extraChannelMeaning = true, .lengthCode = 0, .extra = {0}},
       48000, 4, 0, 16, false},
  };
  for (const Case& c : cases) {
    AudioStream s = Record(stream::kTrueHDAudio);
    codec::ScanTrueHD(s, Concat({BuildTrueHdSync(c.sync), core}));
    EXPECT_EQ(s.SampleRate, c.sample_rate) << c.name;
    EXPECT_EQ(s.ChannelCount, c.channels) << c.name;
    EXPECT_EQ(s.LFE, c.lfe) << c.name;
    EXPECT_EQ(s.BitDepth, c.depth) << c.name;
    EXPECT_EQ(s.HasExtensions, c.atmos) << c.name;
    EXPECT_TRUE(s.IsVBR) << c.name;
    EXPECT_TRUE(s.IsInitialized) << c.name;
    ASSERT_TRUE(s.CoreStream) << c.name;
    EXPECT_EQ(s.CoreStream->BitRate, 384000) << c.name;
  }
  AudioStream core_only = Record(stream::kTrueHDAudio);
  codec::ScanTrueHD(core_only, core);
  ASSERT_TRUE(core_only.CoreStream);
  EXPECT_TRUE(core_only.CoreStream->IsInitialized);
  EXPECT_FALSE(core_only.IsInitialized);
  AudioStream no_core = Record(stream::kTrueHDAudio);
  codec::ScanTrueHD(no_core, BuildTrueHdSync({}));
  EXPECT_FALSE(no_core.IsInitialized);
}

TEST(LpcmProbe, Header) {
  struct Case {
    uint8_t b2, b3;
    int channels, lfe, depth, rate;
    int64_t bitrate;
  };
  const Case cases[] = {
      {0x91, 0x80, 5, 1, 20, 48000, 6 * 48000 * 20},
      {0x31, 0x40, 2, 0, 16, 48000, 2 * 48000 * 16},
      {0xB5, 0xC0, 7, 1, 24, 192000, 8 * 192000 * 24},
      {0x14, 0xC0, 1, 0, 24, 96000, 96000 * 24},
      {0x21, 0x40, 0, 0, 16, 48000, 0},
      {0x32, 0x00, 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    AudioStream s = Record(stream::kLPCMAudio);
    codec::ScanLPCM(s, B{0x01, 0xE0, c.b2, c.b3, 0, 0});
    EXPECT_EQ(s.ChannelCount, c.channels) << int(c.b2);
    EXPECT_EQ(s.LFE, c.lfe) << int(c.b2);
    EXPECT_EQ(s.BitDepth, c.depth) << int(c.b2);
    EXPECT_EQ(s.SampleRate, c.rate) << int(c.b2);
    EXPECT_EQ(s.BitRate, c.bitrate) << int(c.b2);
    EXPECT_TRUE(s.IsInitialized);
    EXPECT_FALSE(s.IsVBR);
  }
  AudioStream short_buffer = Record(stream::kLPCMAudio);
  codec::ScanLPCM(short_buffer, B{0x01});
  EXPECT_TRUE(short_buffer.IsInitialized);
  EXPECT_EQ(short_buffer.SampleRate, 0);
}

TEST(PgsProbe, CountsCaptions) {
  stream::GraphicsStream g;
  codec::ScanPGS(g, PgsComposition(1920, 1080, {true}));
  codec::ScanPGS(g, PgsObject());
  codec::ScanPGS(g, PgsObject());
  codec::ScanPGS(g, PgsEnd());
  codec::ScanPGS(g, PgsObject());  // after the end: not counted
  EXPECT_EQ(g.ForcedCaptions, 2);
  EXPECT_EQ(g.Captions, 0);
  EXPECT_EQ(g.Width, 1920);
  EXPECT_EQ(g.Height, 1080);
  EXPECT_TRUE(g.IsInitialized);

  codec::ScanPGS(g, PgsComposition(720, 480, {true, false}, true));  // the last object decides
  codec::ScanPGS(g, PgsObject());
  EXPECT_EQ(g.Captions, 1);
  EXPECT_EQ(g.Width, 1920);  // sizes are taken once
  codec::ScanPGS(g, PgsComposition(720, 480, {}));  // no objects: the last frame stays
  codec::ScanPGS(g, PgsObject());
  EXPECT_EQ(g.Captions, 2);
  codec::ScanPGS(g, {});
  codec::ScanPGS(g, B{0x16, 0x00});  // too short for sizes
  EXPECT_EQ(g.Captions, 2);
}

}  // namespace
}  // namespace strev::discscanner::testing
