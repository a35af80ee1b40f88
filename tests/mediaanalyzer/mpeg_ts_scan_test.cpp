#include <gtest/gtest.h>

#include "base/error.h"
#include "mediaanalyzer/internal/mpeg_ts.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/mpeg_ts_psi.h"
#include "media_fixtures.h"
#include "ts_builders.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_scan_test {

using testing::Bytes;
using testing::TSConcat;
using testing::TSDescriptor;
using testing::TSPATSection;
using testing::TSPMTSection;
using testing::TSPointed;
using testing::TSSection;
using testing::TSText;

// A transport packet carrying nothing but its sync byte, a PID and filler; `prefix` bytes of
// BDAV time code in front.
Bytes NullPacket(int prefix = 0) {
  Bytes p(static_cast<size_t>(prefix) + 188, 0xFF);
  p[prefix] = 0x47;
  p[prefix + 1] = 0x1F;
  p[prefix + 2] = 0xFF;
  p[prefix + 3] = 0x10;
  return p;
}

Bytes Repeat(const Bytes& packet, int count, Bytes head = {}) {
  for (int i = 0; i < count; ++i) head.insert(head.end(), packet.begin(), packet.end());
  return head;
}

class FailingSource : public MatroskaSource {
 public:
  Result<size_t> ReadAt(int64_t, std::span<uint8_t>) override { return Errorf("disk gone"); }
};

TEST(TSSyncSearch, FindsFivePacketsInARow) {
  struct Row {
    const char* name;
    Bytes file;
    int packetSize, prefix;
    TSSync want;
  };
  Bytes broken = Repeat(NullPacket(), 10);
  broken[4 * 188] = 0x00;  // the fifth packet loses its sync byte: the run starts after it
  const std::vector<Row> rows = {
      {"aligned", Repeat(NullPacket(), 6), 188, 0, {0, true}},
      {"three bytes of garbage first", Repeat(NullPacket(), 6, {0x47, 0x00, 0x47}), 188, 0, {3, true}},
      {"BDAV prefix", Repeat(NullPacket(4), 6, {0x00, 0x00}), 192, 4, {2, true}},
      {"five BDAV packets are short of five plus the prefix", Repeat(NullPacket(4), 5), 192, 4, {0, false}},
      {"shorter than five packets", Repeat(NullPacket(), 4), 188, 0, {0, false}},
      {"a broken run", broken, 188, 0, {5 * 188, true}},
      {"nothing", Bytes(4000, 0x00), 188, 0, {0, false}},
  };
  for (const Row& row : rows) {
    MatroskaMemorySource source(row.file);
    const auto got = FindTSSyncOffset(source, row.packetSize, row.prefix, static_cast<int64_t>(row.file.size()));
    ASSERT_TRUE(got.has_value()) << row.name;
    EXPECT_EQ(got->found, row.want.found) << row.name;
    EXPECT_EQ(got->offset, row.want.offset) << row.name;
  }

  FailingSource failing;
  const auto error = FindTSSyncOffset(failing, 188, 0, 1 << 20);
  ASSERT_FALSE(error.has_value());
  EXPECT_NE(error.error().message().find("disk gone"), std::string::npos);
}

TEST(TSWindows, HeadLengthAlignment) {
  constexpr int64_t kBlock = 65424;
  constexpr int64_t kCap = 64 * 1024 * 1024;
  struct Row {
    int64_t length;
    bool dtvcc;
    int64_t want;
  };
  const std::vector<Row> rows = {
      {kBlock * 10 + 100, false, kBlock * 11 + 327120},  // just past a block: five more
      {kBlock * 10 + 9000, false, kBlock * 11},
      {kBlock * 10 + 8192, false, kBlock * 11 + 327120},
      {kBlock * 10 + 8193, false, kBlock * 11},
      {kBlock * 10 + 100, true, kBlock * 12 + 327120},
      {kBlock * 10 + 9000, true, kBlock * 12},
      {kBlock * 10, false, kBlock * 10},
      {kBlock * 10, true, kBlock * 11},
      {kCap - 100, false, kCap},
      {0, true, 0},
      {-5, false, -5},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AlignTSHeadLength(row.length, row.dtvcc), row.want) << row.length << " dtvcc " << row.dtvcc;
  }
}

TEST(TSWindows, BDAVHeadEnd) {
  // 64 MiB + 64 KiB is already on the 64 KiB grid: + 192 + 32,767 = 67,207,359, cut to whole
  // packets of 192 = 67,207,296.
  EXPECT_EQ(AlignBDAVHeadBufferEnd(67174400, 0, 192), 67207296);
  // From sync offset 4: 65,536 − 4 + 192 + 32,767 = 98,491 → 512 packets.
  EXPECT_EQ(AlignBDAVHeadBufferEnd(100, 4, 192), 4 + 512 * 192);
}

TSStream Record(uint16_t pid, const char* kind) {
  TSStream s;
  s.pid = pid;
  s.kind = kind;
  return s;
}

TEST(TSWindows, StreamOrder) {
  std::map<uint16_t, TSStream> streams;
  for (const auto& [pid, kind] : std::vector<std::pair<uint16_t, const char*>>{
           {0x1200, "Text"}, {0x1101, "Audio"}, {0x1100, "Audio"}, {0x1011, "Video"}}) {
    streams.emplace(pid, Record(pid, kind));
  }
  const std::vector<uint16_t> order = {0x1200, 0x1101, 0x0999, 0x1100, 0x1011, 0x1101};
  EXPECT_EQ(NormalizeTSStreamOrder(order, streams, false), (std::vector<uint16_t>{0x1200, 0x1101, 0x1100, 0x1011}));
  EXPECT_EQ(NormalizeTSStreamOrder(order, streams, true), (std::vector<uint16_t>{0x1011, 0x1100, 0x1101, 0x1200}));
}

Bytes PCRPacket(uint16_t pid, uint64_t base, uint16_t extension, uint8_t length = 7, uint8_t flags = 0x10,
                uint8_t control = 0x30) {
  Bytes p(188, 0xFF);
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>(pid >> 8);
  p[2] = static_cast<uint8_t>(pid);
  p[3] = control;
  p[4] = length;
  p[5] = flags;
  p[6] = static_cast<uint8_t>(base >> 25);
  p[7] = static_cast<uint8_t>(base >> 17);
  p[8] = static_cast<uint8_t>(base >> 9);
  p[9] = static_cast<uint8_t>(base >> 1);
  p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8));
  p[11] = static_cast<uint8_t>(extension);
  return p;
}

TEST(TSClock, ParsePCR) {
  constexpr uint64_t kMaxBase = (uint64_t{1} << 33) - 1;
  Bytes cut = PCRPacket(0x100, 1, 0);
  cut.resize(11);
  struct Row {
    const char* name;
    Bytes packet;
    PCRParse want;
  };
  const std::vector<Row> rows = {
      {"all base bits and extension 299", PCRPacket(0x100, kMaxBase, 299), {kMaxBase * 300 + 299, true}},
      {"lowest base bit", PCRPacket(0x100, 1, 0), {300, true}},
      {"extension high bit", PCRPacket(0x100, 0, 256), {256, true}},
      {"payload only", PCRPacket(0x100, 1, 0, 7, 0x10, 0x10), {}},
      {"adaptation field too short", PCRPacket(0x100, 1, 0, 6), {}},
      {"no PCR flag", PCRPacket(0x100, 1, 0, 7, 0x00), {}},
      {"cut packet", cut, {}},
  };
  for (const Row& row : rows) {
    const PCRParse got = ParsePCR27(row.packet);
    EXPECT_EQ(got.ok, row.want.ok) << row.name;
    EXPECT_EQ(got.value, row.want.value) << row.name;
  }
}

TSScanState WindowedTS(int64_t size) {
  TSScanState s;
  s.windowed = true;
  s.size = size;
  return s;
}

TEST(TSClock, HeadLockOnceEveryPCRSpanPassesItsBound) {
  constexpr uint64_t kTick = 2700000;  // 0.1 s at 27 MHz
  // One PCR PID: the head settles at the first PCR more than 16.8 s after the first one.
  TSScanState one = WindowedTS(int64_t{1} << 30);
  int64_t lockedAt = -1;
  for (int i = 0; i <= 200 && lockedAt < 0; ++i) {
    RecordTSPCR(one, 0x100, i * kTick, i * 188 * 100);
    if (one.headLengthSettled) lockedAt = i;
  }
  ASSERT_EQ(lockedAt, 169);  // 16.9 s > 16.8 s
  EXPECT_TRUE(one.headLengthAligned);
  EXPECT_EQ(one.headLength, AlignTSHeadLength(169 * 188 * 100 + 188, false));
  EXPECT_DOUBLE_EQ(one.pcr.DurationSeconds(), 16.9);

  // Two PCR PIDs, one of them stopping early: no lock.
  TSScanState two = WindowedTS(int64_t{1} << 30);
  RecordTSPCR(two, 0x200, 0, 0);
  for (int i = 0; i <= 200; ++i) RecordTSPCR(two, 0x100, i * kTick, i * 188 * 100);
  EXPECT_FALSE(two.headLengthSettled);

  // BDAV waits for 30 s and keeps the unaligned length.
  TSScanState bdav = WindowedTS(int64_t{1} << 30);
  bdav.isBDAV = true;
  bdav.packetSize = 192;
  for (int i = 0; i <= 301 && !bdav.headLengthSettled; ++i) RecordTSPCR(bdav, 0x1001, i * kTick, i * 192 * 100);
  EXPECT_EQ(bdav.headLength, 301 * 192 * 100 + 192);
  EXPECT_FALSE(bdav.headLengthAligned);

  // Whole-file reads, and captioned programs, never lock.
  TSScanState whole = WindowedTS(int64_t{1} << 30);
  whole.windowed = false;
  TSScanState captioned = WindowedTS(int64_t{1} << 30);
  captioned.firstPMTInfo.hasCaptionServices = true;
  for (int i = 0; i <= 200; ++i) {
    RecordTSPCR(whole, 0x100, i * kTick, i * 188);
    RecordTSPCR(captioned, 0x100, i * kTick, i * 188);
  }
  EXPECT_FALSE(whole.headLengthSettled);
  EXPECT_FALSE(captioned.headLengthSettled);
}

TEST(TSClock, SpanAcrossTheWrapAndAnEarlierStart) {
  TSScanState s;
  const uint64_t nearWrap = kPCRWrap - 27000000;  // one second before the wrap
  RecordTSPCR(s, 0x100, nearWrap, 0);
  RecordTSPCR(s, 0x100, 27000000, 188);  // one second after it
  const PCRSpan& span = s.pcrSpans.at(0x100);
  EXPECT_EQ(span.endPCR - span.startPCR, 54000000u);
  EXPECT_EQ(span.endOffset, 188);
  EXPECT_DOUBLE_EQ(s.pcr.DurationSeconds(), 2.0);

  // A clock that steps back less than ten seconds moves the start; ten seconds or more do not.
  TSScanState back;
  RecordTSPCR(back, 0x100, 30 * 27000000ULL, 0);
  RecordTSPCR(back, 0x100, 25 * 27000000ULL, 188);
  EXPECT_EQ(back.pcrSpans.at(0x100).startPCR, 25 * 27000000ULL);
  RecordTSPCR(back, 0x100, 10 * 27000000ULL, 376);
  EXPECT_EQ(back.pcrSpans.at(0x100).startPCR, 25 * 27000000ULL);
  EXPECT_EQ(back.pcrSpans.at(0x100).startOffset, 0);
}

// ---- program tables through the scan state ----

Bytes PMTPayload(uint16_t program, const std::vector<testing::TSPMTEntry>& entries) {
  return TSPointed(TSPMTSection(program, 0x1001, {}, entries));
}

TEST(TSTables, FirstProgramDrivesOrderAndTimingReset) {
  TSScanState s;
  s.syncOffset = 3;
  HandleTSPSIPacket(s, 0x00, true, TSPointed(TSPATSection(0x22, {{1, 0x100}, {2, 0x200}})), 3);
  EXPECT_EQ(s.transportStreamID, 0x22);
  EXPECT_EQ(s.firstProgramNumber, 1);
  EXPECT_EQ(s.firstPMTPID, 0x100);
  EXPECT_EQ(s.psiBytes, 20);

  s.videoPTS.Add(1000);
  s.anyPTS.Add(1000);
  s.orphanPTS[0x300].Add(5);
  RecordTSPCR(s, 0x1001, 27000000, 3);

  // Program 2 first: its streams get records, but it resets nothing and sets no order.
  HandleTSPSIPacket(s, 0x200, true, PMTPayload(2, {{0x1B, 0x201, {}}, {0x0F, 0x202, {}}}), 3 + 188);
  EXPECT_TRUE(s.videoPTS.ok);
  EXPECT_TRUE(s.pmtOrder.empty());
  EXPECT_FALSE(s.firstPMTSeen);

  HandleTSPSIPacket(s, 0x100, true, PMTPayload(1, {{0x02, 0x101, {}}, {0x06, 0x103, {}}, {0x81, 0x102, {}}}),
                    3 + 2 * 188);
  EXPECT_TRUE(s.firstPMTSeen);
  EXPECT_EQ(s.firstPMTOffset, 2 * 188);
  EXPECT_FALSE(s.videoPTS.ok);
  EXPECT_FALSE(s.anyPTS.ok);
  EXPECT_FALSE(s.pcr.ok);
  EXPECT_TRUE(s.pcrSpans.empty());
  EXPECT_TRUE(s.orphanPTS.empty());
  EXPECT_EQ(s.pmtOrder, (std::vector<uint16_t>{0x101, 0x103, 0x102}));
  EXPECT_EQ(s.streamOrder, (std::vector<uint16_t>{0x201, 0x202, 0x101, 0x103, 0x102}));
  EXPECT_EQ(s.videoPIDs, (std::set<uint16_t>{0x201, 0x101}));
  EXPECT_TRUE(s.hasMPEG2Video);
  EXPECT_EQ(s.pcrPIDs, (std::set<uint16_t>{0x1001}));
  EXPECT_EQ(s.psiBytes, 25);  // 5 for the one declared Text stream

  // A later PMT of the first program resets no timing again.
  s.videoPTS.Add(2000);
  HandleTSPSIPacket(s, 0x100, true, PMTPayload(1, {{0x02, 0x101, {}}}), 3 + 3 * 188);
  EXPECT_TRUE(s.videoPTS.ok);
  EXPECT_EQ(s.firstPMTOffset, 2 * 188);
  EXPECT_EQ(s.pmtOrder, (std::vector<uint16_t>{0x101}));
}

TEST(TSTables, RedeclaredStreams) {
  TSScanState s;
  HandleTSPSIPacket(s, 0x00, true, TSPointed(TSPATSection(1, {{1, 0x100}})), 0);
  // A sniffed MPEG-2 video record and an earlier declared one, both with gathered bytes.
  TSStream sniffed = Record(0x101, "Video");
  sniffed.format = "MPEG Video";
  sniffed.provisional = true;
  sniffed.bytes = 5000;
  sniffed.pts.Add(900000);
  TSStream declared = Record(0x102, "Audio");
  declared.format = "AAC";
  declared.bytes = 7000;
  s.streams.emplace(0x102, declared);
  s.streams.emplace(0x101, sniffed);
  s.streamOrder = {0x102, 0x101};

  Bytes language = TSDescriptor(0x0A, {'d', 'e', 'u', 0x00});
  HandleTSPSIPacket(s, 0x100, true, PMTPayload(1, {{0x02, 0x101, {}}, {0x81, 0x102, language}}), 0);
  const TSStream& video = s.streams.at(0x101);
  EXPECT_FALSE(video.provisional);
  EXPECT_EQ(video.bytes, 0u);  // replaced whole: counting starts again
  EXPECT_FALSE(video.pts.ok);
  EXPECT_EQ(video.streamType, 0x02);
  const TSStream& audio = s.streams.at(0x102);
  EXPECT_EQ(audio.format, "AC-3");
  EXPECT_EQ(audio.language, "deu");
  EXPECT_EQ(audio.programNumber, 1);
  EXPECT_EQ(audio.bytes, 7000u);  // gathered state stays
  EXPECT_EQ(s.streamOrder, (std::vector<uint16_t>{0x102, 0x101}));
}

TEST(TSTables, ServiceAndSectionCounter) {
  TSScanState s;
  HandleTSPSIPacket(s, 0x00, true, TSPointed(TSPATSection(1, {{7, 0x100}})), 0);
  const Bytes service = {0x00, 0x07, 0xFC, 0x80, 0x16, 0x48, 0x14, 0x01, 0x05, 'S', 't', 'r', 'e', 'v',
                         0x0C, 'S',  't',  'r',  'e',  'v',  'S',  'e',  'r',  'v', 'i', 'c', 'e'};
  Bytes body = {0xFF, 0x01, 0xFF};
  body.insert(body.end(), service.begin(), service.end());
  HandleTSPSIPacket(s, 0x11, true, TSPointed(TSSection(0x42, 1, body)), 0);
  EXPECT_EQ(s.serviceName, "StrevService");
  EXPECT_EQ(s.serviceProvider, "Strev");
  EXPECT_EQ(s.serviceType, "digital television");
  // An SDT without the service keeps what was found.
  HandleTSPSIPacket(s, 0x11, true, TSPointed(TSSection(0x42, 1, {0xFF, 0x01, 0xFF})), 0);
  EXPECT_EQ(s.serviceName, "StrevService");

  const int64_t before = s.psiBytes;
  HandleTSPSIPacket(s, 0x1F, true, TSPointed(TSSection(0x7F, 1, {1, 2, 3})), 0);
  EXPECT_EQ(s.psiBytes, before + 15);
  EXPECT_TRUE(IsTSPSIPacket(s, 0x100, false));
  EXPECT_FALSE(IsTSPSIPacket(s, 0x00, false));
  EXPECT_FALSE(IsTSPSIPacket(s, 0x101, true));
}

// ---- the packet passes ----

// PAT (program 1, PMT 0x100), a PMT declaring a private stream on 0x102, then one PES start
// and `continuations` continuation packets of it.
Bytes PrivateStreamFile(int continuations) {
  Bytes file = TSConcat({testing::TSPacket(0x00, true, TSPointed(TSPATSection(1, {{1, 0x100}}))),
                         testing::TSPacket(0x100, true, TSPointed(TSPMTSection(1, 0x102, {}, {{0x06, 0x102, {}}})))});
  Bytes pes = testing::TSPESHeader(0xBD, 0, 900000);
  pes.resize(184, 0xAA);
  file = TSConcat({file, testing::TSPacket(0x102, true, pes)});
  const Bytes continuation = testing::TSPacket(0x102, false, Bytes(184, 0xAA));
  for (int i = 0; i < continuations; ++i) file.insert(file.end(), continuation.begin(), continuation.end());
  return file;
}

TEST(TSPasses, ShortPacketResynchronises) {
  constexpr uint64_t kStart = 184 - 14;
  const Bytes whole = PrivateStreamFile(20);
  {
    MatroskaMemorySource source(whole);
    const auto s = ScanTSPackets(source, static_cast<int64_t>(whole.size()), 188, 0.5);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->streams.at(0x102).bytes, kStart + 20 * 184);
    EXPECT_EQ(s->packetCount, 23);
  }
  // The eighth continuation loses 88 bytes: the pass reads one packet across the cut, then
  // finds the packet run again instead of skipping the rest of the file.
  Bytes cut = whole;
  const size_t at = (3 + 7) * 188 + 100;
  cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(at), cut.begin() + static_cast<std::ptrdiff_t>(at + 88));
  MatroskaMemorySource source(cut);
  const auto s = ScanTSPackets(source, static_cast<int64_t>(cut.size()), 188, 0.5);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->streams.at(0x102).bytes, kStart + 19 * 184);
  EXPECT_EQ(s->packetCount, 22);
}

// Fails every read at or after `limit`.
class FailingAfter : public MatroskaSource {
 public:
  FailingAfter(std::span<const uint8_t> bytes, int64_t limit) : memory_(bytes), limit_(limit) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    if (offset >= limit_) return Errorf("read failed at {}", offset);
    return memory_.ReadAt(offset, out);
  }

 private:
  MatroskaMemorySource memory_;
  int64_t limit_;
};

TEST(TSPasses, ReadErrorEndsTheAnalysis) {
  Bytes file = PrivateStreamFile(4000);  // larger than one read chunk
  FailingAfter source(file, 300000);
  for (const double speed : {0.5, 1.0}) {
    const auto s = ScanTSPackets(source, static_cast<int64_t>(file.size()), 188, speed);
    ASSERT_FALSE(s.has_value()) << speed;
    EXPECT_NE(s.error().message().find("read failed"), std::string::npos);
  }
}

TEST(TSPasses, NoSizeReadsNothing) {
  const Bytes file = PrivateStreamFile(5);
  MatroskaMemorySource source(file);
  const auto s = ScanTSPackets(source, 0, 188, 1.0);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->packetCount, 0);
  EXPECT_TRUE(s->streams.empty());
}

TEST(TSPasses, FFmpegTransportStreams) {
  const std::vector<std::string> common = {
      "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
      "-t", "2", "-c:v", "libx264", "-bf", "0", "-c:a", "ac3", "-b:a", "192k", "-mpegts_service_id", "7",
      "-mpegts_pmt_start_pid", "0x1234", "-mpegts_start_pid", "0x150", "-metadata", "service_name=StrevService",
      "-metadata", "service_provider=Strev"};
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    const char* suffix;
    int packetSize;
    uint16_t pmtPID, videoPID, audioPID;
  };
  // Blu-ray files put the PMT, the video and the first audio stream on the PIDs of the Blu-ray
  // convention whatever PIDs are asked for.
  const std::vector<Row> rows = {{"ts", {}, "ts", 188, 0x1234, 0x150, 0x151},
                                 {"m2ts", {"-mpegts_m2ts_mode", "1"}, "m2ts", 192, 0x100, 0x1011, 0x1100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = common;
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const std::vector<uint8_t> file = testing::FFmpegOutput(args, row.suffix);
    ASSERT_FALSE(file.empty());
    for (const double speed : {0.5, 1.0}) {
      MatroskaMemorySource source(file);
      const auto s = ScanTSPackets(source, static_cast<int64_t>(file.size()), row.packetSize, speed);
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(s->syncOffset, 0);
      EXPECT_EQ(s->packetCount, static_cast<int64_t>(file.size()) / row.packetSize);
      EXPECT_EQ(s->firstProgramNumber, 7);
      EXPECT_EQ(s->firstPMTPID, row.pmtPID);
      EXPECT_EQ(s->serviceName, "StrevService");
      EXPECT_EQ(s->serviceProvider, "Strev");
      EXPECT_EQ(s->serviceType, "digital television");
      EXPECT_EQ(s->pmtOrder, (std::vector<uint16_t>{row.videoPID, row.audioPID}));
      ASSERT_TRUE(s->streams.contains(row.videoPID));
      ASSERT_TRUE(s->streams.contains(row.audioPID));
      const TSStream& video = s->streams.at(row.videoPID);
      EXPECT_EQ(video.format, "AVC");
      EXPECT_EQ(video.streamType, 0x1B);
      EXPECT_EQ(video.frames, 50u);  // one access unit per PES
      EXPECT_DOUBLE_EQ(PTSDuration(video.pts), 49 / 25.0);
      EXPECT_EQ(s->streams.at(row.audioPID).format, "AC-3");
      EXPECT_GT(s->streams.at(row.audioPID).bytes, 0u);
    }
  }
}

}  // namespace mpeg_ts_scan_test
}  // namespace strev::mediaanalyzer
