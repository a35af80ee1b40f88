// The cluster scan over hand-built Segments: statistics, lacing, the work limit, the early
// stop, the video budget and the reader's bounds.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {
namespace matroska_scan_test {

using namespace testing;

constexpr uint64_t kCluster = 0x1F43B675;

// A SimpleBlock (0xA3) or Block (0xA1) of a one-byte track number.
EbmlData BlockBytes(uint64_t track, int16_t timecode, uint8_t flags, const EbmlData& body) {
  EbmlData b{static_cast<uint8_t>(0x80 | track), static_cast<uint8_t>(uint16_t(timecode) >> 8),
             static_cast<uint8_t>(timecode), flags};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
EbmlData Simple(uint64_t track, int16_t timecode, const EbmlData& payload, uint8_t flags = 0) {
  return EbmlEl(0xA3, BlockBytes(track, timecode, flags, payload));
}
EbmlData Group(uint64_t track, int16_t timecode, const EbmlData& payload, uint64_t duration) {
  return EbmlMaster(0xA0, {EbmlEl(0xA1, BlockBytes(track, timecode, 0, payload)), EbmlUint(0x9B, duration)});
}
EbmlData Cluster(uint64_t timecode, std::initializer_list<EbmlData> blocks) {
  EbmlData body = EbmlUint(0xE7, timecode);
  for (const auto& b : blocks) body.insert(body.end(), b.begin(), b.end());
  return EbmlEl(kCluster, body);
}

// Counts the bytes a scan really reads.
class CountingSource : public MatroskaSource {
 public:
  explicit CountingSource(std::span<const uint8_t> bytes) : inner_(bytes) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    auto n = inner_.ReadAt(offset, out);
    if (n) {
      bytesRead += *n;
      maxEnd = std::max<int64_t>(maxEnd, offset + static_cast<int64_t>(*n));
    }
    return n;
  }
  int64_t bytesRead = 0;
  int64_t maxEnd = 0;

 private:
  MatroskaMemorySource inner_;
};

MatroskaScanResult Scan(const EbmlData& segment, MatroskaAudioProbes& audio, MatroskaVideoProbes& video,
                        MatroskaScanInput input) {
  MatroskaMemorySource source(segment);
  return ScanMatroskaClusters(source, 0, static_cast<int64_t>(segment.size()), audio, video, input);
}

MatroskaScanInput FullScan() {
  MatroskaScanInput in;
  in.fullScan = true;
  in.countBytes = true;
  in.parseSpeed = 1;
  return in;
}

TEST(MatroskaScanReader, BoundsAndSeeks) {
  EbmlData bytes(20000, 0x42);
  CountingSource source(bytes);
  EbmlReader r(source, 0, static_cast<int64_t>(bytes.size()));
  const auto tooBig = r.ReadN(kMatroskaBoundedReadLimit + 1);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().message(), "matroska element exceeds bounded read limit");
  EXPECT_EQ(r.position(), 0);
  EXPECT_TRUE(r.ReadN(0)->empty());
  ASSERT_TRUE(r.ReadN(5));
  ASSERT_TRUE(r.Skip(15000));  // seeks: the skipped bytes beyond the buffer are never read
  EXPECT_EQ(r.position(), 15005);
  const auto tail = r.ReadN(4995);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size(), 4995u);
  EXPECT_LT(source.bytesRead, 8192 + 4995 + 1);
  EXPECT_FALSE(r.ReadByte());  // the range ends
}

TEST(MatroskaScanReader, UnknownSizeTakesTheRestOfTheParent) {
  const EbmlData data = EbmlCat({EbmlIDBytes(0xA0), {0xFF}, EbmlData(7, 0)});
  MatroskaMemorySource source(data);
  EbmlReader r(source, 0, static_cast<int64_t>(data.size()));
  const auto head = ReadMatroskaElementHeader(r, static_cast<int64_t>(data.size()), 0);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size, 7);
  // A size beyond the parent is an unexpected end.
  const EbmlData over = EbmlSized(0xA0, 50, EbmlData(3, 0));
  MatroskaMemorySource overSource(over);
  EbmlReader r2(overSource, 0, static_cast<int64_t>(over.size()));
  EXPECT_FALSE(ReadMatroskaElementHeader(r2, static_cast<int64_t>(over.size()), 0));
}

TEST(MatroskaScan, StatisticsOfBlocksGroupsAndClusters) {
  const EbmlData segment = EbmlCat({
      EbmlEl(0x1549A966, EbmlData(4, 0)),  // not a Cluster: skipped
      Cluster(10, {Simple(1, -12, EbmlData(5, 1)), Group(2, 0, EbmlData(3, 2), 40), Simple(1, 20, EbmlData(7, 1))}),
      Cluster(100, {Simple(1, 5, EbmlData(2, 1)), Group(2, 3, EbmlData(4, 2), 40)}),
  });
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video;
  MatroskaScanInput in = FullScan();
  in.timecodeScale = 1000000;
  const auto result = Scan(segment, audio, video, in);
  ASSERT_TRUE(result.ok);
  const MatroskaTrackStats& one = result.stats.at(1);
  EXPECT_EQ(one.dataBytes, 14);
  EXPECT_EQ(one.blockCount, 3);
  EXPECT_EQ(one.minTimeNs, -2 * 1000000);  // 10 - 12 ticks
  EXPECT_EQ(one.maxTimeNs, 105 * 1000000);
  EXPECT_FALSE(one.hasEnd);  // SimpleBlocks carry no duration
  const MatroskaTrackStats& two = result.stats.at(2);
  EXPECT_EQ(two.dataBytes, 7);
  EXPECT_EQ(two.minTimeNs, 10 * 1000000);
  EXPECT_EQ(two.maxEndNs, 143 * 1000000);
  EXPECT_TRUE(two.hasEnd);

  in.countBytes = false;
  EXPECT_EQ(Scan(segment, audio, video, in).stats.at(1).dataBytes, 0);
}

TEST(MatroskaScan, EdgeRanges) {
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video;
  EXPECT_FALSE(Scan({}, audio, video, FullScan()).ok);
  EXPECT_FALSE(Scan(EbmlEl(0x1549A966, EbmlData(4, 0)), audio, video, FullScan()).ok);
  // Not a full scan and nothing to probe: nothing is read.
  MatroskaScanInput partial;
  EXPECT_FALSE(Scan(Cluster(0, {Simple(1, 0, {1})}), audio, video, partial).ok);

  // Timecodes of 0 and 9 bytes leave the cluster's at 0; an unknown-size Cluster takes the rest.
  const EbmlData odd = EbmlCat({EbmlIDBytes(kCluster), {0xFF}, EbmlEl(0xE7, {}), EbmlEl(0xE7, EbmlData(9, 1)),
                                Simple(1, 7, {1}), EbmlIDBytes(kCluster), {0x80}, Simple(1, 9, {})});
  MatroskaScanInput in = FullScan();
  in.timecodeScale = 1;
  const auto r = Scan(odd, audio, video, in);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.stats.at(1).minTimeNs, 7);
  EXPECT_EQ(r.stats.at(1).blockCount, 2);  // the nested Cluster is skipped like any child
  EXPECT_EQ(r.stats.at(1).maxTimeNs, 9);
}

TEST(MatroskaScan, TimeArithmeticSaturates) {
  const EbmlData segment = EbmlCat({Cluster(uint64_t{1} << 62, {Group(1, 100, {1}, 1000)}),
                                    Cluster(0, {Simple(1, -30000, {1})})});
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video;
  MatroskaScanInput in = FullScan();
  in.timecodeScale = 1000000;
  const auto r = Scan(segment, audio, video, in);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.stats.at(1).maxTimeNs, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(r.stats.at(1).maxEndNs, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(r.stats.at(1).minTimeNs, -30000LL * 1000000);
  EXPECT_EQ(SaturatingMul(std::numeric_limits<int64_t>::min(), -1), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ClampToInt64(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ClampToInt64(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(ClampToInt64(std::nan("")), 0);
}

// An AVC probe with one-byte NAL lengths shows how a block was split: each frame becomes one
// start code plus its unit.
MatroskaVideoProbes AVCProbe(uint64_t track) {
  MatroskaVideoProbes video;
  video[track].codec = "AVC";
  video[track].nalLengthSize = 1;
  return video;
}

TEST(MatroskaScan, LacingSplitsFrames) {
  const std::vector<uint8_t> annexB = {0, 0, 0, 1, 0xAA, 0xBB, 0, 0, 0, 1, 0xCC, 0xDD, 0, 0, 0, 1, 0xEE, 0xFF, 0x11};
  struct Case {
    const char* name;
    uint8_t flags;
    EbmlData lacing;  // lace count and sizes
  };
  const Case cases[] = {
      {"fixed: 10 bytes in 3 frames are 3, 3, 4", 0x04, {0x02}},
      {"xiph", 0x02, {0x02, 0x03, 0x03}},
      {"ebml: 3, then +0", 0x06, {0x02, 0x83, 0xBF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EbmlData body = c.lacing;
    for (uint8_t b : {0x02, 0xAA, 0xBB, 0x02, 0xCC, 0xDD, 0x03, 0xEE, 0xFF, 0x11}) body.push_back(b);
    MatroskaAudioProbes audio;
    MatroskaVideoProbes video = AVCProbe(1);
    const auto r = Scan(Cluster(0, {EbmlEl(0xA3, BlockBytes(1, 0, c.flags, body))}), audio, video, FullScan());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.stats.at(1).blockCount, 3);
    EXPECT_EQ(r.stats.at(1).dataBytes, 10);
    EXPECT_EQ(video[1].avcAnnexB, annexB);
    EXPECT_EQ(video[1].budget->remaining, 64 * 1024 * 1024 - 10);
  }
}

TEST(MatroskaScan, MalformedBlocksEndTheScanKeepingStatistics) {
  const EbmlData cases[] = {
      EbmlEl(0xA3, BlockBytes(1, 0, 0x02, {0x00, 1, 2})),       // lace count byte 0
      EbmlEl(0xA3, {0x81, 0x00}),                                // shorter than 4 bytes
      EbmlEl(0xA3, {0x00, 0x00, 0x00, 0x00}),                    // track number byte 0
      EbmlEl(0xA3, BlockBytes(1, 0, 0x06, {0x01, 0x40, 0x20})),  // EBML lace size beyond the block
      EbmlEl(0xA3, BlockBytes(1, 0, 0x02, {0x01, 0xFF, 0xFF})),  // Xiph size running past the end
  };
  for (const auto& bad : cases) {
    MatroskaAudioProbes audio;
    MatroskaVideoProbes video = AVCProbe(1);
    const auto r = Scan(EbmlCat({Cluster(0, {Simple(1, 1, {0x01, 0x09})}), Cluster(5, {bad}),
                                 Cluster(9, {Simple(1, 2, {0x01, 0x09})})}),
                        audio, video, FullScan());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.stats.at(1).blockCount, 1);  // the scan ended at the bad block
  }
}

EbmlData ManySmallBlocks(uint64_t track, int count) {
  EbmlData body = EbmlUint(0xE7, 0);
  for (int i = 0; i < count; ++i) {
    const EbmlData b = Simple(track, static_cast<int16_t>(i), {0x01, 0x09});
    body.insert(body.end(), b.begin(), b.end());
  }
  return EbmlEl(kCluster, body);
}

TEST(MatroskaScan, WorkLimitAtSpeedZero) {
  MatroskaScanInput in;
  in.parseSpeed = 0;
  in.trackCount = 2;  // limit 6
  {
    MatroskaAudioProbes audio;
    MatroskaVideoProbes video = AVCProbe(1);
    const auto r = Scan(ManySmallBlocks(2, 10), audio, video, in);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.stats.at(2).blockCount, 7);  // the block that brings the counter to 7 ends it
  }
  {
    in.fullScan = true;
    MatroskaAudioProbes audio;
    audio[3].format = "DTS";
    MatroskaVideoProbes video = AVCProbe(1);
    const auto r = Scan(ManySmallBlocks(2, 10), audio, video, in);
    EXPECT_EQ(r.stats.at(2).blockCount, 10);  // a full scan goes on for statistics
    EXPECT_TRUE(video[1].exhausted);
    EXPECT_TRUE(audio[3].exhausted);
    EXPECT_FALSE(audio[3].collect);
  }
}

// An MPEG-1 Layer III header of 128 kbit/s at 44100 Hz, joint stereo.
EbmlData MP3Frame() {
  EbmlData f(417, 0);
  f[0] = 0xFF;
  f[1] = 0xFB;
  f[2] = 0x90;
  f[3] = 0x64;
  return f;
}

TEST(MatroskaScan, StopsOnceProbesAndTimedTracksAreSatisfied) {
  const EbmlData segment = EbmlCat({Cluster(0, {Simple(1, 0, MP3Frame()), Simple(1, 1, MP3Frame())}),
                                    Cluster(10, {Simple(1, 0, MP3Frame())}), Cluster(20, {Simple(2, 0, {1})}),
                                    Cluster(30, {Simple(1, 0, MP3Frame())})});
  MatroskaScanInput in;
  {
    MatroskaAudioProbes audio;
    audio[1].format = "MPEG Audio";
    MatroskaVideoProbes video;
    const auto r = Scan(segment, audio, video, in);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(audio[1].ok);
    EXPECT_EQ(r.stats.at(1).blockCount, 1);  // the cluster returns at once
    EXPECT_FALSE(r.stats.contains(2));
  }
  {
    const std::set<uint64_t> timed{1, 2};
    in.timedTracks = &timed;
    MatroskaAudioProbes audio;
    audio[1].format = "MPEG Audio";
    MatroskaVideoProbes video;
    const auto r = Scan(segment, audio, video, in);
    EXPECT_EQ(r.stats.at(1).blockCount, 3);
    EXPECT_TRUE(r.stats.at(2).hasTime);  // stopped after the cluster that stamped track 2
  }
}

TEST(MatroskaScan, HeaderStripLongerThanTheBudget) {
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video = AVCProbe(1);
  video[1].budget = std::make_shared<MatroskaVideoProbeBudget>();
  video[1].budget->remaining = 3;
  video[1].headerStrip = {1, 2, 3, 4};
  EXPECT_FALSE(VideoProbeNeedsSample(&video[1]));
  EXPECT_TRUE(MatroskaProbesComplete(audio, video));
  EXPECT_FALSE(Scan(Cluster(0, {Simple(1, 0, {0x01, 0x09})}), audio, video, MatroskaScanInput{}).ok);
  EXPECT_EQ(video[1].budget->remaining, 3);  // the budget already attached is reused
}

TEST(MatroskaScan, EAC3PacketTargets) {
  struct Case {
    int blocks;
    bool parseJOC;
    bool collect;
  };
  for (const Case c : {Case{197, true, true}, Case{198, false, true}, Case{299, false, true}, Case{300, false, false}}) {
    SCOPED_TRACE(c.blocks);
    EbmlData body = EbmlUint(0xE7, 0);
    for (int i = 0; i < c.blocks; ++i) {
      const EbmlData b = Simple(1, 0, EbmlData(20, 0x55));
      body.insert(body.end(), b.begin(), b.end());
    }
    MatroskaAudioProbes audio;
    MatroskaAudioProbe& p = audio[1];
    p.format = "E-AC-3";
    p.collect = p.parseJOC = true;
    p.targetPackets = 300;
    p.jocStopPackets = 198;
    MatroskaVideoProbes video;
    ASSERT_TRUE(Scan(EbmlEl(kCluster, body), audio, video, FullScan()).ok);
    EXPECT_EQ(p.parseJOC, c.parseJOC);
    EXPECT_EQ(p.collect, c.collect);
    EXPECT_EQ(p.packetCount, c.blocks);
  }
}

TEST(MatroskaScan, PayloadStatesSpendTheWorkLimitFrameByFrame) {
  MatroskaPayloadStates states;
  states[1] = MatroskaPayloadState{.searching = true, .finishAfterFrames = 4, .finishAfterPacket = 300};
  MatroskaScanInput in;
  in.parseSpeed = 0.5;
  in.trackCount = 1;
  in.fullScan = true;
  in.payloadStates = &states;
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video;
  // Two laced blocks of 3 frames each: 3 + 3 frames counted, searching ends at 4.
  const EbmlData laced = EbmlEl(0xA3, BlockBytes(1, 0, 0x04, {0x02, 1, 2, 3}));
  const auto r = Scan(Cluster(0, {laced, laced, laced}), audio, video, in);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(states[1].searching);
  EXPECT_EQ(states[1].frames, 6);
  EXPECT_EQ(states[1].packets, 2);
  EXPECT_EQ(r.stats.at(1).blockCount, 9);
}

// Random damage of a valid Segment never crashes the scan or reads outside the range.
TEST(MatroskaScan, SurvivesDamagedInput) {
  const EbmlData base = EbmlCat({Cluster(3, {Simple(1, 0, MP3Frame()), Group(2, 1, {0x01, 0x09, 0x01, 0x09}, 5)}),
                                 Cluster(9, {EbmlEl(0xA3, BlockBytes(2, 0, 0x06, {0x01, 0x82, 0x01, 0x09, 7}))})});
  std::mt19937 rng(47);
  for (int round = 0; round < 3000; ++round) {
    EbmlData damaged = base;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
    MatroskaAudioProbes audio;
    audio[1].format = "MPEG Audio";
    MatroskaVideoProbes video = AVCProbe(2);
    CountingSource source(damaged);
    MatroskaScanInput in = FullScan();
    in.parseSpeed = 0;
    in.trackCount = 2;
    (void)ScanMatroskaClusters(source, 0, static_cast<int64_t>(damaged.size()), audio, video, in);
    EXPECT_LE(source.maxEnd, static_cast<int64_t>(damaged.size()));
  }
}

}  // namespace matroska_scan_test
}  // namespace strev::mediaanalyzer
