#include "mediaanalyzer/internal/hevc_sei.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/hevc_builders.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/hevc_x265.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace hevc_sei_test {

using namespace testing;

// A mastering display payload: primaries in SEI order (green, blue, red), white point,
// maximum and minimum luminance in units of 0.0001 cd/m².
Bytes MDCV(std::array<uint16_t, 8> c, uint32_t max, uint32_t min) {
  BitWriter w;
  for (const uint16_t v : c) w.Bits(v, 16);
  w.Bits(max, 32).Bits(min, 32);
  return w.Take();
}

constexpr std::array<uint16_t, 8> kBT2020{8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450};
constexpr std::array<uint16_t, 8> kP3DCI{13250, 34500, 7500, 3000, 34000, 16000, 15700, 17550};

Bytes CLL(uint16_t cll, uint16_t fall) {
  return {static_cast<uint8_t>(cll >> 8), static_cast<uint8_t>(cll), static_cast<uint8_t>(fall >> 8),
          static_cast<uint8_t>(fall)};
}

// HDR10+ (T.35) with one window and the given tone-mapping flag.
Bytes HDR10Plus(uint8_t version, bool toneMapping, uint8_t provider = 0x3C) {
  BitWriter w;
  w.Byte(0xB5).Byte(0x00).Byte(provider).Byte(0x00).Byte(0x01).Byte(0x04).Byte(version);
  w.Bits(1, 2);                                            // num_windows
  w.Bits(400, 27).Bit(0);                                  // targeted luminance, no actual peak
  w.Bits(1000, 17).Bits(900, 17).Bits(800, 17).Bits(100, 17);  // maxscl ×3, average_maxrgb
  w.Bits(2, 4).Bits(50, 7).Bits(2000, 17).Bits(99, 7).Bits(9000, 17);
  w.Bits(0, 10).Bit(0);  // fraction_bright_pixels, no mastering peak
  w.Flag(toneMapping);
  if (toneMapping) w.Bits(100, 12).Bits(200, 12).Bits(2, 4).Bits(1, 10).Bits(2, 10);
  w.Bit(0);
  return w.Align().Take();
}

const Bytes kX265UUID{0x2C, 0xA2, 0xDE, 0x09, 0xB5, 0x17, 0x47, 0xDB, 0xBB, 0x55, 0xA4, 0xFE, 0x7F, 0xC2, 0xFC, 0x4E};
const Bytes kATEMEUUID{0x42, 0x7F, 0xCC, 0x9B, 0xB8, 0x92, 0x48, 0x21, 0, 0, 0, 0, 0, 0, 0, 0};

const char kX265Text[] =
    "x265 (build 199) - 3.5+1-f0c1022b6:[Linux][GCC 10.2.1][64 bit] 10bit - H.265/HEVC codec - Copyright 2013-2018 "
    "(c) Multicoreware, Inc - http://x265.org - options: 64x64 fps=25/1 bitdepth=10 wpp ctu=64 min-cu-size=8";

TEST(HEVCSEITest, MasteringDisplayKeepsTheFirstPrimariesAndTheLastLuminance) {
  HEVCHDRInfo info;
  ParseMasteringDisplayColourVolume(MDCV(kBT2020, 10000000, 50), info);
  ParseMasteringDisplayColourVolume(MDCV(kP3DCI, 40000000, 1), info);
  EXPECT_TRUE(info.hasMastering);
  EXPECT_EQ(info.masteringPrimaries, "BT.2020");
  EXPECT_DOUBLE_EQ(info.masteringLuminanceMax, 4000);
  EXPECT_DOUBLE_EQ(info.masteringLuminanceMin, 0.0001);

  HEVCHDRInfo first;
  ParseMasteringDisplayColourVolume(MDCV(kBT2020, 10000000, 50), first);
  EXPECT_DOUBLE_EQ(first.masteringLuminanceMax, 1000);
  EXPECT_DOUBLE_EQ(first.masteringLuminanceMin, 0.005);

  HEVCHDRInfo short_payload;
  ParseMasteringDisplayColourVolume(Bytes(23, 1), short_payload);
  EXPECT_FALSE(short_payload.hasMastering);
}

TEST(HEVCSEITest, PrimariesNames) {
  const auto name = [](std::array<uint16_t, 8> c) { return MasteringDisplayPrimariesName(c.data()); };
  EXPECT_EQ(name(kBT2020), "BT.2020");
  // Red, green, blue order with the same coordinates.
  EXPECT_EQ(name({35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}), "BT.2020");
  EXPECT_EQ(name({8505, 39850, 6550, 2300, 35400, 14600, 15635, 16450}), "BT.2020");
  EXPECT_EQ(name(kP3DCI), "Display P3");
  EXPECT_EQ(name({13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}), "Display P3");
  EXPECT_EQ(name({15000, 30000, 7500, 3000, 32000, 16500, 15635, 16450}), "BT.709");

  HEVCHDRInfo info;
  ParseMasteringDisplayColourVolume(MDCV({8506, 39850, 6550, 2300, 35400, 14600, 15635, 16450}, 1, 1), info);
  EXPECT_EQ(info.masteringPrimaries,
            "R: x=0.708000 y=0.292000, G: x=0.170120 y=0.797000, B: x=0.131000 y=0.046000, White point: x=0.312700 "
            "y=0.329000");
}

TEST(HEVCSEITest, ContentLightLevelKeepsEachFirstNonZeroValue) {
  HEVCHDRInfo info;
  ParseContentLightLevel(CLL(0, 400), info);
  ParseContentLightLevel(CLL(1000, 500), info);
  EXPECT_EQ(info.maxCLL, 1000u);
  EXPECT_EQ(info.maxFALL, 400u);
  ParseContentLightLevel(Bytes{1, 2, 3}, info);
  EXPECT_EQ(info.maxCLL, 1000u);
}

TEST(HEVCSEITest, HDR10Plus) {
  HEVCHDRInfo info;
  ParseHEVCUserDataRegistered(HDR10Plus(1, false), info);
  EXPECT_TRUE(info.hdr10Plus);
  EXPECT_EQ(FormatHDR10Plus(info), "SMPTE ST 2094 App 4, Version 1, HDR10+ Profile A compatible");
  ParseHEVCUserDataRegistered(HDR10Plus(1, true), info);
  EXPECT_EQ(FormatHDR10Plus(info), "SMPTE ST 2094 App 4, Version 1, HDR10+ Profile B compatible");
  ParseHEVCUserDataRegistered(HDR10Plus(1, false), info);  // the last message decides
  EXPECT_FALSE(info.hdr10PlusToneMapping);
  ParseHEVCUserDataRegistered(HDR10Plus(0, true), info);
  EXPECT_EQ(FormatHDR10Plus(info), "SMPTE ST 2094 App 4, Version 0");

  HEVCHDRInfo other;
  ParseHEVCUserDataRegistered(HDR10Plus(1, true, 0x00), other);
  EXPECT_FALSE(other.hdr10Plus);
}

TEST(HEVCSEITest, HDR10PlusCutShortEndsWithoutLooping) {
  // num_windows is read past the end (-1): with unsigned counts "num_windows - 1" would loop
  // for ever; signed, every window loop runs zero times.
  HEVCHDRInfo info;
  ParseHDR10Plus(Bytes{1}, info);
  EXPECT_TRUE(info.hdr10Plus);
  EXPECT_EQ(info.hdr10PlusVersion, 1);
  EXPECT_FALSE(info.hdr10PlusToneMapping);
  // Three windows announced and the payload ends in the middle of the second.
  BitWriter w;
  w.Byte(1).Bits(3, 2).Bits(0xFFFF, 16);
  ParseHDR10Plus(w.Take(), info);
  EXPECT_FALSE(info.hdr10PlusToneMapping);
}

TEST(HEVCX265Test, InformationString) {
  HEVCHDRInfo info;
  ParseHEVCUserDataUnregistered(Concat({kX265UUID, TextBytes(kX265Text), {0}}), &info);
  EXPECT_TRUE(info.x265Seen);
  EXPECT_EQ(info.x265Library, "x265 3.5+1-f0c1022b6:[Linux][GCC 10.2.1][64 bit] 10bit");
  EXPECT_EQ(info.x265Settings, "wpp / ctu=64 / min-cu-size=8");
  // A second x265 message changes nothing.
  ParseHEVCUserDataUnregistered(Concat({kX265UUID, TextBytes("x265 (build 1) - 9.9 - options: a=1")}), &info);
  EXPECT_EQ(info.x265Settings, "wpp / ctu=64 / min-cu-size=8");
}

TEST(HEVCX265Test, InformationStringEdges) {
  const auto parse = [](std::string_view text, Bytes tail = {}) {
    HEVCHDRInfo info;
    ParseX265InfoString(Concat({TextBytes(text), tail}), &info);
    return info;
  };
  EXPECT_EQ(parse("x265 (build 79) - 3.4 8bpp - options: a=1").x265Library, "x265 3.4");
  EXPECT_FALSE(parse("x265 (build 79) - 3.4", {0, 'x'}).x265Seen);
  EXPECT_TRUE(parse("x265 (build 79) - 3.4", {0}).x265Seen);
  const HEVCHDRInfo options_first = parse("options: a=1 - x265 (build 1) - 3.4");
  EXPECT_FALSE(options_first.x265Seen);
  EXPECT_EQ(parse("x265 (build 79) - 3.4 - options: ").x265Settings, "");
  // Matched by the first eight bytes of the UUID only.
  Bytes uuid = kX265UUID;
  uuid[15] ^= 0xFF;
  HEVCHDRInfo loose;
  ParseHEVCUserDataUnregistered(Concat({uuid, TextBytes("x265 (build 1) - 3.5")}), &loose);
  EXPECT_EQ(loose.x265Library, "x265 3.5");
  EXPECT_EQ(ParseX265Options("options: 1920x1080 fps=24000/1001 bitdepth=10 crf=18 no-sao"), "crf=18 / no-sao");
}

TEST(HEVCX265Test, ATEMEAlwaysOverwrites) {
  HEVCHDRInfo info;
  ParseHEVCUserDataUnregistered(Concat({kATEMEUUID, TextBytes(" ATEME Titan KFE 4.2.1 "), {0, 0}}), &info);
  EXPECT_EQ(info.encoderLibrary, "ATEME Titan KFE 4.2.1");
  EXPECT_EQ(info.encoderName, "ATEME Titan KFE");
  EXPECT_EQ(info.encoderVersion, "4.2.1");
  ParseHEVCUserDataUnregistered(Concat({kATEMEUUID, TextBytes("ATEME Titan KFE 5.0")}), &info);
  EXPECT_EQ(info.encoderVersion, "5.0");
  ParseHEVCUserDataUnregistered(Concat({kATEMEUUID, TextBytes("ATEME Titan KFE")}), &info);
  EXPECT_EQ(info.encoderVersion, "5.0");
}

// A time_code payload with the given clock timestamps, each complete unless `partial`.
struct Clock {
  int counting = 0, h = 0, m = 0, s = 0, frames = 0;
  bool partial = false;
};
Bytes TimeCode(std::initializer_list<Clock> clocks) {
  BitWriter w;
  w.Bits(clocks.size(), 2);
  for (const Clock& c : clocks) {
    w.Bit(1).Bit(0).Bits(c.counting, 5).Flag(!c.partial).Bit(0).Bit(0).Bits(c.frames, 9);
    if (!c.partial) {
      w.Bits(c.s, 6).Bits(c.m, 6).Bits(c.h, 5);
    } else {
      w.Bit(1).Bits(c.s, 6).Bit(0);  // seconds only
    }
    w.Bits(8, 5).Bits(0xAB, 8);  // time offset: 8 bits
  }
  return w.Align().Take();
}

TEST(HEVCTimeCodeTest, FirstCompleteTimestamp) {
  const auto tc = [](const Bytes& payload) {
    HEVCHDRInfo info;
    ParseHEVCTimeCode(payload, &info);
    return info.timeCode;
  };
  EXPECT_EQ(tc(TimeCode({{4, 1, 2, 3, 4}})), "01:02:03;04");
  EXPECT_EQ(tc(TimeCode({{0, 1, 2, 3, 4}})), "01:02:03:04");
  // Seconds 60 is refused; the second timestamp is read after the first one's time offset.
  EXPECT_EQ(tc(TimeCode({{0, 1, 2, 60, 4}, {0, 5, 6, 7, 8}})), "05:06:07:08");
  EXPECT_EQ(tc(TimeCode({{0, 1, 2, 3, 4, true}, {0, 5, 6, 7, 8}})), "05:06:07:08");
  EXPECT_EQ(tc(TimeCode({{0, 1, 2, 3, 4, true}})), "");

  HEVCHDRInfo kept;
  kept.timeCode = "00:00:00:00";
  ParseHEVCTimeCode(TimeCode({{0, 1, 2, 3, 4}}), &kept);
  EXPECT_EQ(kept.timeCode, "00:00:00:00");
}

Bytes SEIUnit(int type, std::initializer_list<Bytes> messages) { return HEVCNAL(type, SEIRBSP(messages)); }

TEST(HEVCWalkTest, SamplesInEveryFraming) {
  const Bytes prefix = SEIUnit(39, {SEIMessage(137, MDCV(kBT2020, 10000000, 50)), SEIMessage(144, CLL(1000, 400))});
  const Bytes suffix = SEIUnit(40, {SEIMessage(4, HDR10Plus(1, false))});
  const Bytes x265 = SEIUnit(39, {SEIMessage(5, Concat({kX265UUID, TextBytes(kX265Text)}))});
  HEVCSPSParams p;
  p.vui = HEVCVUIParams{.videoFormat = 5, .colour = std::array{9, 16, 9}};
  const Bytes sps = HEVCSPSNAL(p);

  HEVCHDRInfo sample;
  const HEVCSampleSPS found = ParseHEVCSampleHDR(LengthPrefixed({sps, prefix, suffix, x265}), 4, &sample);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.sps.Width, 1920u);
  EXPECT_TRUE(sample.sampleScanDone());
  EXPECT_EQ(sample.maxCLL, 1000u);

  HEVCHDRInfo two_byte;
  ParseHEVCSampleHDR(LengthPrefixed({prefix}, 2), 2, &two_byte);
  EXPECT_TRUE(two_byte.hasMastering);

  // A length size of 5 is Annex B data; a first prefix of 0 ends the walk.
  HEVCHDRInfo annexb;
  const HEVCSampleSPS none = ParseHEVCSampleHDR(AnnexB({sps, prefix, suffix}), 5, &annexb);
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(annexb.complete());
  HEVCHDRInfo zero;
  ParseHEVCSampleHDR(Concat({{0, 0, 0, 0}, LengthPrefixed({prefix})}), 4, &zero);
  EXPECT_FALSE(zero.hasMastering);
  EXPECT_FALSE(ParseHEVCSampleHDR(LengthPrefixed({prefix}), 4, nullptr).found);

  HEVCHDRInfo config;
  ParseHEVCConfigSEI(HVCC(0x02, 153, 0xFD, 0xFA, {{33, {sps}}, {39, {prefix, x265}}, {40, {suffix}}}), &config);
  EXPECT_TRUE(config.complete());
  EXPECT_TRUE(config.x265Seen);
}

TEST(HEVCWalkTest, AnnexBMeta) {
  const Bytes prefix = SEIUnit(39, {SEIMessage(144, CLL(1000, 400))});
  HEVCSPSParams p;
  p.vui = HEVCVUIParams{.videoFormat = 5, .colour = std::array{9, 16, 9}};
  const HEVCAnnexBMeta meta = ParseHEVCAnnexBMeta(AnnexB({prefix, HEVCSPSNAL(p)}));
  EXPECT_TRUE(meta.ok);
  EXPECT_EQ(meta.fields.front(), (Field{"Format profile", "Main 10@L5.1"}));
  EXPECT_EQ(meta.hdr.maxCLL, 1000u);

  p.width = 0;
  const HEVCAnnexBMeta zero = ParseHEVCAnnexBMeta(AnnexB({prefix, HEVCSPSNAL(p)}));
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.hdr.maxFALL, 400u);
}

TEST(HEVCWalkTest, AnnexBStartPositions) {
  const Bytes data{0, 0, 1, 0x4E, 0, 0, 0, 1, 0x50, 0, 0, 1};
  int64_t code = -1;
  EXPECT_EQ(FindAnnexBStart(data, 0, &code), 3);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FindAnnexBStart(data, 3, &code), 8);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(FindAnnexBStart(data, 8), 12);  // a start code may end the data
  EXPECT_EQ(FindAnnexBStart(data, 10), -1);
}

}  // namespace hevc_sei_test
}  // namespace strev::mediaanalyzer
