// The bit reader and the video probes: AVC and VC-1 profiles, the HEVC sequence parameter set
// walk up to its colour description (through sub-layers, scaling lists and reference picture
// sets), the HDR texts from SEI messages, and the HEVC frame tagger.
#include <gtest/gtest.h>

#include "discscanner/es_writer.h"
#include "discscanner/internal/buffer/bitreader.h"
#include "discscanner/internal/codec/codec.h"
#include "discscanner/media_fixture.h"

namespace strev::discscanner::testing {
namespace {

using B = std::vector<uint8_t>;

using buffer::BitReader;

// ---- bit reader ---------------------------------------------------------------------------------

TEST(BitReader, ReadsMostSignificantBitFirst) {
  const std::vector<uint8_t> data = {0b1011'0010, 0xFF, 0x00, 0x5A};
  BitReader r(data);
  EXPECT_EQ(r.ReadBit(), 1);
  EXPECT_EQ(r.ReadBits(3), 0b011u);
  EXPECT_EQ(r.BitPosition(), 4u);
  EXPECT_EQ(r.ReadBits(8), 0b0010'1111u);  // across a byte boundary
  EXPECT_EQ(r.ReadBits(0), 0u);
  EXPECT_EQ(r.ReadByteValue(), 0xF0);  // not aligned: the next 8 bits
  r.SetBitPosition(24);
  EXPECT_EQ(r.ReadUInt16(), std::nullopt);  // one byte left: the read fails...
  EXPECT_EQ(r.BitsRemaining(), 0u);         // ...and what it took stays taken
  r.SetBitPosition(33);                     // out of range: nothing happens
  EXPECT_EQ(r.BitPosition(), 32u);
  r.SetBitPosition(8);
  EXPECT_EQ(r.ReadUInt16(), 0xFF00);
  EXPECT_EQ(r.Position(), 3u);
  EXPECT_EQ(r.Length(), 4u);
}

TEST(BitReader, ExpGolombCodes) {
  struct Case {
    std::vector<uint8_t> data;
    std::optional<uint64_t> ue;
  };
  const Case cases[] = {
      {{0b1000'0000}, 0},
      {{0b0100'0000}, 1},
      {{0b0110'0000}, 2},
      {{0b0001'0000}, 7},
      {{0b0000'0001, 0b1111'1111}, 254},
      {{0b0000'0000, 0b1000'0000, 0}, 255},
      {{0b0000'0010}, std::nullopt},               // the suffix runs past the end
      {std::vector<uint8_t>(8, 0), std::nullopt},  // 64 zero bits
  };
  for (const Case& c : cases) {
    BitReader r(c.data);
    EXPECT_EQ(r.ReadUE(), c.ue) << int(c.data[0]);
  }
  BitWriter w;
  const uint64_t values[] = {0, 1, 2, 3, 7, 8, 255, 256, 65535, 1u << 20};
  for (const uint64_t v : values) w.UE(v);
  for (const int64_t v : {0, 1, -1, 2, -2, 1000, -1000}) w.SE(v);
  BitReader r(w.Bytes());
  for (const uint64_t v : values) EXPECT_EQ(r.ReadUE(), v);
  for (const int64_t v : {0, 1, -1, 2, -2, 1000, -1000}) EXPECT_EQ(r.ReadExpGolomb(), v);
}

TEST(BitReader, SkipsStopAtTheEnd) {
  const std::vector<uint8_t> data(4, 0);
  BitReader r(data);
  EXPECT_TRUE(r.SkipBits(3));
  EXPECT_TRUE(r.Skip(2));
  EXPECT_EQ(r.BitPosition(), 19u);
  EXPECT_FALSE(r.Skip(2));
  EXPECT_EQ(r.BitsRemaining(), 0u);
  EXPECT_EQ(r.ReadBit(), std::nullopt);
}

// ---- AVC and VC-1 -------------------------------------------------------------------------------

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(AvcProbe, ProfileAndLevelText) {
  struct Case {
    int profile;
    uint8_t constraints;
    int level;
    uint8_t header;
    std::string want;  // empty: not recognised
  };
  const Case cases[] = {
      {100, 0x00, 41, 0x67, "High Profile 4.1"},
      {66, 0x10, 11, 0x27, "Baseline Profile 1b"},
      {77, 0x00, 11, 0x67, "Main Profile 1.1"},
      {88, 0x00, 9, 0x67, "Extended Profile 0.9"},
      {110, 0x00, 10, 0x67, "High 10 Profile 1.0"},
      {122, 0x00, 51, 0x67, "High 4:2:2 Profile 5.1"},
      {144, 0x00, 52, 0x67, "High 4:4:4 Profile 5.2"},
      {118, 0x00, 40, 0x67, "Unknown Profile 4.0"},
      {100, 0x00, 41, 0x47, ""},  // nal_ref_idc 2 is not taken
  };
  for (const Case& c : cases) {
    stream::VideoStream s;
    std::string tag;
    codec::ScanAVC(s, Concat({AvcAud(0), AvcSpsStart(c.profile, c.constraints, c.level, c.header)}), &tag);
    EXPECT_EQ(s.EncodingProfile, c.want) << c.profile << "/" << c.level;
    EXPECT_EQ(s.IsInitialized, !c.want.empty());
    EXPECT_EQ(s.IsVBR, !c.want.empty());
    EXPECT_EQ(tag, "I");
  }
}

TEST(AvcProbe, PictureTypesOfDelimiters) {
  const std::pair<int, const char*> cases[] = {{0, "I"}, {1, "P"}, {2, "B"}, {3, "I"}, {4, "P"}, {5, "I"}, {6, "P"}, {7, "B"}};
  for (const auto& [type, want] : cases) {
    stream::VideoStream s;
    std::string tag;
    codec::ScanAVC(s, AvcAud(type), &tag);
    EXPECT_EQ(tag, want) << type;
  }
  // An initialised record gives only the first delimiter's type and keeps its profile.
  stream::VideoStream s;
  s.IsInitialized = true;
  s.EncodingProfile = "kept";
  std::string tag;
  codec::ScanAVC(s, Concat({AvcAud(1), AvcSpsStart(100, 0, 41), AvcAud(2)}), &tag);
  EXPECT_EQ(tag, "P");
  EXPECT_EQ(s.EncodingProfile, "kept");
}

TEST(Vc1Probe, SequenceHeaderDecides) {
  const std::pair<uint8_t, const char*> cases[] = {{0xC8, "Advanced Profile 1"}, {0x48, "Main Profile 1"},
                                                   {0xE0, "Advanced Profile 4"}, {0x18, "Main Profile 3"}};
  for (const auto& [byte, want] : cases) {
    stream::VideoStream s;
    codec::ScanVC1(s, B{0x00, 0x00, 0x01, 0x0F, byte, 0x00});
    EXPECT_EQ(s.EncodingProfile, want);
    EXPECT_TRUE(s.IsInitialized);
  }
  stream::VideoStream s;  // the last sequence header wins
  codec::ScanVC1(s, B{0x00, 0x00, 0x01, 0x0F, 0x48, 0x00, 0x00, 0x01, 0x0F, 0xD8});
  EXPECT_EQ(s.EncodingProfile, "Advanced Profile 3");
  codec::ScanVC1(s, B{0x00, 0x00, 0x01, 0x0F, 0x48});  // initialised: left alone
  EXPECT_EQ(s.EncodingProfile, "Advanced Profile 3");
}

// ---- HEVC ---------------------------------------------------------------------------------------

TEST(HevcProbe, ProfileTierLevelText) {
  struct Case {
    int profile, tier, level;
    std::string want;
  };
  const Case cases[] = {
      {2, 1, 153, "Main 10 @ Level 5.1 @ High"},
      {2, 0, 150, "Main 10 @ Level 5 @ Main"},
      {1, 0, 93, "Main @ Level 3.1 @ Main"},
      {3, 0, 0, "Main Still"},
      {4, 0, 123, " @ Level 4.1 @ Main"},
      {4, 0, 0, ""},
  };
  for (const Case& c : cases) {
    stream::VideoStream s;
    s.EncodingProfile = "before";
    HevcSps sps;
    sps.profileIdc = c.profile;
    sps.tier = c.tier;
    sps.levelIdc = c.level;
    codec::ScanHEVC(s, HevcSpsNal(sps), settings::Settings{});
    EXPECT_EQ(s.EncodingProfile, c.want.empty() ? "before" : c.want) << c.level;
    EXPECT_TRUE(s.IsInitialized);
  }
}

std::vector<std::string> FormatInfo(const stream::VideoStream& s) {
  if (!s.ExtendedData) return {};
  return std::any_cast<const stream::HEVCExtendedData&>(*s.ExtendedData).ExtendedFormatInfo;
}

settings::Settings Extended() {
  settings::Settings settings;
  settings.ExtendedStreamDiagnostics = true;
  return settings;
}

std::vector<uint8_t> HdrStream(const HevcSps& sps, bool mastering = true, bool light = true, bool plus = false) {
  std::vector<std::pair<int, std::vector<uint8_t>>> messages;
  if (plus) messages.push_back({4, Hdr10PlusPayload()});
  if (mastering) messages.push_back({137, MasteringDisplayPayload({})});
  if (light) messages.push_back({144, ContentLightPayload(1000, 400)});
  auto out = HevcSpsNal(sps);
  if (!messages.empty()) {
    const auto sei = HevcSeiNal(messages);
    out.insert(out.end(), sei.begin(), sei.end());
  }
  out.insert(out.end(), {0, 0, 0, 1, 0x26, 0x01, 0xAF});  // a slice start so the SEI is not at the very end
  return out;
}

// The walk to the VUI must pass sub-layers, scaling lists, predicted reference picture sets
// and long-term pictures exactly, or the colour description comes out wrong.
TEST(HevcProbe, SequenceParameterSetWalk) {
  struct Case {
    const char* name;
    HevcSps sps;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", HevcSps{}});
  HevcSps sub;
  sub.maxSubLayersMinus1 = 1;
  cases.push_back({"sub-layer flags clear", sub});
  sub.maxSubLayersMinus1 = 3;
  sub.subLayerFlags = {{true, true}, {false, true}, {true, false}};
  cases.push_back({"sub-layer profile and level", sub});
  HevcSps rich;
  rich.scalingList = true;
  rich.shortTermSets = true;
  rich.longTerm = true;
  cases.push_back({"scaling lists, reference sets, long-term", rich});
  for (const Case& c : cases) {
    stream::VideoStream s;
    s.PID = 0x1011;
    codec::ScanHEVC(s, HdrStream(c.sps), Extended());
    EXPECT_EQ(s.Width, 3840) << c.name;
    EXPECT_EQ(s.Height, 2160) << c.name;
    EXPECT_EQ(s.EncodingProfile, "Main 10 @ Level 5.1 @ Main") << c.name;
    EXPECT_EQ(FormatInfo(s), (std::vector<std::string>{
                                 "4:2:0", "10 bits", "HDR10", "Limited Range", "BT.2020", "PQ", "BT.2020 non-constant",
                                 "Mastering display color primaries: BT.2020",
                                 "Mastering display luminance: min: 0.0050 cd/m2, max: 1000.0000 cd/m2",
                                 "Maximum Content Light Level: 1000 cd / m2",
                                 "Maximum Frame-Average Light Level: 400 cd/m2"}))
        << c.name;
  }
}

TEST(HevcProbe, PictureSize) {
  struct Case {
    int chroma;
    std::array<int, 4> window;
    int width, height;
    std::string chroma_text;
  };
  const Case cases[] = {
      {1, {0, 0, 0, 4}, 1920, 1080, "4:2:0"},  // 1088 coded rows, 8 cropped
      {2, {2, 2, 0, 4}, 1912, 1084, "4:2:2"},
      {3, {1, 1, 1, 1}, 1918, 1086, "4:4:4"},
  };
  for (const Case& c : cases) {
    HevcSps sps;
    sps.chromaFormatIdc = c.chroma;
    sps.width = 1920;
    sps.height = 1088;
    sps.conformance = c.window;
    stream::VideoStream s;
    codec::ScanHEVC(s, HevcSpsNal(sps), Extended());
    EXPECT_EQ(s.Width, c.width);
    EXPECT_EQ(s.Height, c.height);
    ASSERT_FALSE(FormatInfo(s).empty());
    EXPECT_EQ(FormatInfo(s)[0], c.chroma_text);
  }
}

TEST(HevcProbe, HdrFormatTexts) {
  struct Case {
    const char* name;
    uint16_t pid;
    HevcSps sps;
    bool mastering = true;
    bool plus = false;
    bool extended = false;
    std::vector<std::string> want;
  };
  HevcSps hlg;
  hlg.transfer = 18;
  HevcSps eight_bit;
  eight_bit.bitDepthLumaMinus8 = eight_bit.bitDepthChromaMinus8 = 0;
  HevcSps mixed_depth;
  mixed_depth.bitDepthChromaMinus8 = 0;
  HevcSps no_description;
  no_description.colourDescription = false;
  const Case cases[] = {
      {"HDR10", 0x1011, HevcSps{}, true, false, false, {"10 bits", "HDR10", "BT.2020"}},
      {"HDR10+", 0x1011, HevcSps{}, true, true, false, {"10 bits", "HDR10+", "BT.2020"}},
      {"Dolby Vision by PID", 0x1015, HevcSps{}, true, true, false, {"10 bits", "Dolby Vision", "BT.2020"}},
      {"PID below 0x1015", 0x1014, HevcSps{}, true, false, false, {"10 bits", "HDR10", "BT.2020"}},
      {"no mastering display", 0x1011, HevcSps{}, false, false, false, {"10 bits", "BT.2020"}},
      {"HLG", 0x1011, hlg, true, false, true,
       {"4:2:0", "10 bits", "Limited Range", "BT.2020", "HLG", "BT.2020 non-constant",
        "Mastering display color primaries: BT.2020",
        "Mastering display luminance: min: 0.0050 cd/m2, max: 1000.0000 cd/m2",
        "Maximum Content Light Level: 1000 cd / m2", "Maximum Frame-Average Light Level: 400 cd/m2"}},
      {"8-bit", 0x1011, eight_bit, true, false, false, {"8 bits", "BT.2020"}},
      {"luma and chroma depths differ", 0x1011, mixed_depth, true, false, false, {"HDR10", "BT.2020"}},
      {"no colour description", 0x1011, no_description, true, false, true,
       {"4:2:0", "10 bits", "Limited Range", "Mastering display color primaries: BT.2020",
        "Mastering display luminance: min: 0.0050 cd/m2, max: 1000.0000 cd/m2",
        "Maximum Content Light Level: 1000 cd / m2", "Maximum Frame-Average Light Level: 400 cd/m2"}},
  };
  for (const Case& c : cases) {
    stream::VideoStream s;
    s.PID = c.pid;
    codec::ScanHEVC(s, HdrStream(c.sps, c.mastering, true, c.plus), c.extended ? Extended() : settings::Settings{});
    EXPECT_EQ(FormatInfo(s), c.want) << c.name;
  }
}

TEST(HevcProbe, LightLevelWithoutMaxCLLIsLeftOut) {
  auto data = HevcSpsNal(HevcSps{});
  const auto sei = HevcSeiNal({{144, ContentLightPayload(0, 400)}});
  data.insert(data.end(), sei.begin(), sei.end());
  data.insert(data.end(), {0, 0, 0, 1, 0x26, 0x01, 0xAF});
  stream::VideoStream s;
  codec::ScanHEVC(s, data, Extended());
  for (const std::string& text : FormatInfo(s)) EXPECT_EQ(text.find("Light Level"), std::string::npos) << text;
}

TEST(HevcProbe, MasteringDisplayReferences) {
  const std::array<uint16_t, 8> bt2020 = {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450};
  const std::array<uint16_t, 8> dci = {13250, 34500, 7500, 3000, 34000, 16000, 15700, 17550};
  const std::array<uint16_t, 8> display = {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450};
  EXPECT_EQ(codec::formatMasteringDisplay(bt2020), "BT.2020");
  EXPECT_EQ(codec::formatMasteringDisplay(dci), "DCI P3");
  EXPECT_EQ(codec::formatMasteringDisplay(display), "Display P3");
  for (size_t i = 0; i < 8; ++i) {
    auto near = bt2020;
    near[i] = static_cast<uint16_t>(near[i] + 25);
    EXPECT_EQ(codec::formatMasteringDisplay(near), "BT.2020") << i;
    near[i] = static_cast<uint16_t>(bt2020[i] - 25);
    EXPECT_EQ(codec::formatMasteringDisplay(near), "BT.2020") << i;
    auto far = bt2020;
    far[i] = static_cast<uint16_t>(far[i] + 26);
    EXPECT_NE(codec::formatMasteringDisplay(far), "BT.2020") << i;
  }
  auto off = bt2020;
  off[0] = 8526;
  EXPECT_EQ(codec::formatMasteringDisplay(off),
            "G(0.170520,0.797000) B(0.131000,0.046000) R(0.708000,0.292000) W(0.312700,0.329000)");
}

TEST(HevcProbe, WithoutSpsTheRecordStaysOpen) {
  stream::VideoStream s;
  codec::ScanHEVC(s, HevcSeiNal({{137, MasteringDisplayPayload({})}}), settings::Settings{});
  EXPECT_FALSE(s.IsInitialized);
  EXPECT_TRUE(FormatInfo(s).empty());
  ASSERT_TRUE(s.ExtendedData);  // a fresh, empty list each time
  codec::ScanHEVC(s, HevcSpsNal(HevcSps{}), settings::Settings{});
  EXPECT_TRUE(s.IsInitialized);
  EXPECT_EQ(FormatInfo(s), (std::vector<std::string>{"10 bits", "BT.2020"}));
}

// A real 10-bit stream from ffmpeg's x265 with the mastering display and light levels given
// on its command line.
TEST(HevcProbe, X265Stream) {
  const auto stream = FfmpegOutput(
      {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24", "-frames:v", "3", "-pix_fmt", "yuv420p10le", "-c:v",
       "libx265", "-preset", "ultrafast", "-x265-params",
       "log-level=error:level-idc=51:high-tier=1:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
       "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15700,17550)L(40000000,100):max-cll=1600,640",
       "-f", "hevc"},
      ".hevc");
  ASSERT_FALSE(stream.empty());
  stream::VideoStream s;
  s.PID = 0x1011;
  codec::ScanHEVC(s, stream, Extended());
  EXPECT_EQ(s.EncodingProfile, "Main 10 @ Level 5.1 @ High");
  EXPECT_EQ(s.Width, 320);
  EXPECT_EQ(s.Height, 180);
  EXPECT_EQ(FormatInfo(s), (std::vector<std::string>{
                               "4:2:0", "10 bits", "HDR10", "Limited Range", "BT.2020", "PQ", "BT.2020 non-constant",
                               "Mastering display color primaries: DCI P3",
                               "Mastering display luminance: min: 0.0100 cd/m2, max: 4000.0000 cd/m2",
                               "Maximum Content Light Level: 1600 cd / m2",
                               "Maximum Frame-Average Light Level: 640 cd/m2"}));
}

// ---- HEVC frame tags ----------------------------------------------------------------------------

std::vector<uint8_t> Transfer(std::initializer_list<std::vector<uint8_t>> units) { return Concat(units); }

TEST(HevcTagger, SliceTypes) {
  codec::HEVCTagState state;
  const auto sps = HevcSpsNal(HevcSps{});
  const auto pps = HevcPpsNal(0, 0, false, 2);
  // Without an SPS known beforehand, the last slice-like unit decides.
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, Transfer({sps, pps, HevcSliceNal(19, 0, 2, true, 2)}), false), "I");
  EXPECT_TRUE(state.HasSPS());
  EXPECT_TRUE(state.ppsValid[0]);
  EXPECT_EQ(state.pps[0].numExtraSliceHeaderBits, 2);
  const std::pair<int, const char*> cases[] = {{0, "B"}, {1, "P"}, {2, "I"}, {3, ""}};
  for (const auto& [type, want] : cases) {
    EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, HevcSliceNal(1, 0, type, true, 2), true), want) << type;
  }
  // Initialised: the first tagged slice wins, later units are not looked at.
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, Transfer({HevcSliceNal(1, 0, 1, true, 2), HevcSliceNal(1, 0, 0, true, 2)}), true),
            "P");
  // Not initialised: a later unit that gives no tag (a suffix SEI) empties the result.
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, Transfer({HevcSliceNal(1, 0, 1, true, 2), HevcSeiNal({{144, ContentLightPayload(1, 1)}})}), false),
            "");
  // A slice that is not the first of its picture, and one of an unknown PPS, give no tag.
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, HevcSliceNal(1, 0, 2, false), true), "");
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, HevcSliceNal(1, 5, 2, true), true), "");
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(nullptr, HevcSliceNal(1, 0, 2, true, 2), true), "");
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, B{0, 0, 1, 2, 1}, true), "");
}

TEST(HevcTagger, ParameterSetsNeedTheirReferences) {
  codec::HEVCTagState state;
  // A PPS that names an SPS never seen is not recorded.
  codec::HEVCFrameTagFromTransfer(&state, Transfer({HevcPpsNal(3, 1), HevcSliceNal(1, 3, 2)}), false);
  EXPECT_FALSE(state.ppsValid[3]);
  HevcSps sps;
  sps.spsId = 1;
  sps.maxSubLayersMinus1 = 2;
  sps.subLayerFlags = {{true, true}, {true, false}};
  codec::HEVCFrameTagFromTransfer(&state, Transfer({HevcSpsNal(sps), HevcPpsNal(3, 1, true, 1)}), false);
  EXPECT_TRUE(state.spsValid[1]);
  EXPECT_TRUE(state.ppsValid[3]);
  EXPECT_TRUE(state.pps[3].dependentSliceSegmentsEnabled);
  EXPECT_EQ(codec::HEVCFrameTagFromTransfer(&state, HevcSliceNal(21, 3, 2, true, 1), true), "I");
}

}  // namespace
}  // namespace strev::discscanner::testing
