#include "mediaanalyzer/internal/matroska_tracks.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/h264_builders.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_tracks_test {

using namespace testing;

constexpr uint64_t kTrackEntry = 0xAE, kTrackType = 0x83, kTrackNumber = 0xD7, kTrackUID = 0x73C5, kName = 0x536E,
                   kLanguage = 0x22B59C, kLanguageBCP47 = 0x22B59D, kCodecID = 0x86, kCodecPrivate = 0x63A2,
                   kCodecName = 0x258688, kFlagDefault = 0x88, kFlagForced = 0x55AA, kFlagHearingImpaired = 0x55AB,
                   kFlagCommentary = 0x55AF, kDefaultDuration = 0x23E383, kVideo = 0xE0, kAudio = 0xE1,
                   kContentEncodings = 0x6D80, kContentEncoding = 0x6240, kContentCompression = 0x5034,
                   kContentCompAlgo = 0x4254, kContentCompSettings = 0x4255, kCodecDelay = 0x56AA,
                   kSeekPreRoll = 0x56BB;

EbmlData Entry(std::initializer_list<EbmlData> children) { return EbmlMaster(kTrackEntry, children); }

EbmlData AudioElement(double rate, uint64_t channels, uint64_t bitDepth = 0) {
  EbmlData payload = EbmlFloat8(0xB5, rate);
  if (channels != 0) payload = EbmlCat({payload, EbmlUint(0x9F, channels)});
  if (bitDepth != 0) payload = EbmlCat({payload, EbmlUint(0x6264, bitDepth)});
  return EbmlEl(kAudio, payload);
}

EbmlData VideoElement(uint64_t w, uint64_t h, std::initializer_list<EbmlData> more = {}) {
  EbmlData payload = EbmlCat({EbmlUint(0xB0, w), EbmlUint(0xBA, h)});
  for (const auto& m : more) payload = EbmlCat({payload, m});
  return EbmlEl(kVideo, payload);
}

EbmlData Compression(uint64_t algorithm, const EbmlData& settings = {}) {
  EbmlData comp = EbmlUint(kContentCompAlgo, algorithm);
  if (!settings.empty()) comp = EbmlCat({comp, EbmlEl(kContentCompSettings, settings)});
  return EbmlMaster(kContentEncodings, {EbmlMaster(kContentEncoding, {EbmlEl(kContentCompression, comp)})});
}

Stream ParseEntry(const EbmlData& entry, int precision = 3, double duration = 10) {
  const MatroskaTracks tracks = ParseMatroskaTracks(entry, precision, 1'000'000, duration);
  EXPECT_EQ(tracks.streams.size(), 1u);
  return tracks.streams.empty() ? Stream{} : tracks.streams.front();
}

std::string Deferred(const Stream& s, std::string_view name) {
  return s.matroskaDeferredFacts ? s.matroskaDeferredFacts->Value(name) : "";
}

TEST(MatroskaTracks, StreamsAreNumberedByWhatTheyYield) {
  const EbmlData tracks = EbmlCat({
      Entry({EbmlUint(kTrackNumber, 5), EbmlUint(kTrackType, 0), EbmlStr(kCodecID, "X_NOTHING")}),
      Entry({EbmlUint(kTrackNumber, 7), EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_FOO"), EbmlStr(kCodecID, "A_OPUS"),
             AudioElement(48000, 2)}),
      EbmlMaster(0xEC, {}),  // Void
  });
  const MatroskaTracks got = ParseMatroskaTracks(tracks, 3, 1'000'000, 10);
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.streams.size(), 1u);
  const Stream& s = got.streams[0];
  EXPECT_EQ(s.Kind, "Audio");
  EXPECT_EQ(FieldText(s.Fields, "Format"), "Opus") << "the second CodecID wins";
  EXPECT_EQ(Deferred(s, "StreamOrder"), "0");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "StreamOrder"), "0");
  EXPECT_EQ(FieldText(s.Fields, "ID"), "7");
  EXPECT_FALSE(ParseMatroskaTracks(EbmlData{}, 3, 0, 0).ok);
}

TEST(MatroskaTracks, OddElementSizes) {
  // Eight-byte size fields, a TrackEntry of unknown size reaching to the end of the payload, and
  // a last entry whose stated size runs past it: each still yields its stream.
  const EbmlData wide = EbmlSized(kTrackEntry, 0, {}, 8);  // empty, with an 8-byte size field: no stream
  const EbmlData first = EbmlEl(kTrackEntry,
                                EbmlCat({EbmlEl(kTrackType, {2}, 8), EbmlEl(kCodecID, {'A', '_', 'A', 'C', '3'}, 8)}), 8);
  const EbmlData open = EbmlUnknown(kTrackEntry, EbmlCat({EbmlUint(kTrackType, 17), EbmlStr(kCodecID, "S_TEXT/UTF8")}));
  MatroskaTracks got = ParseMatroskaTracks(EbmlCat({wide, first, open}), 3, 0, 0);
  ASSERT_EQ(got.streams.size(), 2u);
  EXPECT_EQ(got.streams[0].Kind, "Audio");
  EXPECT_EQ(got.streams[1].Kind, "Text");
  EXPECT_EQ(Deferred(got.streams[1], "StreamOrder"), "1");

  const EbmlData overrun = EbmlSized(kTrackEntry, 200, EbmlCat({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_VP9")}));
  got = ParseMatroskaTracks(EbmlCat({first, overrun}), 3, 0, 0);
  ASSERT_EQ(got.streams.size(), 2u) << "an entry cut by the end of the payload is read as far as it goes";
  EXPECT_EQ(FieldText(got.streams[1].Fields, "Format"), "VP9");
}

TEST(MatroskaTracks, LanguageFlagsAndTitle) {
  struct Case {
    std::string name;
    EbmlData extra;
    std::string language, code, def, forced, title, serviceKind;
  };
  const std::string none = "<absent>";
  const Case cases[] = {
      {"no language", {}, "English", "en", "Yes", "No", none, ""},
      {"BCP 47 wins", EbmlCat({EbmlStr(kLanguage, "por"), EbmlStr(kLanguageBCP47, "pt-BR")}), "Portuguese (BR)",
       "pt-BR", "Yes", "No", none, ""},
      {"flags", EbmlCat({EbmlUint(kFlagDefault, 0), EbmlUint(kFlagForced, 1), EbmlUint(kFlagHearingImpaired, 1),
                         EbmlUint(kFlagCommentary, 1)}),
       "English", "en", "No", "Yes", none, "HI / C"},
      {"blank name", EbmlStr(kName, std::string("  \0\0", 4)), "English", "en", "Yes", "No", none, ""},
      {"trimmed name", EbmlStr(kName, "  Director  "), "English", "en", "Yes", "No", "Director", ""},
  };
  for (const auto& c : cases) {
    const Stream s = ParseEntry(
        Entry({EbmlUint(kTrackNumber, 1), EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_AC3"), c.extra}));
    EXPECT_EQ(FieldText(s.Fields, "Language"), c.language) << c.name;
    EXPECT_EQ(Deferred(s, "Language"), c.code) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Default"), c.def) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Forced"), c.forced) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Title"), c.title) << c.name;
    EXPECT_EQ(Deferred(s, "ServiceKind"), c.serviceKind) << c.name;
  }
}

TEST(MatroskaTracks, TextTracks) {
  Stream s = ParseEntry(Entry({EbmlUint(kTrackNumber, 3), EbmlUint(kTrackType, 17), EbmlStr(kCodecID, "S_TEXT/UTF8"),
                               EbmlStr(kLanguage, "fre"), Compression(0)}));
  EXPECT_EQ(s.Kind, "Text");
  EXPECT_EQ(FieldNames(s.Fields), (std::vector<std::string>{"Format", "ID", "Muxing mode", "Codec ID", "Codec ID/Info",
                                                            "Language", "Default", "Forced"}));
  EXPECT_EQ(FieldText(s.Fields, "Muxing mode"), "zlib");
  EXPECT_EQ(Deferred(s, "MuxingMode"), "zlib");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "MuxingMode"), "zlib");
  EXPECT_EQ(Deferred(s, "Duration"), "") << "text tracks have no duration";

  s = ParseEntry(Entry({EbmlUint(kTrackType, 17), EbmlStr(kCodecID, "S_TEXT/ASS"), EbmlStr(kName, "Signs")}));
  const auto names = FieldNames(s.Fields);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
            (std::vector<std::string>{"Title", "Language", "Compression mode", "Default", "Forced"}));
  EXPECT_EQ(FieldText(s.Fields, "Compression mode"), "Lossless");
  size_t mode = 0, def = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "Compression mode") mode = i;
    if (names[i] == "Default") def = i;
  }
  EXPECT_EQ(mode + 1, def) << "just before Default";
  EXPECT_EQ(Deferred(s, "Compression_Mode"), "Lossless");
}

TEST(MatroskaTracks, HeaderStrippingKeepsTheBytes) {
  const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_DTS"),
                                     Compression(3, {0x7F, 0xFE, 0x80, 0x01})}));
  EXPECT_EQ(FieldText(s.Fields, "Muxing mode"), "Header stripping");
  EXPECT_EQ(MatroskaCarryOf(s).headerStripBytes, (std::vector<uint8_t>{0x7F, 0xFE, 0x80, 0x01}));
  EXPECT_EQ(SeedValue(s.canonicalSeed, "MuxingMode"), "Header stripping");
}

TEST(MatroskaTracks, DurationFactPrecision) {
  const EbmlData entry = Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_AC3")});
  EXPECT_EQ(Deferred(ParseEntry(entry, 3, 10), "Duration"), "10.000");
  EXPECT_EQ(Deferred(ParseEntry(entry, 9, 10.0000005), "Duration"), "10.000000500");
  EXPECT_EQ(Deferred(ParseEntry(entry, 3, 0), "Duration"), "");
}

TEST(MatroskaDeferredFacts, SetIgnoresEmptyAndKeepsPlace) {
  MatroskaDeferredFacts d;
  d.Set("A", "1");
  d.Set("B", "");
  d.Set("", "x");
  d.Set("C", "3");
  d.Set("A", "2");
  ASSERT_EQ(d.values.size(), 2u);
  EXPECT_EQ(d.values[0].name, "A");
  EXPECT_EQ(d.Value("A"), "2");
  EXPECT_EQ(d.Value("B"), "");
}

TEST(MatroskaTracks, VideoForWindowsFourCC) {
  struct Case {
    std::string fourcc;
    size_t size;
    std::string codecID, format;
  };
  const Case cases[] = {{"wvc1", 40, "V_MS/VFW/FOURCC / WVC1", "VC-1"},
                        {"xvid", 40, "V_MS/VFW/FOURCC / XVID", "MPEG-4 Visual"},
                        {"DX50", 40, "V_MS/VFW/FOURCC / DX50", "MPEG-4 Visual"},
                        {"wvc1", 19, "V_MS/VFW/FOURCC", "Video"},
                        {"MJPG", 40, "V_MS/VFW/FOURCC", "Video"}};
  for (const auto& c : cases) {
    EbmlData bih(c.size, 0);
    for (size_t i = 0; i < 4 && 16 + i < bih.size(); ++i) bih[16 + i] = static_cast<uint8_t>(c.fourcc[i]);
    const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_MS/VFW/FOURCC"),
                                       EbmlEl(kCodecPrivate, bih), VideoElement(720, 576)}));
    EXPECT_EQ(FieldText(s.Fields, "Codec ID"), c.codecID) << c.fourcc << " " << c.size;
    EXPECT_EQ(FieldText(s.Fields, "Format"), c.format) << c.fourcc << " " << c.size;
    if (c.format == "VC-1") {
      EXPECT_EQ(FieldText(s.Fields, "Format profile"), "Advanced");
      EXPECT_EQ(FieldText(s.Fields, "Format level"), "3");
      EXPECT_EQ(FieldText(s.Fields, "Compression mode"), "Lossy");
      EXPECT_EQ(FieldText(s.Fields, "Standard"), "PAL");
    }
  }
}

TEST(MatroskaTracks, PrivateDataTravelsOnlyWhereAProbeReadsIt) {
  const EbmlData header = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x23};
  Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_MPEG2"), EbmlEl(kCodecPrivate, header)}));
  EXPECT_EQ(MatroskaCarryOf(s).codecPrivate, header);
  s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_VP9"), EbmlEl(kCodecPrivate, header)}));
  EXPECT_TRUE(MatroskaCarryOf(s).codecPrivate.empty());
}

TEST(MatroskaTracks, AV1AndDisplayAspectRatio) {
  Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_AV1"),
                               EbmlEl(kCodecPrivate, {0x81, 0x08, 0x4C}), VideoElement(1920, 1080)}));
  EXPECT_EQ(FieldText(s.Fields, "Format profile"), "Main@L4.0");
  EXPECT_EQ(FieldText(s.Fields, "Chroma subsampling"), "4:2:0");
  EXPECT_EQ(FieldText(s.Fields, "Bit depth"), "10 bits");
  EXPECT_EQ(FieldText(s.Fields, "Display aspect ratio"), "16:9");
  EXPECT_EQ(FieldText(s.Fields, "Duration"), "10 s 0 ms");
  EXPECT_EQ(FieldNames(s.Fields).back(), "Duration");
  s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_VP9"),
                        VideoElement(1920, 1080, {EbmlUint(0x54B0, 1920), EbmlUint(0x54BA, 800)})}));
  EXPECT_EQ(FieldText(s.Fields, "Display aspect ratio"), "2.40:1");
}

TEST(MatroskaTracks, FrameRateFromDefaultDuration) {
  const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_VP9"),
                                     EbmlUint(kDefaultDuration, 41'708'333), VideoElement(1280, 720)}));
  EXPECT_EQ(FieldText(s.Fields, "Frame rate mode"), "Constant");
  EXPECT_EQ(FieldText(s.Fields, "Frame rate"), "23.976 (24000/1001) FPS");
  EXPECT_EQ(Deferred(s, "FrameCount"), "240");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameRate_Num"), "24000");
  EXPECT_EQ(MatroskaCarryOf(s).defaultDuration, 41'708'333u);
}

// An avcC record around one hand-built SPS and PPS.
EbmlData AVCConfig(const SPSParams& sps) {
  const Bytes spsNAL = SPSNAL(sps), ppsNAL = PPSNAL(true);
  EbmlData out = {1, static_cast<uint8_t>(sps.profile), sps.constraints, static_cast<uint8_t>(sps.level), 0xFF, 0xE1};
  out.push_back(static_cast<uint8_t>(spsNAL.size() >> 8));
  out.push_back(static_cast<uint8_t>(spsNAL.size()));
  out.insert(out.end(), spsNAL.begin(), spsNAL.end());
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(ppsNAL.size() >> 8));
  out.push_back(static_cast<uint8_t>(ppsNAL.size()));
  out.insert(out.end(), ppsNAL.begin(), ppsNAL.end());
  return out;
}

TEST(MatroskaTracks, AVCConfigurationStereoPairAndStoredHeight) {
  SPSParams sps;
  sps.profile = 77;  // Main
  sps.level = 31;
  sps.crop = std::array<int, 4>{0, 0, 0, 4};  // 1088 coded lines shown as 1080
  const EbmlData config = AVCConfig(sps);
  Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_MPEG4/ISO/AVC"),
                               EbmlEl(kCodecPrivate, config), VideoElement(1920, 1080)}));
  EXPECT_EQ(FieldText(s.Fields, "Format profile"), "Main@L3.1");
  EXPECT_EQ(Deferred(s, "Stored_Height"), "1088");
  EXPECT_EQ(FieldText(s.Fields, "Color space"), "YUV");
  EXPECT_EQ(MatroskaCarryOf(s).nalLengthSize, 4);

  // Both eyes laced in one block: the pair's profile is the track's own, not a fixed High@L4.1.
  s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_MPEG4/ISO/AVC"), EbmlEl(kCodecPrivate, config),
                        VideoElement(1920, 1080, {EbmlUint(0x53B8, 13)})}));
  EXPECT_EQ(FieldText(s.Fields, "Format profile"), "Stereo Main@L3.1 / Main@L3.1");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Format profile"), "Stereo Main@L3.1 / Main@L3.1");
  EXPECT_EQ(Deferred(s, "MultiView_Count"), "2");
  EXPECT_EQ(MatroskaCarryOf(s).stereoMode, 13u);
}

TEST(MatroskaTracks, AVCRecordDisagreeingWithItsSPSNamesTheContainerProfile) {
  SPSParams sps;
  sps.profile = 77;
  sps.level = 31;
  EbmlData config = AVCConfig(sps);
  config[1] = 100;  // the record says High@L4.1
  config[3] = 41;
  const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_MPEG4/ISO/AVC"),
                                     EbmlEl(kCodecPrivate, config), VideoElement(1920, 1080)}));
  EXPECT_EQ(SeedValue(s.canonicalSeed, "MuxingMode"), "Container profile=High@L4.1");
  std::vector<std::string> labels;
  for (const FieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowText) labels.emplace_back(e.Label());
  }
  const auto muxing = std::find(labels.begin(), labels.end(), "Muxing mode");
  ASSERT_NE(muxing, labels.end());
  EXPECT_EQ(*(muxing + 1), "Codec ID");
}

TEST(MatroskaTracks, AVCLowBitRateHRDIsDropped) {
  SPSParams sps;
  VUIParams vui;
  HRDParams hrd;
  hrd.bitRateValueMinus1 = 77;  // (77 + 1) × 2^6 = 4992 b/s
  hrd.cpbSizeValueMinus1 = 100;
  hrd.cbr = true;
  vui.nal = hrd;
  vui.numUnitsInTick = 1001;
  vui.timeScale = 48000;
  vui.fixedFrameRate = true;
  sps.vui = vui;
  const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_MPEG4/ISO/AVC"),
                                     EbmlEl(kCodecPrivate, AVCConfig(sps)), EbmlUint(kDefaultDuration, 41'708'333),
                                     VideoElement(1920, 1080)}));
  EXPECT_EQ(Deferred(s, "BufferSize"), "");
  EXPECT_EQ(Deferred(s, "BitRate"), "");
  EXPECT_EQ(FieldText(s.Fields, "Frame rate"), "23.976 FPS") << "no rational form after a dropped HRD";
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BufferSize"), std::nullopt);
}

TEST(MatroskaTracks, DolbyVisionInTheBlockAdditionMapping) {
  // dvvC record: version 1.0, profile 8, level 6, RPU and BL, compatibility 1.
  const EbmlData record = {0x01, 0x00, 0x10, 0x35, 0x10, 0x00};
  const EbmlData mapping = EbmlMaster(0x41E4, {EbmlStr(0x41E7, "dvvC"), EbmlEl(0x41ED, record)});
  const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 1), EbmlStr(kCodecID, "V_MPEGH/ISO/HEVC"),
                                     EbmlEl(kCodecPrivate, EbmlData(23, 0)), VideoElement(3840, 2160), mapping}));
  const std::string want =
      "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, HDR10 compatible";
  EXPECT_EQ(FieldText(s.Fields, "HDR format"), want);
  const auto names = FieldNames(s.Fields);
  const auto hdr = std::find(names.begin(), names.end(), "HDR format");
  ASSERT_NE(hdr, names.end());
  EXPECT_EQ(*(hdr + 1), "Codec ID");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "HDR_Format"), want);
  EXPECT_TRUE(MatroskaCarryOf(s).hasDolbyVision);
  EXPECT_EQ(MatroskaCarryOf(s).dolbyVisionCount, 1);
  EXPECT_EQ(MatroskaCarryOf(s).dolbyVision.profile, 8);
}

TEST(MatroskaTracks, WaveFormatPCM) {
  auto wave = [](uint16_t tag, size_t size) {
    EbmlData w(size, 0);
    const auto put16 = [&](size_t at, uint32_t v) { w[at] = uint8_t(v), w[at + 1] = uint8_t(v >> 8); };
    const auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    put16(0, tag), put16(2, 2), put32(4, 44100), put32(8, 176400), put16(12, 4), put16(14, 16);
    if (size >= 40) {
      put16(16, 22), put16(18, 16);
      const uint8_t floatGUID[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
      std::copy(std::begin(floatGUID), std::end(floatGUID), w.begin() + 24);
    }
    return w;
  };
  Stream s = ParseEntry(
      Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_MS/ACM"), EbmlEl(kCodecPrivate, wave(1, 18))}));
  EXPECT_EQ(FieldText(s.Fields, "Format"), "PCM");
  EXPECT_EQ(FieldText(s.Fields, "Codec ID"), "A_MS/ACM / 00000001-0000-0010-8000-00AA00389B71");
  EXPECT_EQ(FieldText(s.Fields, "Bit rate mode"), "Constant");
  EXPECT_EQ(FieldText(s.Fields, "Bit rate"), "1 411 kb/s");
  EXPECT_EQ(FieldText(s.Fields, "Bit depth"), "16 bits");
  EXPECT_EQ(FieldText(s.Fields, "Channel layout"), "<absent>");
  EXPECT_EQ(Deferred(s, "Format_Settings_Endianness"), "Little");
  EXPECT_EQ(Deferred(s, "Format_Settings_Sign"), "Signed");
  EXPECT_EQ(Deferred(s, "BitRate"), "1411200");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate"), "1411200");

  s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_MS/ACM"), EbmlEl(kCodecPrivate, wave(0xFFFE, 40))}));
  EXPECT_EQ(FieldText(s.Fields, "Format"), "Audio") << "an IEEE float sub-format is no PCM here";
  EXPECT_EQ(FieldText(s.Fields, "Codec ID"), "A_MS/ACM");
}

TEST(MatroskaTracks, AACConfigurations) {
  struct Case {
    std::string name;
    EbmlData asc;
    std::string codecID, frameRate, commercial, sbr;
  };
  const Case cases[] = {
      {"implicit SBR", {0x13, 0x10}, "A_AAC-2", "23.438 FPS (2048 SPF)", "HE-AAC", "Yes (Implicit)"},
      {"LC at 48 kHz", {0x11, 0x90}, "A_AAC-2", "46.875 FPS (1024 SPF)", "<absent>", ""},
  };
  for (const auto& c : cases) {
    const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_AAC"), EbmlEl(kCodecPrivate, c.asc),
                                       AudioElement(48000, 2)}));
    EXPECT_EQ(FieldText(s.Fields, "Format"), "AAC LC") << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Codec ID"), c.codecID) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Frame rate"), c.frameRate) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Commercial name"), c.commercial) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Compression mode"), "Lossy") << c.name;
    EXPECT_EQ(Deferred(s, "Format_Settings_SBR"), c.sbr) << c.name;
    EXPECT_EQ(MatroskaCarryOf(s).codecPrivate, c.asc) << c.name;
  }
}

TEST(MatroskaTracks, AudioLayoutsAndLibraries) {
  Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_OPUS"), AudioElement(48000, 6)}));
  EXPECT_EQ(FieldText(s.Fields, "Channel layout"), "L R C Lb Rb LFE");
  EXPECT_EQ(Deferred(s, "ChannelPositions"), "Front: L C R, Back: L R, LFE");

  s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_PCM/INT/LIT"), AudioElement(48000, 2, 24),
                        EbmlStr(kCodecName, "Lavc59.37.100 pcm_s24le")}));
  EXPECT_EQ(FieldText(s.Fields, "Channel layout"), "<absent>");
  EXPECT_EQ(FieldText(s.Fields, "Writing library"), "Lavc59.37.100 pcm_s24le");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate"), "2304000");

  s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_MPEG/L3"), EbmlUint(kCodecDelay, 0),
                        EbmlUint(kSeekPreRoll, 0)}));
  EXPECT_EQ(FieldText(s.Fields, "Channel(s)"), "1 channel");
  EXPECT_EQ(Deferred(s, "Duration"), "10.000");

  s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_MPEG/L3"), EbmlUint(kCodecDelay, 50'000'000)}));
  EXPECT_EQ(Deferred(s, "Duration"), "9.950");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Duration"), "10 s 0 ms");
}

TEST(MatroskaTracks, FLACMetadata) {
  std::vector<uint8_t> flac = {'f', 'L', 'a', 'C', 0x00, 0, 0, 34};
  std::vector<uint8_t> info = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x43, 0x70, 0x00, 0x06, 0xBA, 0xA8};
  info.resize(34, 0);
  flac.insert(flac.end(), info.begin(), info.end());
  std::vector<uint8_t> comment = {19, 0, 0, 0};
  const std::string vendor = "reference libFLAC 1";
  comment.insert(comment.end(), vendor.begin(), vendor.end());
  const std::string mask = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0";
  comment.insert(comment.end(), {1, 0, 0, 0, static_cast<uint8_t>(mask.size()), 0, 0, 0});
  comment.insert(comment.end(), mask.begin(), mask.end());
  flac.insert(flac.end(), {0x84, 0, 0, static_cast<uint8_t>(comment.size())});
  flac.insert(flac.end(), comment.begin(), comment.end());
  const Stream s = ParseEntry(Entry({EbmlUint(kTrackType, 2), EbmlStr(kCodecID, "A_FLAC"), EbmlEl(kCodecPrivate, flac),
                                     AudioElement(0, 2)}));
  EXPECT_EQ(FieldText(s.Fields, "Bit depth"), "24 bits");
  EXPECT_EQ(FieldText(s.Fields, "Bit rate mode"), "Variable");
  EXPECT_EQ(FieldText(s.Fields, "Sampling rate"), "44.1 kHz") << "taken from STREAMINFO";
  EXPECT_EQ(FieldText(s.Fields, "Channel layout"), "<absent>") << "the metadata states a channel mask of 0";
  EXPECT_EQ(FieldText(s.Fields, "Writing library"), vendor);
  EXPECT_TRUE(s.mkvOmitDerivedFLACLayout);
  EXPECT_EQ(Deferred(s, "BitDepth_Detected"), "24");
  EXPECT_EQ(Deferred(s, "SamplingCount"), "441000");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameCount"), "108");
}

}  // namespace matroska_tracks_test
}  // namespace strev::mediaanalyzer
