#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "mediaanalyzer/internal/mpeg_ts.h"
#include "ts_builders.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_windows_test {

using testing::Bytes;

constexpr int64_t kMiB = 1024 * 1024;

// A file of any size that exists only as a rule: packet 0 is a PAT (program 1, PMT 0x20),
// packet 1 its PMT (video of `streamType` on 0x100, PCR PID 0x100; MPEG-2 video unless a row
// needs another), every hundredth packet from 2 on carries a
// PCR on 0x100 of `pcrStep` × its packet number (and, when `secondPCR`, a frozen PCR on 0x200
// at packet 3), all others are null packets. Every read is logged.
class RuleFile : public MatroskaSource {
 public:
  RuleFile(int64_t size, int packetSize, uint64_t pcrStep, bool secondPCR = false, uint8_t streamType = 0x02)
      : size_(size), packetSize_(packetSize), pcrStep_(pcrStep), secondPCR_(secondPCR) {
    pat_ = testing::TSPacket(0x00, true, testing::TSPointed(testing::TSPATSection(1, {{1, 0x20}})));
    pmt_ = testing::TSPacket(0x20, true,
                             testing::TSPointed(testing::TSPMTSection(1, 0x100, {}, {{streamType, 0x100, {}}})));
    null_ = Bytes(188, 0xFF);
    null_[0] = 0x47;
    null_[1] = 0x1F;
    null_[2] = 0xFF;
    null_[3] = 0x10;
  }

  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    reads.push_back({offset, static_cast<int64_t>(out.size())});
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(out.size()), size_ - offset));
    for (int64_t i = 0; i < n;) {
      const int64_t at = offset + i;
      const int64_t k = at / packetSize_;
      const int64_t within = at % packetSize_;
      const Bytes packet = Packet(k);
      const int64_t take = std::min<int64_t>(packetSize_ - within, n - i);
      std::copy_n(packet.begin() + within, take, out.begin() + i);
      i += take;
    }
    bytes += n;
    return static_cast<size_t>(n);
  }

  std::vector<std::pair<int64_t, int64_t>> reads;
  int64_t bytes = 0;

 private:
  Bytes Packet(int64_t k) const {
    Bytes p;
    if (k == 0) {
      p = pat_;
    } else if (k == 1) {
      p = pmt_;
    } else if (k % 100 == 2 || (secondPCR_ && k == 3)) {
      p = PCRPacket(k == 3 ? 0x200 : 0x100, k == 3 ? 0 : static_cast<uint64_t>(k) * pcrStep_);
    } else {
      p = null_;
    }
    if (packetSize_ == 192) p.insert(p.begin(), 4, 0x00);
    return p;
  }

  static Bytes PCRPacket(uint16_t pid, uint64_t pcr) {
    const uint64_t base = pcr / 300;
    const uint64_t ext = pcr % 300;
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>(pid >> 8);
    p[2] = static_cast<uint8_t>(pid);
    p[3] = 0x20;  // adaptation field only
    p[4] = 183;
    p[5] = 0x10;
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<uint8_t>(ext);
    return p;
  }

  int64_t size_;
  int packetSize_;
  uint64_t pcrStep_;
  bool secondPCR_;
  Bytes pat_, pmt_, null_;
};

// The highest offset read below `limit`, and the lowest read at or above it.
std::pair<int64_t, int64_t> ReadBounds(const RuleFile& f, int64_t split) {
  int64_t headEnd = 0;
  int64_t tailStart = INT64_MAX;
  for (const auto& [offset, length] : f.reads) {
    if (offset < split) headEnd = std::max(headEnd, offset + length);
    if (offset >= split) tailStart = std::min(tailStart, offset);
  }
  return {headEnd, tailStart};
}

TEST(TSReadWindows, PCRLockSettlesHeadAndTail) {
  constexpr int64_t kSize = 200 * kMiB;
  // 10,000 ticks of 27 MHz per packet: the PCR span passes 16.8 s at packet 45,402.
  RuleFile file(kSize, 188, 10000);
  const auto s = ScanTSPackets(file, kSize, 188, 0.5);
  ASSERT_TRUE(s.has_value());
  const int64_t head = AlignTSHeadLength(45402 * 188 + 188, false);
  EXPECT_TRUE(s->headLengthSettled);
  EXPECT_EQ(s->headLength, head);
  EXPECT_TRUE(s->headStoppedEarly);
  EXPECT_EQ(s->headEnd, head);  // the first packet at the head length is not processed

  const int64_t tail = kSize - head + 188 - 1 - (kSize - head - 1) % 188;  // rounded up to the packet grid
  const auto [headRead, tailStart] = ReadBounds(file, kSize / 2);
  EXPECT_LE(headRead, head + 188 * 2048);
  EXPECT_EQ(tailStart, tail);
  EXPECT_LT(file.bytes, 2 * head + 188 * 2048 + kMiB + kMiB);  // plus the sync probe
}

TEST(TSReadWindows, UnsettledHeadRunsToTheFirstPMTDistance) {
  constexpr int64_t kSize = 200 * kMiB;
  // A second PCR PID that never advances keeps the head from locking.
  RuleFile file(kSize, 188, 10000, true);
  const auto s = ScanTSPackets(file, kSize, 188, 0.5);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->headLengthSettled);
  EXPECT_EQ(s->firstPMTOffset, 188);
  EXPECT_TRUE(s->headStoppedEarly);
  EXPECT_GE(s->headEnd, 64 * kMiB + 188);
  EXPECT_LT(s->headEnd, 64 * kMiB + 188 + 188);
  const auto [headRead, tailStart] = ReadBounds(file, kSize / 2);
  const int64_t tail = kSize - 16 * kMiB;
  EXPECT_EQ(tailStart, tail + 188 - 1 - (tail - 1) % 188);
}

TEST(TSReadWindows, WholeFileAndOverlappingWindowsReadEachPacketOnce) {
  struct Row {
    const char* name;
    int64_t size;
    int packetSize;
    double speed;
  };
  const std::vector<Row> rows = {
      // Head 64 MiB + 64 KiB and a 64 MiB tail overlap: the rest after the head is read.
      {"BDAV of 100 MiB, windowed", 100 * kMiB, 192, 0.5},
      {"TS at full speed", 90 * kMiB, 188, 1.0},
      {"TS at NaN speed", 90 * kMiB, 188, std::nan("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RuleFile file(row.size, row.packetSize, 10);  // PCR far too slow to lock
    const auto s = ScanTSPackets(file, row.size, row.packetSize, row.speed);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->packetCount, row.size / row.packetSize);
    // Every packet once after the sync probe; a packet cut by the head's planned end is read
    // again by the next pass.
    EXPECT_GE(file.bytes, row.size + kMiB);
    EXPECT_LT(file.bytes, row.size + kMiB + row.packetSize);
  }
}

// An AVC stream whose PES never showed an SPS is looked for once more after the passes; that
// search reads only what the passes read (the head and the tail), never the gap between them.
TEST(TSReadWindows, H264SearchStaysInsideTheReadWindows) {
  constexpr int64_t kSize = 200 * kMiB;
  RuleFile file(kSize, 188, 10000, false, 0x1B);
  const auto s = ScanTSPackets(file, kSize, 188, 0.5);
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(s->headLengthSettled);
  const int64_t head = s->headLength;
  const int64_t tail = kSize - head + 188 - 1 - (kSize - head - 1) % 188;
  for (const auto& [offset, length] : file.reads) {
    const bool inHead = offset + length <= head + 188 * 2048;
    const bool inTail = offset >= tail;
    EXPECT_TRUE(inHead || inTail) << "read of " << length << " bytes at " << offset;
  }
  // The passes and the search: each window at most twice, plus the sync probe.
  EXPECT_LT(file.bytes, 2 * (2 * head + 188 * 2048) + kMiB + kMiB);
  EXPECT_FALSE(s->streams.at(0x100).hasVideoFields);
}

}  // namespace mpeg_ts_windows_test
}  // namespace strev::mediaanalyzer
