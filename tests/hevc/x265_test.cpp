// Real streams: x265 encodes of a test pattern, made by ffmpeg, scanned and parsed end to end.
// Expected values come from the encoder parameters given on the command line.
#include <gtest/gtest.h>

#include <map>

#include "hevc/nal_scanner.h"
#include "hevc/parameter_sets.h"
#include "hevc/rbsp.h"
#include "hevc/slice.h"
#include "hevc/support.h"

namespace x265_test {

using namespace strev::hevc;
using Bytes = std::vector<uint8_t>;

struct Picture {
  uint8_t kind = 0;
  std::vector<sliceHeader> segments;
};

// Everything a scan of one stream found.
struct Parsed {
  std::vector<videoSet> vps;
  std::vector<sequence> sps;
  std::map<uint64_t, std::pair<Bytes, pictureSet>> pps;  // the RBSP stays alive for the tile reader
  std::vector<Picture> pictures;
  std::vector<Bytes> sliceRBSPs;  // stored slice prefixes, unescaped, in stream order
  std::vector<std::pair<unsigned, unsigned>> sliceKinds;
  uint64_t largestStoredSlice = 0;
  uint64_t largestSlice = 0;
  std::optional<strev::Error> failure;
};

strev::Result<sliceHeader> parseStoredSlice(const Parsed& parsed, std::span<const uint8_t> rbsp, unsigned kind,
                                           unsigned temporal) {
  bitReader r(hevctest::DV(), rbsp);
  r.skip(1);
  if (kind >= 16 && kind <= 23) r.skip(1);
  const uint64_t id = r.ue();
  if (!r.ok()) return strev::Error(hevctest::DV().incomplete);
  const auto pps = parsed.pps.find(id);
  if (pps == parsed.pps.end() || parsed.sps.empty()) return strev::Error::New("slice before its parameter sets");
  const sequence* sps = nullptr;
  for (const auto& s : parsed.sps) {
    if (s.id == pps->second.second.sps) sps = &s;
  }
  if (sps == nullptr) return strev::Error::New("slice before its SPS");
  return parseSlice(hevctest::DV(), rbsp, kind, temporal, pps->second.second, *sps);
}

// Scans `stream` with the prefix check on, parsing every parameter set and slice header.
Parsed scanStream(const Bytes& stream, int64_t maxSlice = 65'536) {
  Parsed parsed;
  auto prefix = [&](std::span<const uint8_t> stored) -> strev::Result<bool> {
    const nalHeader h = readNALHeader(stored);
    auto rbsp = TRY(unescape(hevctest::DV(), stored.subspan(2), false, true));
    auto header = parseStoredSlice(parsed, rbsp, h.kind, h.temporal);
    if (header.has_value()) return true;
    if (header.error().Is(hevctest::DV().incomplete)) return false;
    return header.error();
  };
  auto end = [&](std::span<const uint8_t> stored, uint64_t, uint64_t size) -> strev::Result<void> {
    const nalHeader h = readNALHeader(stored);
    const bool vcl = h.kind <= 31;
    auto rbsp = TRY(unescape(hevctest::DV(), stored.subspan(2), stored.size() == size, vcl));
    switch (h.kind) {
      case 32: parsed.vps.push_back(TRY(parseVPS(hevctest::DV(), rbsp))); return strev::Ok();
      case 33: parsed.sps.push_back(TRY(parseSPS(hevctest::DV(), rbsp))); return strev::Ok();
      case 34: {
        // Parsed again over the kept copy, which its tile reader points into.
        auto& entry = parsed.pps[TRY(parsePPS(hevctest::DV(), rbsp)).id];
        entry.first = rbsp;
        entry.second = TRY(parsePPS(hevctest::DV(), entry.first));
        return strev::Ok();
      }
      default: break;
    }
    if (!vcl) return strev::Ok();
    parsed.largestStoredSlice = std::max<uint64_t>(parsed.largestStoredSlice, stored.size());
    parsed.largestSlice = std::max<uint64_t>(parsed.largestSlice, size);
    const sliceHeader header = TRY(parseStoredSlice(parsed, rbsp, h.kind, h.temporal));
    if (header.first) parsed.pictures.push_back({static_cast<uint8_t>(h.kind), {}});
    if (parsed.pictures.empty()) return strev::Error::New("segment before a first segment");
    parsed.pictures.back().segments.push_back(header);
    parsed.sliceRBSPs.push_back(rbsp);
    parsed.sliceKinds.emplace_back(h.kind, h.temporal);
    return strev::Ok();
  };
  nalScanner scanner(hevctest::DV(), 0, 65'536, maxSlice, 1'048'576, end, nullptr, prefix);
  auto pushed = scanner.push(stream);
  if (pushed.has_value()) pushed = scanner.finish();
  if (!pushed.has_value()) parsed.failure = pushed.error();
  return parsed;
}

const std::string kSize = "320x240";
constexpr int kFrames = 16;

Parsed encode(const std::string& params, const std::string& pixelFormat = "yuv420p") {
  const Bytes stream = hevctest::x265Stream(kSize, kFrames, pixelFormat, params);
  EXPECT_FALSE(stream.empty());
  Parsed parsed = scanStream(stream);
  EXPECT_FALSE(parsed.failure.has_value()) << params << ": " << parsed.failure->message();
  return parsed;
}

// Common settings: fixed GOP, no scene cuts, so every parameter is decided by the test.
const std::string kBase = "scenecut=0:keyint=8:min-keyint=8:";

TEST(X265, Main) {
  const Parsed parsed = encode(kBase + "ctu=32:bframes=3:open-gop=0");
  // Raw output repeats the parameter sets at every keyframe.
  ASSERT_EQ(parsed.sps.size(), static_cast<size_t>(kFrames / 8));
  const sequence& s = parsed.sps[0];
  EXPECT_EQ(s.width, 320u);
  EXPECT_EQ(s.height, 240u);
  EXPECT_EQ(s.ctbBits, 5u);
  EXPECT_EQ(s.widthCTB, 10u);
  EXPECT_EQ(s.heightCTB, 8u);
  EXPECT_TRUE(s.eightBit);
  EXPECT_TRUE(s.profile.main[0]);
  EXPECT_EQ(parsed.vps.size(), static_cast<size_t>(kFrames / 8));
  ASSERT_EQ(parsed.pictures.size(), static_cast<size_t>(kFrames));
  int idr = 0;
  for (const Picture& p : parsed.pictures) {
    idr += p.kind == 19 || p.kind == 20;
    EXPECT_NE(p.kind, 21);
    EXPECT_FALSE(p.kind == 8 || p.kind == 9);
    EXPECT_EQ(p.segments.size(), 1u);
  }
  EXPECT_EQ(idr, kFrames / 8);
}

TEST(X265, Main10) {
  const Parsed parsed = encode(kBase + "ctu=64", "yuv420p10le");
  ASSERT_FALSE(parsed.sps.empty());
  const sequence& s = parsed.sps[0];
  EXPECT_EQ(s.ctbBits, 6u);
  EXPECT_EQ(s.widthCTB, 5u);
  EXPECT_EQ(s.heightCTB, 4u);
  EXPECT_FALSE(s.eightBit);
  EXPECT_EQ(s.qpOffset, 12);
  EXPECT_FALSE(s.profile.main[0]);
  EXPECT_EQ(parsed.pictures.size(), static_cast<size_t>(kFrames));
}

TEST(X265, Slices) {
  // This x265 build codes several slices only together with wavefronts.
  const Parsed parsed = encode(kBase + "ctu=32:slices=4:wpp=1");
  ASSERT_EQ(parsed.pictures.size(), static_cast<size_t>(kFrames));
  const uint64_t ctbs = parsed.sps[0].ctbs;
  for (const Picture& p : parsed.pictures) {
    ASSERT_EQ(p.segments.size(), 4u);
    uint64_t previous = 0;
    for (size_t i = 0; i < p.segments.size(); ++i) {
      EXPECT_EQ(p.segments[i].first, i == 0);
      EXPECT_FALSE(p.segments[i].dependent);
      if (i > 0) {
        EXPECT_GT(p.segments[i].address, previous);
      }
      EXPECT_LT(p.segments[i].address, ctbs);
      previous = p.segments[i].address;
    }
  }
}

TEST(X265, Wavefronts) {
  for (bool wpp : {false, true}) {
    const Parsed parsed = encode(kBase + "ctu=32:wpp=" + std::to_string(wpp ? 1 : 0));
    ASSERT_EQ(parsed.pps.size(), 1u);
    EXPECT_EQ(parsed.pps.begin()->second.second.entropySync, wpp);
    EXPECT_EQ(parsed.pictures.size(), static_cast<size_t>(kFrames));
  }
}

// Pictures in decoding order whose POC is below an earlier one of the same coded video sequence.
int reordered(const Parsed& parsed) {
  int count = 0;
  uint64_t highest = 0;
  for (const Picture& p : parsed.pictures) {
    const uint64_t lsb = p.segments[0].lsb;
    if (p.kind == 19 || p.kind == 20) highest = 0;
    if (lsb < highest) ++count;
    highest = std::max(highest, lsb);
  }
  return count;
}

TEST(X265, PyramidOfEightBFrames) {
  const Parsed parsed = encode("scenecut=0:keyint=64:min-keyint=64:bframes=8:b-adapt=0:b-pyramid=1:rc-lookahead=16");
  ASSERT_EQ(parsed.pictures.size(), static_cast<size_t>(kFrames));
  int bSlices = 0;
  int multipleReferences = 0;
  for (const Picture& p : parsed.pictures) {
    const sliceHeader& h = p.segments[0];
    bSlices += h.refCounts[1] > 0;
    multipleReferences += h.shortSet.count > 1;
    for (int x = 0; x < 2; ++x) {
      for (int j = 0; j < h.refCounts[x]; ++j) EXPECT_LT(h.refLists[x][j], h.shortSet.count + h.longCount);
    }
  }
  // With 8 B-frames between anchors, all but the anchors of 16 frames are B pictures.
  EXPECT_GE(bSlices, kFrames - 3);
  EXPECT_GT(multipleReferences, 0);
  // A pyramid codes B pictures out of order.
  EXPECT_GE(reordered(parsed), 8);
}

TEST(X265, OpenAndClosedGOP) {
  const Parsed open = encode(kBase + "bframes=3:open-gop=1");
  const Parsed closed = encode(kBase + "bframes=3:open-gop=0");
  auto count = [](const Parsed& parsed, std::initializer_list<int> kinds) {
    int n = 0;
    for (const Picture& p : parsed.pictures) {
      for (int k : kinds) n += p.kind == k;
    }
    return n;
  };
  EXPECT_GT(count(open, {21}), 0);
  EXPECT_GT(count(open, {8, 9}), 0);
  EXPECT_EQ(count(closed, {21}), 0);
  EXPECT_EQ(count(closed, {8, 9}), 0);
  EXPECT_EQ(count(closed, {19, 20}), kFrames / 8);
}

TEST(X265, HypotheticalReferenceDecoder) {
  const Parsed parsed = encode(kBase + "hrd=1:vbv-bufsize=800:vbv-maxrate=400");
  EXPECT_EQ(parsed.sps.size(), static_cast<size_t>(kFrames / 8));
  EXPECT_EQ(parsed.pictures.size(), static_cast<size_t>(kFrames));
}

TEST(X265, RangeExtensionProfilesAreRefused) {
  // 4:2:2 and 12-bit pictures are outside Main and Main 10, so the encoder signals a range
  // extensions profile (profile_idc 4) that is compatible with neither.
  for (const std::string format : {"yuv422p", "yuv420p12le"}) {
    const Bytes stream = hevctest::x265Stream(kSize, 2, format, kBase + "bframes=0");
    ASSERT_FALSE(stream.empty());
    const Parsed parsed = scanStream(stream);
    ASSERT_TRUE(parsed.failure.has_value()) << format;
    EXPECT_TRUE(hevctest::FailsWith(strev::Result<void>(*parsed.failure), "HEVC-profile", {hevctest::DV().unsupported}))
        << format;
    EXPECT_TRUE(parsed.vps.empty());
  }
}

TEST(X265, EveryCutOfARealSliceHeaderIsATruncation) {
  const Parsed parsed = encode(kBase + "ctu=32:slices=4:wpp=1:bframes=3");
  ASSERT_FALSE(parsed.sliceRBSPs.empty());
  size_t checked = 0;
  for (size_t i = 0; i < parsed.sliceRBSPs.size(); i += 5) {
    const Bytes& rbsp = parsed.sliceRBSPs[i];
    const auto [kind, temporal] = parsed.sliceKinds[i];
    auto whole = parseStoredSlice(parsed, rbsp, kind, temporal);
    ASSERT_TRUE(whole.has_value());
    for (int64_t cut = 0; cut < whole->bytes; ++cut) {
      const auto& pps = parsed.pps.begin()->second.second;
      auto direct = parseSlice(hevctest::DV(), std::span(rbsp).first(static_cast<size_t>(cut)), kind, temporal, pps,
                               parsed.sps[0]);
      ASSERT_TRUE(hevctest::Truncated(direct, "slice-header", hevctest::DV())) << "slice " << i << " cut " << cut;
    }
    ++checked;
  }
  EXPECT_GT(checked, 5u);
}

TEST(X265, OnlyTheHeaderPrefixOfASliceIsStored) {
  const Bytes stream = hevctest::x265Stream(kSize, kFrames, "yuv420p", kBase + "ctu=32:bframes=3:open-gop=0");
  const Parsed parsed = scanStream(stream, 64);
  ASSERT_FALSE(parsed.failure.has_value()) << parsed.failure->message();
  EXPECT_EQ(parsed.pictures.size(), static_cast<size_t>(kFrames));
  EXPECT_LE(parsed.largestStoredSlice, 64u);
  EXPECT_GT(parsed.largestSlice, 1000u);
}

}  // namespace x265_test
