#include "mediaanalyzer/internal/h264_annexb.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/h264_builders.h"
#include "mediaanalyzer/internal/h264_encoder_sniff.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace h264_annexb_test {

using namespace testing;

std::vector<Bytes> Units(std::span<const uint8_t> data) {
  std::vector<Bytes> units;
  ScanAnnexBNALs(data, [&units](std::span<const uint8_t> nal) {
    units.emplace_back(nal.begin(), nal.end());
    return true;
  });
  return units;
}

struct ScanCase {
  const char* name;
  Bytes data;
  std::vector<Bytes> want;
};

// Cases print as their names in test listings.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanAnnexBTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanAnnexBTest, SplitsAtStartCodes) { EXPECT_EQ(Units(GetParam().data), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanAnnexBTest,
    ::testing::Values(
        ScanCase{"TooShort", {0, 0, 1}, {}},
        ScanCase{"StartCodeInLastThreeBytes", {9, 9, 0, 0, 1}, {}},
        ScanCase{"FourByteCodeEndsTheUnitBeforeItsZeros", {0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41}, {{0x65, 0xAA}, {0x41}}},
        ScanCase{"FiveBytesKeepOneTrailingZero", {0, 0, 1, 0x65, 0xAA, 0, 0, 0, 0, 1, 0x41}, {{0x65, 0xAA, 0}, {0x41}}},
        ScanCase{"EmptyUnitsAreSkipped", {0, 0, 1, 0, 0, 1, 0x09, 0xF0}, {{0x09, 0xF0}}},
        ScanCase{"LeadingBytesAreDropped", {7, 7, 0, 0, 1, 0x67, 0x64}, {{0x67, 0x64}}}),
    [](const auto& info) { return info.param.name; });

TEST(ScanAnnexBTest, VisitorStopsTheWalk) {
  int seen = 0;
  ScanAnnexBNALs(AnnexB({{0x09, 0xF0}, {0x09, 0xF0}, {0x09, 0xF0}}), [&seen](std::span<const uint8_t>) {
    return ++seen < 2;
  });
  EXPECT_EQ(seen, 2);
}

TEST(SEIWalkTest, SumsFFRunsAndStopsAtAPayloadThatRunsPastTheEnd) {
  std::vector<std::pair<uint64_t, size_t>> seen;
  const auto collect = [&seen](uint64_t type, std::span<const uint8_t> payload) {
    seen.emplace_back(type, payload.size());
    return true;
  };
  const Bytes long_payload(300, 0x11);
  EXPECT_TRUE(ScanSEIPayloads(SEIRBSP({SEIMessage(1, Bytes{1, 2}), SEIMessage(600, long_payload)}), collect));
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, size_t>>{{1, 2}, {600, 300}}));

  // A size beyond what remains ends the walk there, and a walk that a visitor stopped says so.
  seen.clear();
  EXPECT_TRUE(ScanSEIPayloads(Bytes{5, 10, 1, 2, 3}, collect));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(ScanSEIPayloads(SEIRBSP({SEIMessage(5, Bytes{1})}), [](uint64_t, std::span<const uint8_t>) {
    return false;
  }));
}

TEST(SEIWalkTest, AHugeSizeFromARunOfFFBytesIsRefusedNotWrapped) {
  // 16,843,009 bytes of 0xFF and a final 3 sum to 2^32 + 2: summed in 32 bits the size would
  // wrap to 2 and the next two bytes would be taken as a payload.
  Bytes rbsp{5};
  rbsp.insert(rbsp.end(), 16843009, 0xFF);
  rbsp.push_back(0x03);
  rbsp.insert(rbsp.end(), {0xAA, 0xBB});
  bool visited = false;
  EXPECT_TRUE(ScanSEIPayloads(rbsp, [&visited](uint64_t, std::span<const uint8_t>) {
    visited = true;
    return true;
  }));
  EXPECT_FALSE(visited);
}

Bytes Slice(int firstMB, int nalType = 1) {
  SliceParams p;
  p.nalType = nalType;
  p.firstMB = firstMB;
  p.sliceType = nalType == 5 ? 2 : 0;
  return SliceNAL(p);
}

TEST(H264AnnexBDetailsTest, NeedsSPSPPSAndSlice) {
  const Bytes sps = SPSNAL({});
  const H264AnnexBDetails d = ParseH264AnnexBDetails(AnnexB({sps, PPSNAL(true), Slice(0, 5)}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.config.profile, "High");
  EXPECT_EQ(d.config.level, "L4.1");
  EXPECT_EQ(d.config.cabac, true);
  EXPECT_EQ(d.fields.front(), (Field{"Format profile", "High@L4.1"}));
  // The scan type goes early and there is no colour description on this path.
  EXPECT_EQ(d.fields[4], (Field{"Scan type", "Progressive"}));

  EXPECT_FALSE(ParseH264AnnexBDetails(AnnexB({sps, PPSNAL(true)})).ok);
  SPSParams base;
  base.profile = 66;
  base.level = 30;
  EXPECT_FALSE(ParseH264AnnexBDetails(AnnexB({SPSNAL(base), PPSNAL(true), Slice(0, 5)})).ok);
  EXPECT_TRUE(ParseH264AnnexBDetails(AnnexB({SPSNAL(base), PPSNAL(false), Slice(0, 5)})).ok);
  SPSParams bad_level;
  bad_level.level = 43;
  EXPECT_FALSE(ParseH264AnnexBDetails(AnnexB({SPSNAL(bad_level), PPSNAL(false), Slice(0, 5)})).ok);

  // The last SPS wins.
  SPSParams small;
  small.widthMbsMinus1 = 39;
  small.heightMapUnitsMinus1 = 29;
  const H264AnnexBDetails last = ParseH264AnnexBDetails(AnnexB({sps, SPSNAL(small), PPSNAL(false), Slice(0, 5)}));
  EXPECT_EQ(last.sps.Width, 640u);
  // A unit with the forbidden bit set is ignored.
  Bytes forbidden = SPSNAL(small);
  forbidden[0] |= 0x80;
  EXPECT_EQ(ParseH264AnnexBDetails(AnnexB({sps, forbidden, PPSNAL(false), Slice(0, 5)})).sps.Width, 1920u);
}

TEST(H264SliceCountTest, MostFrequentCountWithTiesToTheLarger) {
  EXPECT_EQ(H264SliceCountAnnexB(AnnexB({Slice(0), Slice(396), Slice(0), Slice(396), Slice(0)})), 2);
  EXPECT_EQ(H264SliceCountAnnexB(AnnexB({Slice(0), Slice(1), Slice(2), Slice(3), Slice(0), Slice(9)})), 4);
  EXPECT_EQ(H264SliceCountAnnexB(AnnexB({AUD(), Slice(0), Slice(5), Slice(6), AUD(), Slice(0)})), 3);
  EXPECT_EQ(H264SliceCountAnnexB(AnnexB({SPSNAL({}), PPSNAL(true)})), 0);
}

// A pic_timing payload with one clock timestamp (pic_struct 0).
Bytes PicTiming(bool full, int counting, int h, int m, int s, int frames, int delayBits = 0, int offsetBits = 0,
                int picStruct = 0) {
  BitWriter w;
  w.Bits(0, delayBits).Bits(0, delayBits).Bits(picStruct, 4);
  w.Bit(1).Bits(0, 2).Bit(0).Bits(counting, 5).Flag(full).Bit(0).Bit(0).Bits(frames, 8);
  if (full) {
    w.Bits(s, 6).Bits(m, 6).Bits(h, 5);
  } else {
    w.Bit(1).Bits(s, 6).Bit(1).Bits(m, 6).Bit(0);  // no hours
  }
  w.Bits(0, offsetBits);
  return w.Trailing().Take();
}

H264SPSInfo TimingSPS(bool delays = false, int offset = 0) {
  H264SPSInfo sps;
  sps.PicStructPresent = true;
  sps.CpbDpbDelaysPresent = delays;
  sps.CpbRemovalDelayLength = delays ? 24 : 0;
  sps.DpbOutputDelayLength = delays ? 24 : 0;
  sps.TimeOffsetLength = offset;
  return sps;
}

TEST(H264TimeCodeTest, PicTimingClockTimestamps) {
  EXPECT_EQ(ParseH264PicTimingTimeCode(PicTiming(true, 4, 1, 2, 3, 4), TimingSPS()), "01:02:03;04");
  EXPECT_EQ(ParseH264PicTimingTimeCode(PicTiming(true, 0, 1, 2, 3, 4), TimingSPS()), "01:02:03:04");
  EXPECT_EQ(ParseH264PicTimingTimeCode(PicTiming(true, 0, 10, 20, 30, 12, 24, 24), TimingSPS(true, 24)), "10:20:30:12");
  // Without the 48 delay bits the same payload reads differently.
  EXPECT_NE(ParseH264PicTimingTimeCode(PicTiming(true, 0, 10, 20, 30, 12, 24), TimingSPS()), "10:20:30:12");
  EXPECT_EQ(ParseH264PicTimingTimeCode(PicTiming(false, 0, 0, 2, 3, 4), TimingSPS()), std::nullopt);
  EXPECT_EQ(ParseH264PicTimingTimeCode(PicTiming(true, 0, 1, 2, 3, 4, 0, 0, 9), TimingSPS()), std::nullopt);
  EXPECT_EQ(ParseH264PicTimingTimeCode(PicTiming(true, 0, 1, 2, 3, 4), H264SPSInfo{}), std::nullopt);
}

TEST(H264TimeCodeTest, AnIncompleteFirstTimestampDecidesEvenWhenALaterOneIsComplete) {
  BitWriter w;
  w.Bits(3, 4);  // pic_struct 3: two clock timestamps
  w.Bit(1).Bits(0, 2).Bit(0).Bits(0, 5).Bit(0).Bit(0).Bit(0).Bits(4, 8).Bit(1).Bits(3, 6).Bit(1).Bits(2, 6).Bit(0);
  w.Bit(1).Bits(0, 2).Bit(0).Bits(0, 5).Bit(1).Bit(0).Bit(0).Bits(4, 8).Bits(3, 6).Bits(2, 6).Bits(1, 5);
  EXPECT_EQ(ParseH264PicTimingTimeCode(w.Trailing().Take(), TimingSPS()), std::nullopt);

  BitWriter skip;
  skip.Bits(3, 4).Bit(0);  // the first timestamp is absent: the second decides
  skip.Bit(1).Bits(0, 2).Bit(0).Bits(0, 5).Bit(1).Bit(0).Bit(0).Bits(4, 8).Bits(3, 6).Bits(2, 6).Bits(1, 5);
  EXPECT_EQ(ParseH264PicTimingTimeCode(skip.Trailing().Take(), TimingSPS()), "01:02:03:04");
}

TEST(H264TimeCodeTest, FromAnnexBUsesTheCallersSPS) {
  const Bytes sei = H264NAL(6, SEIRBSP({SEIMessage(5, Bytes(20, 0)), SEIMessage(1, PicTiming(true, 4, 1, 2, 3, 4))}));
  const Bytes data = AnnexB({sei, Slice(0, 5)});
  EXPECT_EQ(H264TimeCodeFromAnnexB(data, TimingSPS()), "01:02:03;04");
  EXPECT_EQ(H264TimeCodeFromAnnexB(data, H264SPSInfo{}), "");
}

Bytes AFDPayload(uint8_t flags, uint8_t afd, size_t size = 9) {
  Bytes p{0xB5, 0x00, 0x31, 'D', 'T', 'G', '1', flags, static_cast<uint8_t>(0xF0 | afd)};
  p.resize(size);
  return p;
}

TEST(H264AFDTest, ActiveFormatFromATSCUserData) {
  const auto afd = [](std::initializer_list<Bytes> messages) {
    return H264ActiveFormatDescriptionFromAnnexB(AnnexB({H264NAL(6, SEIRBSP(messages))}));
  };
  EXPECT_EQ(afd({SEIMessage(4, AFDPayload(0x41, 10))}), 10);
  EXPECT_EQ(afd({SEIMessage(4, AFDPayload(0x01, 10))}), 0);     // active_format_flag clear
  EXPECT_EQ(afd({SEIMessage(4, AFDPayload(0x41, 10, 8))}), 0);  // eight bytes only
  EXPECT_EQ(afd({SEIMessage(4, AFDPayload(0x01, 10)), SEIMessage(4, AFDPayload(0x41, 8))}), 8);
}

TEST(H264EncoderTextTest, ZencoderAndBiliBili) {
  EXPECT_EQ(FindH264WritingLibrary(TextBytes("..Zencoder Video Encoding System..")), "Zencoder Video Encoding System");
  EXPECT_EQ(FindH264WritingLibrary(Concat({TextBytes("BiliBili H264 Encoder"), {0}})), "");
  EXPECT_EQ(FindH264WritingLibrary(TextBytes("xx BiliBili H264 Encoder v1.0\nrest")), "BiliBili H264 Encoder v1.0");
  EXPECT_EQ(FindBiliBiliH264Encoder(TextBytes("nothing")), "");
  const std::string long_text = "BiliBili H264 Encoder " + std::string(200, 'x');
  EXPECT_EQ(FindBiliBiliH264Encoder(TextBytes(long_text)).size(), 128u);
}

}  // namespace h264_annexb_test
}  // namespace strev::mediaanalyzer
