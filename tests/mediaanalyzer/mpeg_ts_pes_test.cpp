#include <gtest/gtest.h>

#include "mediaanalyzer/internal/mpeg_ts.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "ts_builders.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_pes_test {

using testing::Bytes;
using testing::TSPacket;
using testing::TSPESHeader;
using testing::TSPTSField;

TEST(TSTimestamps, JumpAwareAddsAndDurations) {
  struct Row {
    const char* name;
    std::vector<uint64_t> pts;
    bool jumpAware;
    bool text;
    double seconds;
    int64_t resets;
  };
  const std::vector<Row> rows = {
      // A 60 s recording gap: whole-file reads do not count it, windowed reads do.
      {"gap, whole file", {90000, 180000, 180000 + 5400000, 180000 + 5490000}, true, false, 2.0, 1},
      {"gap, windowed", {90000, 180000, 180000 + 5400000, 180000 + 5490000}, false, false, 62.0, 0},
      {"exactly 30 s forward is no jump", {0, 2700000}, true, false, 30.0, 0},
      {"text gap, whole file", {0, 90000, 90000 + 2700001}, true, true, 1.0, 1},
      {"text gap, windowed", {0, 90000, 90000 + 2700001}, false, true, 1 + 2700001 / 90000.0, 0},
      {"nothing", {}, true, false, 0, 0},
  };
  for (const Row& row : rows) {
    PTSTracker t;
    for (const uint64_t v : row.pts) {
      if (row.text) {
        AddPTSTextMode(t, v, row.jumpAware);
      } else {
        AddPTSMode(t, v, row.jumpAware);
      }
    }
    EXPECT_DOUBLE_EQ(PTSDuration(t), row.seconds) << row.name;
    EXPECT_EQ(t.resets, row.resets) << row.name;
  }

  // Without resets the span is min to max, so a stream that starts with a B-frame counts from
  // its smallest timestamp.
  PTSTracker reordered;
  for (const uint64_t v : {903600, 900000, 907200}) reordered.Add(v);
  EXPECT_DOUBLE_EQ(PTSDuration(reordered), 0.08);
}

TEST(TSTimestamps, BlurayDTSTakesTheVideoDuration) {
  struct Row {
    bool bdav;
    const char* format;
    double duration, video, want;
  };
  const std::vector<Row> rows = {
      {true, "DTS", 0.5, 60, 60},   {true, "DTS", 1.0, 60, 1.0}, {true, "DTS", 0, 60, 0},
      {true, "DTS", 0.5, 1.0, 0.5}, {false, "DTS", 0.5, 60, 0.5}, {true, "AC-3", 0.5, 60, 0.5},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NormalizeBDAVDTSDuration(row.bdav, row.format, row.duration, row.video), row.want)
        << row.bdav << " " << row.format << " " << row.duration;
  }
}

TSStream Declared(uint16_t pid, const char* kind, const char* format) {
  TSStream s;
  s.pid = pid;
  s.kind = kind;
  s.format = format;
  return s;
}

void Feed(TSScanState& s, const std::vector<Bytes>& packets, int64_t offset = 0) {
  for (const Bytes& p : packets) {
    const bool start = (p[1] & 0x40) != 0;
    const int w = (p[3] & 0x20) ? 5 + p[4] : 4;
    const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    HandleTSPESPacket(s, pid, start, std::span(p).subspan(static_cast<size_t>(w)), w, offset, true, false);
    offset += 188;
  }
}

// A PES of `length` payload bytes (after a 5-byte header) over packets of `pid`.
std::vector<Bytes> PESPackets(uint16_t pid, uint8_t streamID, uint16_t declaredLength, size_t payloadBytes,
                              uint64_t pts, size_t extraBytes = 0) {
  Bytes pes = TSPESHeader(streamID, declaredLength, pts);
  pes.insert(pes.end(), payloadBytes + extraBytes, 0xAA);
  std::vector<Bytes> out;
  for (size_t at = 0; at < pes.size(); at += 184) {
    const Bytes part(pes.begin() + static_cast<std::ptrdiff_t>(at),
                     pes.begin() + static_cast<std::ptrdiff_t>(std::min(pes.size(), at + 184)));
    out.push_back(TSPacket(pid, at == 0, part));
  }
  return out;
}

TEST(TSPES, PayloadCounting) {
  // Audio PES_packet_length 1,000 with a 5-byte header: 1000 − 5 − 3 = 992 payload bytes, the
  // rest of the seventh packet is not counted.
  TSScanState audio;
  audio.streams.emplace(0x101, Declared(0x101, "Audio", "MPEG Audio"));
  const auto audioPackets = PESPackets(0x101, 0xC0, 1000, 992, 900000, 150);
  ASSERT_EQ(audioPackets.size(), 7u);
  Feed(audio, audioPackets);
  EXPECT_EQ(audio.streams.at(0x101).bytes, 992u);
  EXPECT_EQ(audio.pidPayloadBytes.at(0x101), 992);

  // TS video with PES_packet_length 0 declares no length: every continuation byte counts.
  TSScanState video;
  video.streams.emplace(0x100, Declared(0x100, "Video", "AVC"));
  video.videoPIDs.insert(0x100);
  Feed(video, PESPackets(0x100, 0xE0, 0, 3000, 900000));
  EXPECT_EQ(video.streams.at(0x100).bytes, 3000u);
  EXPECT_EQ(video.streams.at(0x100).frames, 1u);

  // BDAV video counts whole packet payloads, PES header included, per PID.
  TSScanState bdav;
  bdav.isBDAV = true;
  bdav.packetSize = 192;
  bdav.streams.emplace(0x1011, Declared(0x1011, "Video", "AVC"));
  bdav.videoPIDs.insert(0x1011);
  Feed(bdav, {TSPacket(0x1011, true, [] {
         Bytes pes = TSPESHeader(0xE0, 0, 900000);
         pes.resize(184, 0xAA);
         return pes;
       }())});
  EXPECT_EQ(bdav.streams.at(0x1011).bytes, 184u - 14u);
  EXPECT_EQ(bdav.pidPayloadBytes.at(0x1011), 184);
}

TEST(TSPES, TimestampsAtPESStarts) {
  TSScanState s;
  s.streams.emplace(0x100, Declared(0x100, "Video", "AVC"));
  s.streams.emplace(0x101, Declared(0x101, "Audio", "AC-3"));
  s.videoPIDs.insert(0x100);
  Feed(s, PESPackets(0x100, 0xE0, 0, 100, 900000));
  Feed(s, PESPackets(0x101, 0xBD, 0, 100, 903000));
  Feed(s, PESPackets(0x100, 0xE0, 0, 100, 903600));
  EXPECT_EQ(s.videoPTS.min, 900000u);
  EXPECT_EQ(s.videoPTS.max, 903600u);
  EXPECT_EQ(s.anyPTS.max, 903600u);
  EXPECT_EQ(s.streams.at(0x101).lastPTS, 903000u);
  EXPECT_TRUE(s.streams.at(0x101).hasAudioFramesAtLastPTS);

  // A PTS with a broken marker bit: the stream has no last PTS now, no tracker moves.
  Bytes broken = TSPESHeader(0xE0, 0, 999000);
  broken[13] &= 0xFE;  // last byte of the PTS field
  broken.resize(150, 0xAA);
  Feed(s, {TSPacket(0x100, true, broken)});
  EXPECT_FALSE(s.streams.at(0x100).hasLastPTS);
  EXPECT_EQ(s.videoPTS.max, 903600u);
  EXPECT_EQ(s.anyPTS.max, 903600u);
  EXPECT_TRUE(s.streams.at(0x100).seenPTS);

  // A PES header longer than its packet: the packet is ignored whole.
  Bytes longHeader = TSPESHeader(0xE0, 0, 1800000);
  longHeader[8] = 200;
  Feed(s, {TSPacket(0x100, true, longHeader)});
  EXPECT_EQ(s.videoPTS.max, 903600u);
}

TEST(TSPES, SniffedMPEG2VideoAndItsDeclaration) {
  TSScanState s;
  // A PES on an undeclared PID: its PTS waits as an orphan.
  Feed(s, PESPackets(0x31, 0xE0, 0, 50, 450000));
  EXPECT_TRUE(s.streams.empty());
  ASSERT_TRUE(s.orphanPTS.contains(0x31));

  // A PES start carrying a sequence header makes a provisional MPEG-2 record that adopts it.
  Bytes pes = TSPESHeader(0xE0, 0, 453600);
  for (const uint8_t b : {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0}) pes.push_back(b);
  Feed(s, {TSPacket(0x31, true, pes)});
  ASSERT_TRUE(s.streams.contains(0x31));
  const TSStream& sniffed = s.streams.at(0x31);
  EXPECT_TRUE(sniffed.provisional);
  EXPECT_EQ(sniffed.format, "MPEG Video");
  EXPECT_EQ(sniffed.pts.min, 450000u);
  EXPECT_EQ(sniffed.pts.max, 453600u);
  EXPECT_EQ(s.videoPTS.min, 450000u);
  EXPECT_FALSE(s.orphanPTS.contains(0x31));
  EXPECT_EQ(s.streamOrder, (std::vector<uint16_t>{0x31}));
  EXPECT_TRUE(s.hasMPEG2Video);

  // BDAV files do not sniff.
  TSScanState bdav;
  bdav.isBDAV = true;
  Feed(bdav, {TSPacket(0x1011, true, pes)});
  EXPECT_TRUE(bdav.streams.empty());
}

TEST(TSPES, WindowedTailTakesAudioFromItsFirstPacket) {
  TSScanState s;
  s.windowed = true;
  s.headLength = 1000;
  s.streams.emplace(0x101, Declared(0x101, "Audio", "AC-3"));
  const Bytes continuation = TSPacket(0x101, false, Bytes(184, 0x0B));
  const auto payload = std::span(continuation).subspan(4);
  HandleTSPESPacket(s, 0x101, false, payload, 4, 500, true, false);  // head, before any PES start
  EXPECT_EQ(s.streams.at(0x101).bytes, 0u);
  HandleTSPESPacket(s, 0x101, false, payload, 4, 5000000, false, true);  // tail window
  EXPECT_EQ(s.streams.at(0x101).bytes, 184u);
}

}  // namespace mpeg_ts_pes_test
}  // namespace strev::mediaanalyzer
