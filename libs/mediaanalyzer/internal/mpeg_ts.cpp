#include "mediaanalyzer/internal/mpeg_ts.h"

#include <algorithm>

#include "mediaanalyzer/internal/field_schema.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_detail {

constexpr int64_t kSyncProbeBytes = 1024 * 1024;
constexpr int64_t kTSAlignBlock = 65424;  // 348 packets of 188 bytes
constexpr uint64_t kTSPCRLockBound = 453600000;    // 16.8 s at 27 MHz
constexpr uint64_t kBDAVPCRLockBound = 810000000;  // 30 s
constexpr uint64_t kPCRStartBackOff = 270000000;   // 10 s

// Reads until `out` is full or the data ends.
Result<size_t> ReadFull(MatroskaSource& file, int64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const size_t n = TRY(file.ReadAt(offset + static_cast<int64_t>(done), out.subspan(done)));
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool PCRHeadLockReady(const TSScanState& s, int64_t offset) {
  if (!s.windowed || s.headLengthSettled || s.size < 1 || s.firstPMTInfo.hasCaptionServices) return false;
  if (offset >= s.syncOffset + kTSWindowBytes || offset < s.syncOffset) return false;
  if (s.pcrSpans.empty()) return false;
  return std::all_of(s.pcrSpans.begin(), s.pcrSpans.end(), [](const auto& span) { return span.second.overBound; });
}

}  // namespace mpeg_ts_detail

Result<TSSync> FindTSSyncOffset(MatroskaSource& file, int packetSize, int packetPrefix, int64_t size) {
  if (packetSize <= 0) return TSSync{};
  const int64_t probe = size >= 1 && size <= mpeg_ts_detail::kSyncProbeBytes ? size : mpeg_ts_detail::kSyncProbeBytes;
  const int64_t need = packetPrefix + 5 * static_cast<int64_t>(packetSize);
  if (probe < need) return TSSync{};
  std::vector<uint8_t> buf(static_cast<size_t>(probe));
  const size_t n = TRY(mpeg_ts_detail::ReadFull(file, 0, buf));
  for (int64_t i = 0; i <= static_cast<int64_t>(n) - need; ++i) {
    bool all = true;
    for (int k = 0; k < 5 && all; ++k) all = buf[static_cast<size_t>(packetPrefix + i + k * packetSize)] == 0x47;
    if (all) return TSSync{i, true};
  }
  return TSSync{};
}

int64_t AlignTSHeadLength(int64_t length, bool dtvccSeen) {
  if (length <= 0) return length;
  const int64_t r = length % mpeg_ts_detail::kTSAlignBlock;
  int64_t aligned = r == 0 ? length : length - r + mpeg_ts_detail::kTSAlignBlock;
  if (dtvccSeen) aligned += mpeg_ts_detail::kTSAlignBlock;
  if (r >= 1 && r <= 8192) aligned += 5 * mpeg_ts_detail::kTSAlignBlock;
  return std::min(aligned, kTSWindowBytes);
}

int64_t AlignBDAVHeadBufferEnd(int64_t end, int64_t syncOffset, int packetSize) {
  constexpr int64_t kBlock = 65536;
  const int64_t rounded = (end + kBlock - 1) / kBlock * kBlock;
  const int64_t distance = rounded - syncOffset + packetSize + 32767;
  return syncOffset + packetSize * (distance / packetSize);
}

std::vector<uint16_t> NormalizeTSStreamOrder(const std::vector<uint16_t>& order,
                                             const std::map<uint16_t, TSStream>& streams, bool isBDAV) {
  std::vector<uint16_t> out;
  for (const uint16_t pid : order) {
    if (streams.contains(pid) && std::find(out.begin(), out.end(), pid) == out.end()) out.push_back(pid);
  }
  if (isBDAV) {
    std::stable_sort(out.begin(), out.end(), [&](uint16_t a, uint16_t b) {
      const int ra = StreamKindRank(streams.at(a).kind);
      const int rb = StreamKindRank(streams.at(b).kind);
      return ra != rb ? ra < rb : a < b;
    });
  }
  return out;
}

PCRParse ParsePCR27(std::span<const uint8_t> p) {
  if (p.size() < 6 || (p[3] & 0x20) == 0) return {};
  const size_t length = p[4];
  if (length < 7 || p.size() < length + 5 || (p[5] & 0x10) == 0) return {};
  const uint64_t base = (uint64_t{p[6]} << 25) | (uint64_t{p[7]} << 17) | (uint64_t{p[8]} << 9) |
                        (uint64_t{p[9]} << 1) | (p[10] >> 7);
  const uint64_t extension = (uint64_t{p[10] & 0x01u} << 8) | p[11];
  return {base * 300 + extension, true};
}

void RecordTSPCR(TSScanState& s, uint16_t pid, uint64_t p, int64_t offset) {
  s.pcrPIDs.insert(pid);
  PCRSpan& span = s.pcrSpans[pid];
  if (span.ok) {
    if (p < span.endPCR && p + kPCRHalfWrap < span.endPCR) p += kPCRWrap;
    if (p < span.startPCR && span.startPCR - p < mpeg_ts_detail::kPCRStartBackOff) span.startPCR = p;
  } else {
    span.startPCR = p;
    span.startOffset = offset;
    span.ok = true;
  }
  s.pcr.Add(p);
  s.pcrPTS.Add(p / 300);
  span.endPCR = p;
  span.endOffset = offset;
  const uint64_t bound = s.isBDAV ? mpeg_ts_detail::kBDAVPCRLockBound : mpeg_ts_detail::kTSPCRLockBound;
  if (!span.overBound && p >= span.startPCR && p - span.startPCR > bound) span.overBound = true;

  if (!mpeg_ts_detail::PCRHeadLockReady(s, offset)) return;
  s.headLength = std::min(offset + s.packetSize - s.syncOffset, kTSWindowBytes);
  if (!s.isBDAV) {
    s.headLength = AlignTSHeadLength(s.headLength, s.dtvccSeen);
    s.headLengthAligned = true;
  }
  s.headLengthSettled = true;
}

}  // namespace strev::mediaanalyzer
