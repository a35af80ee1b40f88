#include <gtest/gtest.h>

#include <array>

#include "mediaanalyzer/internal/mpeg_ts_caption_streams.h"
#include "mediaanalyzer/internal/mpeg_ts_captions.h"
#include "seed_lookup.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_captions_test {

using Bytes = std::vector<uint8_t>;
using testing::SeedText;
using testing::SeedValue;

// A picture header of the temporal reference and coding type (1 I, 2 P, 3 B).
Bytes Picture(int tr, int type) {
  return {0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(tr >> 2), static_cast<uint8_t>(((tr & 3) << 6) | (type << 3)),
          0xFF, 0xF8};
}

// A user-data block of A/53 cc_data triplets (flags, byte 1, byte 2), and the picture's first
// slice after it.
Bytes UserData(const std::vector<std::array<uint8_t, 3>>& triplets) {
  Bytes b = {0x00, 0x00, 0x01, 0xB2, 'G', 'A', '9', '4', 0x03, static_cast<uint8_t>(0x40 | triplets.size()), 0xFF};
  for (const auto& t : triplets) b.insert(b.end(), t.begin(), t.end());
  b.insert(b.end(), {0xFF, 0x00, 0x00, 0x01, 0x01, 0x12});
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A field-1 pair (cc_type 0) with odd parity added.
std::array<uint8_t, 3> F1(uint8_t b1, uint8_t b2) {
  auto parity = [](uint8_t b) { return static_cast<uint8_t>(__builtin_parity(b) ? b : b | 0x80); };
  return {0xFC, parity(b1), parity(b2)};
}

TEST(TSCaptions, PopOnCaptionOnFieldOne) {
  TSStream s;
  s.kind = "Video";
  s.format = "MPEG Video";
  // Resume caption loading (sent twice), "HI", end of caption (twice): one pop-on caption.
  const std::vector<Bytes> pictures = {
      Join({Picture(0, 1), UserData({F1(0x14, 0x20), F1(0x14, 0x20)})}),
      Join({Picture(1, 2), UserData({F1('H', 'I')})}),
      Join({Picture(2, 2), UserData({F1(0x14, 0x2F), F1(0x14, 0x2F)})}),
      Join({Picture(3, 2), Bytes{0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0}}),  // a GOP header flushes the queue
  };
  uint64_t pts = 90000;
  for (const Bytes& p : pictures) {
    ConsumeMPEG2CaptionsTS(s, p, pts, true);
    pts += 3003;
  }
  FlushMPEG2XDSReorder(s);
  EXPECT_EQ(s.videoFrameCount, 4);
  EXPECT_TRUE(s.ccFound);
  ASSERT_TRUE(s.ccOdd.found);
  EXPECT_FALSE(s.ccEven.found);
  EXPECT_TRUE(s.ccOdd.hasFirstCommandPTS);
  EXPECT_EQ(s.ccOdd.firstCommandPTS, 90000u);
  EXPECT_EQ(s.ccOdd.firstType, "PopOn");
  EXPECT_TRUE(s.ccOdd.hasFirstContentPTS);
  EXPECT_EQ(s.ccOdd.firstContentPTS, 90000u + 2 * 3003) << "content shows at the end of caption";
  EXPECT_TRUE(s.ccOdd.commandDuplicated);
  EXPECT_EQ(s.mpeg2PresentationEndPTS, 90000u + 3003) << "the first P picture after the I picture";
  EXPECT_TRUE(s.HasValidCEA608());
}

TEST(TSCaptions, DTVCCServicesAndTheUserDataCarry) {
  TSStream s;
  // One DTVCC packet (size code 2: three bytes after the header) with blocks of services 1 and 2.
  ConsumeMPEG2CaptionsTS(s, Join({Picture(0, 1), UserData({{0xFF, 0x02, 0x20}, {0xFE, 0x40, 0x00}}), Picture(1, 2)}),
                         0, false);
  FlushMPEG2XDSReorder(s);
  ASSERT_TRUE(s.dtvccServices.has_value());
  EXPECT_EQ(*s.dtvccServices, (std::set<int>{1, 2}));

  // Extended service numbers and null padding.
  std::set<int> services;
  ParseDTVCCServices(Bytes{0x00, 0xE1, 0x07, 0xAA, 0x00, 0x61, 0xBB}, services);
  EXPECT_EQ(services, (std::set<int>{3, 7}));

  // User data that never ends is not carried past 64 KiB; the scan goes on after it.
  TSStream t;
  ConsumeMPEG2CaptionsTS(t, Bytes{0x00, 0x00, 0x01, 0xB2}, 0, false);
  const Bytes filler(32 * 1024, 0x55);
  for (int i = 0; i < 8; ++i) ConsumeMPEG2CaptionsTS(t, filler, 0, false);
  EXPECT_LE(t.videoCCCarry.size(), kTSUserDataCarryLimit + filler.size());
  ConsumeMPEG2CaptionsTS(t, Join({Picture(0, 1), Picture(1, 2)}), 0, false);
  EXPECT_EQ(t.videoFrameCount, 2);
}

TEST(TSCaptions, XDSTitles) {
  const std::pair<const char*, const char*> rows[] = {
      {"  The  Late Show ", "The Late Show"}, {"News", "News"}, {"A1 2", ""}, {"12345 ab", ""}, {"abc", ""},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(NormalizeXDSTitle(in), want) << in;
}

TSStream CaptionedVideo() {
  TSStream v;
  v.pid = 481;
  v.programNumber = 1;
  v.kind = "Video";
  v.format = "MPEG Video";
  v.hasMPEG2Info = true;
  v.mpeg2Info.FrameRateNumer = 30000;
  v.mpeg2Info.FrameRateDenom = 1001;
  v.pts.Add(0);
  v.pts.Add(900000);  // 10 s
  return v;
}

TEST(TSCaptionStreams, ServicesOfOneVideoPID) {
  TSStream v = CaptionedVideo();
  v.ccOdd.found = true;
  v.ccOdd.hasFirstCommandPTS = true;
  v.ccOdd.firstCommandPTS = 90000;
  v.captionServices["CC1"] = {"eng"};
  std::vector<Stream> out;
  AppendTSCaptionStreams(out, v, false);
  ASSERT_EQ(out.size(), 1u);
  const auto& seed = out[0].canonicalSeed;
  EXPECT_EQ(SeedText(seed, "ID"), "481 (0x1E1)-CC1");
  EXPECT_EQ(SeedText(seed, "Menu ID"), "1 (0x1)");
  EXPECT_EQ(SeedValue(seed, "ID"), "481-CC1");
  EXPECT_EQ(SeedValue(seed, "Format"), "EIA-608");
  EXPECT_EQ(SeedValue(seed, "Duration"), "10033") << "10 s and one frame at 29.97";
  EXPECT_EQ(SeedValue(seed, "Lines_Count"), "0");
  EXPECT_EQ(SeedText(seed, "Language"), "eng");
  EXPECT_TRUE(HasTSCaptionStreamForPID(out, 481));
  EXPECT_FALSE(HasTSCaptionStreamForPID(out, 48));

  TSStream d = CaptionedVideo();
  d.dtvccServices = std::set<int>{2, 1};
  std::vector<Stream> dtvcc;
  AppendTSCaptionStreams(dtvcc, d, false);
  ASSERT_EQ(dtvcc.size(), 2u);
  EXPECT_EQ(SeedValue(dtvcc[0].canonicalSeed, "ID"), "481-1");
  EXPECT_EQ(SeedValue(dtvcc[1].canonicalSeed, "ID"), "481-2");
  EXPECT_EQ(SeedValue(dtvcc[0].canonicalSeed, "Format"), "EIA-708");
  EXPECT_EQ(SeedValue(dtvcc[0].canonicalSeed, "Lines_Count"), std::nullopt);

  TSStream none = CaptionedVideo();
  none.pts = {};
  none.dtvccServices = std::set<int>{1};
  std::vector<Stream> empty;
  AppendTSCaptionStreams(empty, none, false);
  EXPECT_TRUE(empty.empty()) << "no timestamps, no duration";
}

TEST(TSCaptionStreams, EarlyService2OnlyIsSuppressed) {
  // Field 2 commands from 0.3 s and only DTVCC service 2, at 29.97 fps.
  TSStream v = CaptionedVideo();
  v.ccEven.found = true;
  v.ccEven.hasFirstCommandPTS = true;
  v.ccEven.firstCommandPTS = 27000;
  v.dtvccServices = std::set<int>{2};
  const double fps = 30000.0 / 1001;
  EXPECT_TRUE(ShouldSuppressEarlyService2Only(v, 0, fps));
  EXPECT_FALSE(ShouldSuppressEarlyService2Only(v, 1, fps)) << "the video starts at 1 s";
  v.dtvccServices = std::set<int>{1, 2};
  EXPECT_FALSE(ShouldSuppressEarlyService2Only(v, 0, fps));
}

}  // namespace mpeg_ts_captions_test
}  // namespace strev::mediaanalyzer
