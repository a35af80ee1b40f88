#include <gtest/gtest.h>

#include "h264_builders.h"
#include "hevc_builders.h"
#include "mediaanalyzer/internal/mp4_audio.h"
#include "mediaanalyzer/internal/mp4_canonical.h"
#include "mediaanalyzer/internal/mp4_colour.h"
#include "mediaanalyzer/internal/mp4_stsd.h"
#include "mp4_writer.h"
#include "seed_lookup.h"

namespace mp4_entries_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

std::string Seed(const MP4SampleEntryInfo& info, std::string_view key) {
  return SeedValue(info.canonicalSeed, key).value_or("");
}

// An avcC record with one SPS and one PPS and 4-byte NAL lengths.
Bytes AVCC(const Bytes& sps, const Bytes& pps) {
  Bytes rec{1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  BE16(rec, sps.size());
  Append(rec, sps);
  rec.push_back(1);
  BE16(rec, pps.size());
  Append(rec, pps);
  return rec;
}

MP4SampleEntryInfo AVCEntry(uint16_t width, uint16_t height, const SPSParams& sps, const Bytes& more = {},
                            std::string_view compressor = "") {
  return ParseVisualSampleEntry(
      VisualSampleEntry("avc1", width, height, Concat({Box("avcC", AVCC(SPSNAL(sps), PPSNAL(true))), more}), compressor),
      "avc1");
}

TEST(MP4VisualEntries, AVCConfigurationGivesCodecStateAndSeed) {
  SPSParams sps;  // High 4.1, 1920x1088 coded, 3 reference frames
  sps.constraints = 0x08;
  const MP4SampleEntryInfo info = AVCEntry(1920, 1080, sps, {}, "x264 core 164");
  EXPECT_EQ(info.avcNALLengthSize, 4);
  EXPECT_FALSE(info.avcParameterSets.empty());
  EXPECT_EQ(info.avcSPS.RefFrames, 3);
  EXPECT_EQ(Seed(info, "CodecID"), "avc1");
  EXPECT_EQ(Seed(info, "Format_Profile"), "Progressive High") << "constraint_set4 on High";
  EXPECT_EQ(Seed(info, "Format_Level"), "4.1");
  EXPECT_EQ(Seed(info, "Format_Settings_CABAC"), "Yes");
  EXPECT_EQ(Seed(info, "Format_Settings_RefFrames"), "3");
  EXPECT_EQ(Seed(info, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(Seed(info, "BitDepth"), "8");
  EXPECT_EQ(Seed(info, "ColorSpace"), "YUV");
  EXPECT_EQ(Seed(info, "Stored_Height"), "1088");
  EXPECT_EQ(Seed(info, "Stored_Width"), "");
  EXPECT_EQ(Seed(info, "DisplayAspectRatio"), "1.778");
  EXPECT_EQ(Seed(info, "Encoded_Library"), "x264 - core 164");
  EXPECT_EQ(SeedText(info.canonicalSeed, "Writing library"), "x264 core 164") << "the display keeps the text";
  EXPECT_EQ(Seed(info, "Encoded_Library_Name"), "x264");
  EXPECT_EQ(SeedText(info.canonicalSeed, "Codec configuration box"), "avcC");
  EXPECT_EQ(FieldText(info.Fields, "Codec configuration box"), "avcC");
  EXPECT_EQ(info.Fields.back(), (Field{"Codec ID/Info", "Advanced Video Coding"}));

  // The same picture stored at its own height has no stored height.
  EXPECT_EQ(Seed(AVCEntry(1920, 1088, sps), "Stored_Height"), "");
}

TEST(MP4VisualEntries, AVCAspectAndBitRateFacts) {
  SPSParams sar;
  sar.widthMbsMinus1 = 89;  // 1440
  sar.vui = VUIParams{.aspectRatioIdc = 14};  // 4:3
  const MP4SampleEntryInfo anamorphic = AVCEntry(1440, 1080, sar);
  EXPECT_EQ(Seed(anamorphic, "PixelAspectRatio"), "1.333");
  EXPECT_EQ(Seed(anamorphic, "DisplayAspectRatio_Original"), "1.778");

  struct Case {
    const char* name;
    bool cbr;
    std::string rate, maximum, mode, modeText;
  };
  for (const Case& c : {Case{"CBR", true, "2000000", "", "CBR", "Constant"},
                        Case{"VBR", false, "", "2000000", "VBR", "Variable"}}) {
    SPSParams sps;
    sps.vui = VUIParams{.nal = HRDParams{.bitRateScale = 0, .bitRateValueMinus1 = 31249, .cbr = c.cbr}};
    // A btrt rate is replaced by the SPS's.
    const MP4SampleEntryInfo info = AVCEntry(1920, 1080, sps, Btrt(0, 0, 1000));
    EXPECT_EQ(Seed(info, "BitRate"), c.cbr ? c.rate : "1000") << c.name;
    EXPECT_EQ(Seed(info, "BitRate_Maximum"), c.maximum) << c.name;
    EXPECT_EQ(Seed(info, "BitRate_Mode"), c.mode) << c.name;
    EXPECT_EQ(SeedText(info.canonicalSeed, "Bit rate mode"), c.modeText) << c.name;
  }
}

TEST(MP4VisualEntries, EntryWithoutConfiguration) {
  // btrt: average 0 shows the maximum as the bit rate, with no maximum line.
  const MP4SampleEntryInfo info =
      ParseVisualSampleEntry(VisualSampleEntry("avc1", 1280, 720, Btrt(0, 5000000, 0)), "avc1");
  EXPECT_EQ(FieldText(info.Fields, "Bit rate"), "5 000 kb/s");
  EXPECT_EQ(FieldText(info.Fields, "Maximum bit rate"), "<absent>");
  EXPECT_EQ(Seed(info, "BitRate"), "5000000");
  EXPECT_EQ(info.avcNALLengthSize, 0);
  EXPECT_EQ(Seed(info, "DisplayAspectRatio"), "1.778") << "from the named ratio";
  EXPECT_EQ(SeedText(info.canonicalSeed, "Display aspect ratio"), "16:9");

  const MP4SampleEntryInfo empty = ParseVisualSampleEntry(VisualSampleEntry("avc1", 0, 0), "avc1");
  EXPECT_EQ(Seed(empty, "Width"), "");
  EXPECT_EQ(Seed(empty, "DisplayAspectRatio"), "");
}

TEST(MP4VisualEntries, AVCConfigurationFoundAfterOtherChildrenOrNested) {
  SPSParams sps;
  const Bytes avcc = Box("avcC", AVCC(SPSNAL(sps), PPSNAL(false)));
  const Bytes afterPasp = VisualSampleEntry("avc1", 1920, 1080, Concat({Box("pasp", Bytes(8, 0)), avcc}));
  EXPECT_EQ(ParseVisualSampleEntry(afterPasp, "avc1").avcNALLengthSize, 4);
  const Bytes nested = VisualSampleEntry("avc1", 1920, 1080, Box("wrap", avcc));
  const MP4SampleEntryInfo info = ParseVisualSampleEntry(nested, "avc1");
  EXPECT_EQ(info.avcNALLengthSize, 4);
  EXPECT_EQ(Seed(info, "Format_Settings_CABAC"), "No");
}

// An hvcC for Main 10 with an SPS that carries the colour codes.
Bytes HVCCWithColour(std::array<int, 3> colour, uint32_t width = 1920, uint32_t height = 1080) {
  HEVCSPSParams sps;
  sps.width = width;
  sps.height = height;
  sps.vui = HEVCVUIParams{.videoFormat = 5, .fullRange = false, .colour = colour};
  return Box("hvcC", HVCC(0x02, 153, 0xFD, 0xFA, {{33, {HEVCSPSNAL(sps)}}}));
}

TEST(MP4VisualEntries, HEVCDetailsColourAndRecords) {
  Bytes dvvc{1, 0, static_cast<uint8_t>(8 << 1), static_cast<uint8_t>(6 << 3 | 0x04 | 0x02 | 0x01),
             static_cast<uint8_t>(1 << 4)};
  dvvc.resize(24, 0);
  const Bytes entry = VisualSampleEntry(
      "hvc1", 1920, 1080,
      Concat({HVCCWithColour({9, 16, 9}), Colr("nclx", 1, 1, 1, false), Box("dvvC", dvvc), Box("mdcv", Bytes(24, 0)),
              Box("clli", Bytes(4, 0))}));
  const MP4SampleEntryInfo info = ParseVisualSampleEntry(entry, "hvc1");
  EXPECT_EQ(info.hevcNALLengthSize, 4);
  EXPECT_TRUE(info.hasDolbyVision);
  EXPECT_TRUE(info.hevcContainerMastering);
  EXPECT_TRUE(info.hevcContainerCLL);
  EXPECT_EQ(Seed(info, "Format_Profile"), "Main 10");
  EXPECT_EQ(Seed(info, "Format_Level"), "5.1");
  EXPECT_EQ(Seed(info, "Format_Tier"), "Main");
  EXPECT_EQ(Seed(info, "BitDepth"), "10");
  EXPECT_EQ(Seed(info, "Stored_Height"), "") << "the SPS crops to the entry's height";
  // The container's colour description wins; the stream's values are kept as originals.
  EXPECT_EQ(Seed(info, "colour_primaries"), "BT.709");
  EXPECT_EQ(Seed(info, "colour_primaries_Source"), "Container");
  EXPECT_EQ(Seed(info, "colour_primaries_Original"), "BT.2020");
  EXPECT_EQ(Seed(info, "colour_primaries_Original_Source"), "Stream");
  EXPECT_EQ(Seed(info, "transfer_characteristics_Original"), "PQ");
  EXPECT_EQ(Seed(info, "colour_range"), "Limited");
  EXPECT_EQ(Seed(info, "colour_range_Source"), "Container / Stream");
  EXPECT_EQ(FieldText(info.Fields, "colour_primaries_Original"), "BT.2020");
  EXPECT_EQ(FieldText(info.Fields, "Codec configuration box"), "hvcC");

  // The same record in an AVC entry is not looked at; an HEVC entry without hvcC has no profile.
  EXPECT_FALSE(ParseVisualSampleEntry(VisualSampleEntry("avc1", 8, 8, Box("dvvC", dvvc)), "avc1").hasDolbyVision);
  const MP4SampleEntryInfo bare = ParseVisualSampleEntry(VisualSampleEntry("hev1", 8, 8), "hev1");
  EXPECT_EQ(Seed(bare, "Format_Profile"), "");
  EXPECT_EQ(Seed(bare, "Format_Tier"), "");
  EXPECT_FALSE(bare.hasDolbyVision);
}

Bytes VPCC(uint8_t byte6, uint8_t primaries, uint8_t transfer, uint8_t matrix) {
  Bytes body{0, 0, 0, 0, 2, 31, byte6, primaries, transfer, matrix, 0, 0};
  return Box("vpcC", body);
}

TEST(MP4VisualEntries, VP9ConfigurationAndContainerColour) {
  struct Case {
    const char* name;
    Bytes children;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const std::vector<Case> cases = {
      {"no vpcC", {}, {{"PixelAspectRatio", "1.000"}, {"DisplayAspectRatio", "1.778"}, {"BitDepth", ""}}},
      {"vpcC 0x85, no colr",
       VPCC(0x85, 9, 16, 9),
       {{"Format_Profile", "2"},
        {"BitDepth", "8"},
        {"ChromaSubsampling", "4:2:2"},
        {"colour_range", "Full"},
        {"colour_range_Source", "Stream"},
        {"colour_primaries", "BT.2020"},
        {"transfer_characteristics", "PQ"},
        {"matrix_coefficients", "BT.2020 non-constant"},
        {"matrix_coefficients_Source", "Stream"},
        // A VP9 entry names the container as the source of the description itself.
        {"colour_primaries_Source", "Container"},
        {"colour_description_present", "Yes"}}},
      {"vpcC and colr nclx",
       Concat({VPCC(0x85, 9, 16, 9), Colr("nclx", 1, 1, 1, false)}),
       {{"colour_primaries", "BT.709"},
        {"colour_primaries_Original", "BT.2020"},
        {"colour_primaries_Original_Source", "Stream"},
        {"matrix_coefficients_Source", "Container"},
        {"colour_range", "Limited"},
        {"colour_range_Original", "Full"}}},
      // An ICC profile leaves the stream's facts as they are.
      {"colr prof", Concat({VPCC(0x85, 9, 16, 9), Colr("prof", 1, 1, 1)}),
       {{"colour_primaries", "BT.2020"},
        {"colour_primaries_Original", ""},
        {"colour_primaries_Source", "Container"},
        {"matrix_coefficients_Source", "Stream"}}},
      {"colr nclc agreeing",
       Concat({VPCC(0x84, 1, 1, 1), Colr("nclc", 1, 1, 1)}),
       {{"matrix_coefficients_Source", "Container / Stream"}, {"colour_range_Source", "Stream"}}},
  };
  for (const Case& c : cases) {
    const MP4SampleEntryInfo info = ParseVisualSampleEntry(VisualSampleEntry("vp09", 1920, 1080, c.children), "vp09");
    for (const auto& [key, want] : c.want) EXPECT_EQ(Seed(info, key), want) << c.name << " " << key;
  }
  const MP4SampleEntryInfo overridden =
      ParseVisualSampleEntry(VisualSampleEntry("vp09", 1920, 1080, cases[2].children), "vp09");
  EXPECT_EQ(FieldText(overridden.Fields, "Display aspect ratio"), "1.778");
  EXPECT_EQ(FieldText(overridden.Fields, "Bit depth"), "8 bits");
  EXPECT_EQ(FieldText(overridden.Fields, "colour_range_Original"), "Full");
}

TEST(MP4VisualEntries, ContainerColourSources) {
  // Without a colr box the stream's facts are marked as from the stream; an ICC profile marks nothing.
  for (const bool icc : {false, true}) {
    MP4StructuredFacts facts;
    facts.Set("colour_primaries", "BT.709");
    facts.Set("colour_range", "Limited");
    const Bytes entry = VisualSampleEntry("avc1", 16, 16, icc ? Colr("prof", 1, 1, 1) : Bytes{});
    ApplyMP4ContainerColor(entry, &facts);
    EXPECT_EQ(facts.Get("colour_primaries_Source"), icc ? "" : "Stream") << icc;
    EXPECT_EQ(facts.Get("colour_range_Source"), icc ? "" : "Stream") << icc;
    EXPECT_EQ(facts.Get("matrix_coefficients_Source"), "") << icc;
  }
  // An nclc box gives no range: the stream's range stays.
  MP4StructuredFacts facts;
  facts.Set("colour_range", "Full");
  ApplyMP4ContainerColor(VisualSampleEntry("avc1", 16, 16, Colr("nclc", 9, 18, 9)), &facts);
  EXPECT_EQ(facts.Get("colour_range"), "Full");
  EXPECT_EQ(facts.Get("transfer_characteristics"), "HLG");
  EXPECT_EQ(facts.Get("transfer_characteristics_Source"), "Container");
  ApplyMP4ContainerColor(VisualSampleEntry("avc1", 16, 16, Colr("nclx", 1, 1, 1)), nullptr);  // no facts: nothing
}

TEST(MP4VisualEntries, ColourTables) {
  EXPECT_EQ(MP4ColorPrimariesName(0), "");
  EXPECT_EQ(MP4ColorPrimariesName(2), "");
  EXPECT_EQ(MP4ColorPrimariesName(11), "");
  EXPECT_EQ(MP4TransferName(18), "HLG");
  EXPECT_EQ(MP4TransferName(19), "");
  EXPECT_EQ(MP4MatrixName(10), "BT.2020 constant");
  EXPECT_EQ(MP4MatrixName(-1), "");
  EXPECT_EQ(MP4MatrixName(65535), "");
}

// An esds with a decoder configuration of the rates and an AudioSpecificConfig.
Bytes ESDS(uint32_t maximum, uint32_t average, const Bytes& asc) {
  Bytes config{0x40, 0x15, 0, 0, 0};
  BE32(config, maximum);
  BE32(config, average);
  config.push_back(0x05);
  config.push_back(static_cast<uint8_t>(asc.size()));
  Append(config, asc);
  Bytes es{0, 1, 0, 0x04, static_cast<uint8_t>(config.size())};
  Append(es, config);
  Bytes body{0x03, static_cast<uint8_t>(es.size())};
  Append(body, es);
  return FullBox("esds", 0, 0, body);
}

const Bytes kAACLC{0x11, 0x90};  // object type 2, 48 kHz, stereo

TEST(MP4AudioEntries, BitRatesAndFormats) {
  struct Case {
    const char* name;
    Bytes entry;
    std::string type;
    std::string format;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const uint32_t r48 = 48000u << 16;
  const std::vector<Case> cases = {
      {"esds constant rounded", AudioSampleEntry("mp4a", 2, r48, ESDS(0, 64999, kAACLC)), "mp4a", "AAC LC",
       {{"BitRate", "64000"}, {"BitRate_Mode", "Constant"}, {"CodecID", "mp4a-40-2"}, {"FrameRate", "46.875"},
        {"SamplingRate", "48000"}, {"Channels", "2"}, {"ChannelLayout", "L R"}, {"Compression_Mode", "Lossy"}}},
      {"esds variable", AudioSampleEntry("mp4a", 2, r48, ESDS(128000, 96000, kAACLC)), "mp4a", "AAC LC",
       {{"BitRate", "96000"}, {"BitRate_Maximum", "128000"}, {"BitRate_Mode", "Variable"}}},
      {"esds wins over btrt",
       AudioSampleEntry("mp4a", 2, r48, Concat({ESDS(0, 128000, kAACLC), Btrt(0, 300000, 200000)})), "mp4a", "AAC LC",
       {{"BitRate", "128000"}, {"BitRate_Maximum", ""}}},
      {"unnamed object type", AudioSampleEntry("mp4a", 2, r48, ESDS(0, 0, Bytes{0xF8, 0x00, 0x00})), "mp4a", "",
       {{"CodecID", "mp4a"}}},
      {"ac-3 btrt", AudioSampleEntry("ac-3", 6, r48, Btrt(0, 448000, 384000)), "ac-3", "",
       {{"BitRate", "384000"}, {"BitRate_Maximum", "448000"}, {"BitRate_Mode", "Constant"}, {"CodecID", "ac-3"},
        {"ChannelLayout", "C L R Ls Rs LFE"}, {"FrameRate", ""}}},
      {"opus without dOps", AudioSampleEntry("Opus", 2, 44100u << 16), "Opus", "Opus",
       {{"SamplingRate", "44100"}, {"CodecID", "Opus"}, {"Compression_Mode", "Lossy"}}},
      {"opus with dOps", AudioSampleEntry("opus", 2, 44100u << 16, Box("dOps", Bytes{0, 6, 0, 0, 0, 0, 0xAC, 0x44, 0, 0, 0})),
       "opus", "Opus", {{"SamplingRate", "48000"}, {"Channels", "6"}}},
      {"alac", AudioSampleEntry("alac", 2, 44100u << 16, Btrt(0, 0, 900000)), "alac", "",
       {{"BitRate", "900000"}, {"Compression_Mode", ""}, {"CodecID", "alac"}, {"SamplingRate", "44100"}}},
  };
  for (const Case& c : cases) {
    const MP4SampleEntryInfo info = ParseAudioSampleEntry(c.entry, c.type);
    EXPECT_EQ(info.Format, c.format) << c.name;
    for (const auto& [key, want] : c.want) EXPECT_EQ(Seed(info, key), want) << c.name << " " << key;
  }
  EXPECT_TRUE(ParseAudioSampleEntry(Bytes(35, 0), "mp4a").Fields.empty());
  const MP4SampleEntryInfo variable = ParseAudioSampleEntry(cases[1].entry, "mp4a");
  EXPECT_EQ(FieldText(variable.Fields, "Maximum bit rate"), "128 kb/s");
  EXPECT_EQ(FieldText(variable.Fields, "Format/Info"), "Advanced Audio Codec Low Complexity");
  EXPECT_EQ(FieldText(ParseAudioSampleEntry(cases[3].entry, "mp4a").Fields, "Format/Info"), "Advanced Audio Codec");
}

// A dfLa box: STREAMINFO of the channels and, when given, a channel-mask comment.
Bytes DfLa(int channels, std::optional<std::string> mask) {
  BitWriter info;
  info.Bits(4096, 16).Bits(4096, 16).Bits(0, 24).Bits(0, 24).Bits(48000, 20).Bits(channels - 1, 3).Bits(23, 5);
  info.Bits(480000, 36);
  for (int i = 0; i < 16; ++i) info.Byte(0xAB);
  const Bytes streamInfo = info.Take();
  Bytes body{static_cast<uint8_t>(mask ? 0x00 : 0x80), 0, 0, 34};
  Append(body, streamInfo);
  if (mask) {
    Bytes comment;
    const std::string vendor = "reference libFLAC 1.4.2 20221022";
    const auto le32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) comment.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le32(vendor.size());
    AppendText(comment, vendor);
    le32(1);
    const std::string tag = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=" + *mask;
    le32(tag.size());
    AppendText(comment, tag);
    body.push_back(0x84);  // the last block, a Vorbis comment
    body.push_back(static_cast<uint8_t>(comment.size() >> 16));
    body.push_back(static_cast<uint8_t>(comment.size() >> 8));
    body.push_back(static_cast<uint8_t>(comment.size()));
    Append(body, comment);
  }
  return FullBox("dfLa", 0, 0, body);
}

TEST(MP4AudioEntries, FLACConfiguration) {
  const uint32_t r48 = 48000u << 16;
  const MP4SampleEntryInfo six = ParseAudioSampleEntry(AudioSampleEntry("fLaC", 2, r48, DfLa(6, std::nullopt)), "fLaC");
  EXPECT_EQ(Seed(six, "Channels"), "6") << "STREAMINFO over the entry";
  EXPECT_EQ(Seed(six, "ChannelLayout"), "L R C LFE Ls Rs");
  EXPECT_EQ(Seed(six, "ChannelPositions"), "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(Seed(six, "BitDepth"), "24");
  EXPECT_EQ(Seed(six, "Compression_Mode"), "Lossless");
  EXPECT_EQ(Seed(six, "BitRate_Mode"), "Variable");
  EXPECT_EQ(FieldText(six.Fields, "Channel(s)"), "6 channels");
  EXPECT_EQ(SeedText(six.canonicalSeed, "MD5 of the unencoded content"), "ABABABABABABABABABABABABABABABAB");

  const MP4SampleEntryInfo zero = ParseAudioSampleEntry(AudioSampleEntry("flac", 6, r48, DfLa(6, "0x0")), "flac");
  EXPECT_EQ(Seed(zero, "ChannelLayout"), "") << "an explicit empty mask";
  EXPECT_EQ(Seed(zero, "ChannelPositions"), "");
  EXPECT_EQ(Seed(zero, "Encoded_Library_Name"), "libFLAC");

  const MP4SampleEntryInfo none = ParseAudioSampleEntry(AudioSampleEntry("fLaC", 2, r48), "fLaC");
  EXPECT_EQ(Seed(none, "Channels"), "2");
  EXPECT_EQ(Seed(none, "BitDepth"), "");
  EXPECT_EQ(Seed(none, "ChannelPositions"), "");
}

TEST(MP4AudioEntries, FLACChannelMasks) {
  struct Case {
    uint32_t mask;
    std::string layout, positions;
  };
  for (const Case& c : {Case{0x3F, "L R C LFE Lb Rb", "Front: L C R, Back: L R, LFE"},
                        Case{0x60F, "L R C LFE Ls Rs", "Front: L C R, Side: L R, LFE"},
                        Case{0x40001, "L", "Front: L"},
                        Case{0x2A800, "Tc Tfc Tbl Tbr", "Top: C Cs Lb Rb"},
                        Case{0, "", ""}}) {
    EXPECT_EQ(FLACChannelLayoutFromMask(c.mask), c.layout) << c.mask;
    EXPECT_EQ(FLACChannelPositionsFromMask(c.mask), c.positions) << c.mask;
  }
  EXPECT_EQ(FLACDefaultChannelMask(8), 0x63Fu);
  EXPECT_EQ(FLACDefaultChannelMask(2), std::nullopt);
}

TEST(MP4AudioEntries, DescriptorLengths) {
  struct Case {
    Bytes bytes;
    std::optional<uint32_t> want;
    size_t end;
  };
  for (const Case& c : {Case{{0x05}, 5, 1}, Case{{0x81, 0x00}, 128, 2}, Case{{0x80, 0x80, 0x80, 0x05}, 5, 4},
                        Case{{0x80, 0x80, 0x80, 0x80, 0x05}, std::nullopt, 4}, Case{{0x80}, std::nullopt, 1}}) {
    size_t pos = 0;
    EXPECT_EQ(ReadMP4DescriptorLength(c.bytes, pos), c.want);
    EXPECT_EQ(pos, c.end);
  }
  // A decoder-specific-info tag whose length runs past the end is skipped for a later one.
  const Bytes descriptors{0x05, 0x7F, 0x05, 0x01, 0xAA};
  const std::span<const uint8_t> found = FindESDSDecoderSpecificInfo(descriptors);
  EXPECT_EQ(Bytes(found.begin(), found.end()), Bytes{0xAA});
}

TEST(MP4AudioEntries, StsdFoldsTheAudioEntry) {
  const auto info = ParseStsdForSample(PayloadOf(Stsd({AudioSampleEntry("mp4a", 2, 48000u << 16, ESDS(0, 128000, kAACLC))})));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Format, "AAC LC");
  EXPECT_EQ(info->sampleEntryType, "mp4a");
  EXPECT_EQ(SeedValue(info->canonicalSeed, "BitRate"), "128000");
}

}  // namespace mp4_entries_test
