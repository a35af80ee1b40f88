#include <gtest/gtest.h>

#include <cmath>

#include "mediaanalyzer/audio_builders.h"
#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace ac3_test {

using testing::AC3Frame;
using testing::AC3StereoBlock0;
using testing::AC3StereoBSI;
using testing::BitWriter;
using testing::Bytes;

std::vector<std::span<const uint8_t>> AC3Frames(std::span<const uint8_t> stream) {
  return testing::SplitFrames(stream, [](std::span<const uint8_t> at) {
    const auto length = AC3CoreFrameSize(at);
    return length ? static_cast<size_t>(*length) : size_t{0};
  });
}

// What an encode's command line promises for every frame.
struct EncodeCase {
  const char* name;
  int channels;
  const char* layoutName;
  int sampleRate;
  std::vector<std::string> args;
  int bsid;
  int bitRateKbps;
  const char* layout;
  int acmod;
  int lfeon;
  int dialnorm;
  std::function<void(const AC3Info&)> more;
};

class AC3EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(AC3EncodeTest, EveryFrameParsesToTheEncodeSettingsAndChecks) {
  const EncodeCase& c = GetParam();
  std::vector<std::string> args = {"-c:a", "ac3", "-b:a", std::to_string(c.bitRateKbps) + "k"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Bytes stream = testing::FFmpegAudio(c.channels, c.layoutName, c.sampleRate, 0.3, args, "ac3");
  const auto frames = AC3Frames(stream);
  ASSERT_GE(frames.size(), 5u);
  size_t covered = 0;
  for (const auto frame : frames) covered += frame.size();
  EXPECT_EQ(covered, stream.size()) << "the coded lengths tile the stream";
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const AC3FrameParse parsed = ParseAC3Frame(frames[i]);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.length, static_cast<int64_t>(frames[i].size()));
    EXPECT_TRUE(AC3FrameCRCValid(frames[i], parsed.info.bsid));
    EXPECT_TRUE(AC3CRCValid(frames[i], parsed.info.bsid));
    const AC3Info& f = parsed.info;
    EXPECT_EQ(f.bsid, c.bsid);
    EXPECT_EQ(f.sampleRate, c.sampleRate);
    EXPECT_EQ(f.bitRateKbps, c.bitRateKbps);
    EXPECT_EQ(f.layout, c.layout);
    EXPECT_EQ(f.channels, static_cast<uint64_t>(c.channels));
    EXPECT_EQ(f.acmod, c.acmod);
    EXPECT_EQ(f.lfeon, c.lfeon);
    EXPECT_EQ(f.dialnorm, c.dialnorm);
    EXPECT_EQ(f.spf, 1536);
    EXPECT_DOUBLE_EQ(f.frameRate, c.sampleRate / 1536.0);
    EXPECT_TRUE(f.dynrngParsed);
    if (c.more) c.more(f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encodes, AC3EncodeTest,
    ::testing::Values(
        EncodeCase{"StereoDolbySurround", 2, "stereo", 48000, {"-dialnorm", "-27", "-dsur_mode", "on"}, 8, 192,
                   "L R", 2, 0, -27,
                   [](const AC3Info& f) {
                     EXPECT_TRUE(f.hasDsurmod);
                     EXPECT_EQ(f.dsurmod, 2);
                     EXPECT_EQ(f.serviceKind, "Complete Main");
                   }},
        EncodeCase{"FiveOneMixLevels",
                   6,
                   "5.1",
                   48000,
                   {"-dialnorm", "-24", "-center_mixlev", "0.707", "-surround_mixlev", "0.5", "-mixing_level", "105",
                    "-room_type", "small", "-audio_service_type", "vi"},
                   8,
                   448,
                   "L R C LFE Ls Rs",
                   7,
                   1,
                   -24,
                   [](const AC3Info& f) {
                     EXPECT_TRUE(f.hasCmixlev);
                     EXPECT_EQ(f.cmixlevDB, -3.0);
                     EXPECT_TRUE(f.hasSurmixlev);
                     EXPECT_EQ(f.surmixlevDB, -6.0);
                     EXPECT_EQ(f.mixlevel, 105);
                     EXPECT_EQ(f.roomtyp, "Small");
                     EXPECT_EQ(f.bsmod, 2);
                     EXPECT_EQ(f.serviceKind, "Visually Impaired");
                   }},
        EncodeCase{"AlternateSyntax",
                   6,
                   "5.1",
                   48000,
                   {"-dmix_mode", "loro", "-ltrt_cmixlev", "0.841", "-ltrt_surmixlev", "0.5", "-loro_cmixlev", "1.0",
                    "-loro_surmixlev", "0.707", "-dsurex_mode", "on", "-ad_conv_type", "hdcd"},
                   6,
                   384,
                   "L R C LFE Ls Rs",
                   7,
                   1,
                   -31,
                   [](const AC3Info& f) {
                     EXPECT_EQ(f.dmixmod, "Lo/Ro");
                     EXPECT_EQ(f.ltrtcmixlevDB, -1.5);
                     EXPECT_EQ(f.ltrtsurmixlevDB, -6.0);
                     EXPECT_EQ(f.lorocmixlevDB, 0.0);
                     EXPECT_EQ(f.lorosurmixlevDB, -3.0);
                     EXPECT_TRUE(f.hasLtrtcmixlev && f.hasLtrtsurmixlev && f.hasLorocmixlev && f.hasLorosurmixlev);
                     EXPECT_TRUE(f.hasDsurexmod);
                     EXPECT_EQ(f.dsurexmod, 2);
                     EXPECT_TRUE(f.hasAdconvtyp);
                   }},
        EncodeCase{"Mono44k", 1, "mono", 44100, {"-dialnorm", "-1"}, 8, 96, "M", 1, 0, -1, nullptr},
        EncodeCase{"ThreeOne32k", 4, "3.1", 32000, {}, 8, 256, "L R C LFE", 3, 1, -31, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AC3FrameTest, HeaderRefusals) {
  const Bytes good = AC3Frame(8, 0, 2, [](BitWriter& w) { AC3StereoBSI(w, 27); });
  ASSERT_TRUE(ParseAC3Frame(good).ok);
  struct Row {
    const char* name;
    std::function<void(Bytes&)> edit;
    bool ok;
  };
  const Row rows[] = {
      {"six bytes", [](Bytes& f) { f.resize(6); }, false},
      {"no sync word", [](Bytes& f) { f[1] = 0x78; }, false},
      {"fscod 3", [](Bytes& f) { f[4] |= 0xC0; }, false},
      {"frmsizecod 38", [](Bytes& f) { f[4] = static_cast<uint8_t>((f[4] & 0xC0) | 38); }, false},
      {"bsid 11", [](Bytes& f) { f[5] = static_cast<uint8_t>((11 << 3) | (f[5] & 7)); }, false},
      {"bsid 10", [](Bytes& f) { f[5] = static_cast<uint8_t>((10 << 3) | (f[5] & 7)); }, true},
      {"bsid 9", [](Bytes& f) { f[5] = static_cast<uint8_t>((9 << 3) | (f[5] & 7)); }, true},
  };
  for (const Row& row : rows) {
    Bytes frame = good;
    row.edit(frame);
    const AC3FrameParse parsed = ParseAC3Frame(frame);
    EXPECT_EQ(parsed.ok, row.ok) << row.name;
    if (parsed.ok) {
      EXPECT_EQ(parsed.info.sampleRate, 48000) << row.name;
    }
  }
  EXPECT_FALSE(AC3CoreFrameSize(Bytes(good.begin(), good.begin() + 6)).has_value());
  EXPECT_EQ(AC3CoreFrameSize(good), 128);
}

TEST(AC3FrameTest, AShortBufferGivesTheCodedLengthAndStopsAtItsEnd) {
  const Bytes frame = AC3Frame(
      8, 0, 2,
      [](BitWriter& w) {
        AC3StereoBSI(w, 27);
        AC3StereoBlock0(w, 0x40);
      },
      0, 37, 2560);
  const AC3FrameParse whole = ParseAC3Frame(frame);
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(whole.length, 2560);
  EXPECT_EQ(whole.info.bitRateKbps, 640);
  EXPECT_TRUE(whole.info.hasDynrng);
  EXPECT_DOUBLE_EQ(whole.info.dynrngDB, 18.06 + 20 * std::log10(0.5));

  // Bit stream information complete, audio block 0 cut: still a frame, no dynamic range.
  const AC3FrameParse head = ParseAC3Frame(std::span(frame).first(9));
  ASSERT_TRUE(head.ok);
  EXPECT_EQ(head.length, 2560);
  EXPECT_FALSE(head.info.dynrngParsed);
  EXPECT_EQ(head.info.dialnorm, -27);

  // Cut inside the additional bit stream information: refused.
  const Bytes addbsi = AC3Frame(8, 0, 2, [](BitWriter& w) {
    w.Bits(0, 2).Bit(0).Bits(27, 5).Bit(0).Bit(0).Bit(0).Bits(0, 2).Bit(0).Bit(0).Bit(1).Bits(63, 6);
  });
  EXPECT_TRUE(ParseAC3Frame(addbsi).ok);
  EXPECT_FALSE(ParseAC3Frame(std::span(addbsi).first(40)).ok);
}

TEST(AC3FrameTest, GainWordsAndDualMono) {
  struct Row {
    const char* name;
    int acmod;
    std::function<void(BitWriter&)> bsi;
    bool compre;
    int comprCode;
  };
  // Dual mono: dialnorm2, compr2e/compr2, langcod2e, audprodi2e follow the first programme.
  const auto dual = [](int compr, int compr2) {
    return [compr, compr2](BitWriter& w) {
      w.Bit(0).Bits(10, 5).Bit(compr >= 0);
      if (compr >= 0) w.Bits(compr, 8);
      w.Bit(0).Bit(0).Bits(12, 5).Bit(compr2 >= 0);
      if (compr2 >= 0) w.Bits(compr2, 8);
      w.Bit(0).Bit(0).Bits(0, 2).Bit(0).Bit(0).Bit(0);
    };
  };
  const Row rows[] = {
      {"stereo compr", 2, [](BitWriter& w) { AC3StereoBSI(w, 20, 0xF0); }, true, 0xF0},
      {"stereo none", 2, [](BitWriter& w) { AC3StereoBSI(w, 20); }, false, 0},
      {"dual mono compr2 alone", 0, dual(-1, 0x12), true, 0x12},
      {"dual mono compr wins", 0, dual(0x34, 0x12), true, 0x34},
  };
  for (const Row& row : rows) {
    const AC3FrameParse parsed = ParseAC3Frame(AC3Frame(8, 0, row.acmod, row.bsi));
    ASSERT_TRUE(parsed.ok) << row.name;
    EXPECT_EQ(parsed.info.compre, row.compre) << row.name;
    EXPECT_EQ(parsed.info.comprCode, row.comprCode) << row.name;
    if (row.compre) {
      EXPECT_DOUBLE_EQ(parsed.info.comprDB, AC3ComprDB(static_cast<uint8_t>(row.comprCode))) << row.name;
    }
  }
}

TEST(AC3FrameTest, LevelsAndLayouts) {
  // dialnorm code 0 is -31 dB.
  const AC3Info zero = ParseAC3Frame(AC3Frame(8, 0, 2, [](BitWriter& w) { AC3StereoBSI(w, 0); })).info;
  EXPECT_EQ(zero.dialnorm, -31);
  EXPECT_DOUBLE_EQ(zero.dialnormSum, std::pow(10.0, -3.1));

  // 1/0 without and with LFE: no cmixlev (acmod 1), no surmixlev.
  for (const int lfe : {0, 1}) {
    const AC3Info mono = ParseAC3Frame(AC3Frame(8, 0, 1, [lfe](BitWriter& w) {
                           w.Bit(lfe).Bits(27, 5).Bit(0).Bit(0).Bit(0).Bits(0, 2).Bit(0).Bit(0).Bit(0);
                         })).info;
    EXPECT_EQ(mono.layout, lfe ? "C LFE" : "M");
    EXPECT_EQ(mono.channels, lfe ? 2u : 1u);
    EXPECT_FALSE(mono.hasCmixlev);
  }

  // 2/2: surmixlev code 2 is 0 dB, code 3 is nothing.
  for (const int code : {2, 3}) {
    const AC3Info quad = ParseAC3Frame(AC3Frame(8, 0, 6, [code](BitWriter& w) {
                           w.Bits(code, 2).Bit(0).Bits(27, 5).Bit(0).Bit(0).Bit(0).Bits(0, 2).Bit(0).Bit(0).Bit(0);
                         })).info;
    EXPECT_EQ(quad.layout, "L R Ls Rs");
    EXPECT_EQ(quad.hasSurmixlev, code == 2);
    EXPECT_EQ(quad.surmixlevDB, 0.0);
  }

  // Alternate syntax with dmixmod 3 and ltrtcmixlev 7.
  const AC3Info alt = ParseAC3Frame(AC3Frame(6, 0, 2, [](BitWriter& w) {
                        w.Bits(0, 2).Bit(0).Bits(27, 5).Bit(0).Bit(0).Bit(0).Bits(0, 2);
                        w.Bit(1).Bits(3, 2).Bits(7, 3).Bits(6, 3).Bits(0, 3).Bits(2, 3);
                        w.Bit(0).Bit(0);
                      })).info;
  EXPECT_EQ(alt.dmixmod, "3");
  EXPECT_FALSE(alt.hasLtrtcmixlev);
  EXPECT_EQ(alt.ltrtsurmixlevDB, -6.0);
  EXPECT_EQ(alt.lorocmixlevDB, 3.0);
  EXPECT_EQ(alt.lorosurmixlevDB, 0.0);
}

TEST(AC3FrameTest, GainConversions) {
  EXPECT_EQ(AC3ComprDB(0), 0.0);
  EXPECT_DOUBLE_EQ(AC3ComprDB(0xF0), 20 * std::log10(0.5));
  EXPECT_DOUBLE_EQ(AC3ComprDB(0x1F), 12.04 + 20 * std::log10(31.0 / 32));
  EXPECT_DOUBLE_EQ(AC3ComprDB(0x80), -42.14 + 20 * std::log10(0.5));
  EXPECT_DOUBLE_EQ(AC3DynrngDB(0x40), 18.06 + 20 * std::log10(0.5));
  EXPECT_DOUBLE_EQ(AC3DynrngDB(0xFF), 20 * std::log10(63.0 / 64));
  EXPECT_EQ(AC3ServiceKindCode(7), "VO");
  EXPECT_EQ(AC3ServiceKindCode(8), "");
}

TEST(AC3CRCTest, AnyFlippedBitFailsBothChecks) {
  const Bytes frame = AC3Frame(8, 0, 2, [](BitWriter& w) {
    AC3StereoBSI(w, 27);
    AC3StereoBlock0(w, 0x22);
    w.Bits(0xA5C3, 16).Bits(0x5A3C, 16);
  });
  ASSERT_TRUE(AC3FrameCRCValid(frame, 8));
  for (size_t byte = 2; byte + 3 < frame.size(); byte += 7) {
    for (const int bit : {0, 5}) {
      Bytes bad = frame;
      bad[byte] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_FALSE(AC3FrameCRCValid(bad, 8)) << byte << ":" << bit;
      EXPECT_FALSE(AC3CRCValid(bad, 8)) << byte << ":" << bit;
    }
  }
  EXPECT_FALSE(AC3CRCValid(frame, 17));
}

TEST(AC3CRCTest, TheFirstFiveEighthsMustCheckOnTheirOwn) {
  Bytes frame = AC3Frame(8, 0, 2, [](BitWriter& w) { AC3StereoBSI(w, 27); });
  // Damage crc1 and repair the whole-frame register with crc2: only the crc1 check catches it.
  frame[2] ^= 0x40;
  const size_t n = frame.size();
  const uint16_t whole = testing::AC3CRC(std::span(frame).subspan(2, n - 4));
  frame[n - 2] = static_cast<uint8_t>(whole >> 8);
  frame[n - 1] = static_cast<uint8_t>(whole);
  ASSERT_EQ(testing::AC3CRC(std::span(frame).subspan(2)), 0);
  EXPECT_FALSE(AC3FrameCRCValid(frame, 8));
  EXPECT_TRUE(AC3FrameCRCValid(frame, 16)) << "E-AC-3 frames have only the whole-frame check";
}

TEST(AC3CRCTest, ReservedBitStoresCrc2Inverted) {
  Bytes frame = AC3Frame(8, 0, 2, [](BitWriter& w) { AC3StereoBSI(w, 27); });
  const size_t n = frame.size();
  frame[n - 3] |= 1;
  testing::FixAC3CRCs(frame, true);
  frame[n - 2] = static_cast<uint8_t>(~frame[n - 2]);
  frame[n - 1] = static_cast<uint8_t>(~frame[n - 1]);
  EXPECT_TRUE(AC3FrameCRCValid(frame, 8));
}

}  // namespace ac3_test
}  // namespace strev::mediaanalyzer
