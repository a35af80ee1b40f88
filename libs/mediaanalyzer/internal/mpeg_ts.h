// The transport-stream (188-byte) and BDAV/M2TS (192-byte) reader: finding the first packet,
// the read windows, the packet clock and the order of the elementary streams.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mpeg_ts_video.h"
#include "mediaanalyzer/internal/ts_scan.h"

namespace strev::mediaanalyzer {

struct TSSync {
  int64_t offset = 0;  // of the packet start, before any prefix
  bool found = false;
};
// Looks in the first MiB (or the whole file when smaller) for five packets in a row with the
// sync byte after `packetPrefix`. A read error is returned as is.
Result<TSSync> FindTSSyncOffset(MatroskaSource& file, int packetSize, int packetPrefix, int64_t size);

// Rounds a transport-stream head length up to blocks of 348 packets (65,424 bytes); a length
// just past a block boundary gets five more blocks, one more when DTVCC captions were seen;
// at most 64 MiB. A length ≤ 0 comes back unchanged.
int64_t AlignTSHeadLength(int64_t length, bool dtvccSeen);

// The BDAV head end for a settled head: the end rounded up to 64 KiB, stretched by one packet
// and half of 64 KiB, cut to whole packets from the sync offset.
int64_t AlignBDAVHeadBufferEnd(int64_t end, int64_t syncOffset, int packetSize);

// The first occurrence of each PID that has a record; for BDAV then stably by kind rank, ties
// by PID.
std::vector<uint16_t> NormalizeTSStreamOrder(const std::vector<uint16_t>& order,
                                             const std::map<uint16_t, TSStream>& streams, bool isBDAV);

struct PCRParse {
  uint64_t value = 0;  // 27 MHz units: base × 300 + extension
  bool ok = false;
};
// The PCR of a 188-byte transport packet's adaptation field, when it carries one.
PCRParse ParsePCR27(std::span<const uint8_t> packet);

// Records a PCR of `pid` carried by the packet at file offset `offset`: the PID's span (with
// the wrap of the 33-bit base and a start that may step back less than ten seconds), the
// overall bounds, the clock tracker, and the head lock once every PCR span passed its bound
// (16.8 s for TS, 30 s for BDAV).
void RecordTSPCR(TSScanState& state, uint16_t pid, uint64_t pcr, int64_t offset);

// Reads the packets of one byte range [start, end) into the scan state: table and PES
// handlers, PCR spans and, in the head pass, the head stop. A packet without its sync byte
// makes the pass look for the next run of packets (five, fewer only near the range end) and
// go on from there; end of file ends the pass; a read error is returned.
Result<void> ReadTSPackets(TSScanState& state, MatroskaSource& file, int64_t start, int64_t end, bool headPass,
                           bool laterPass);

// Looks for the H.264 SPS of `pid` in the byte ranges the packet passes read (sorted, on the
// packet grid); each PES is gathered up to 512 KiB. The first PES whose bytes decode wins.
Result<H264PESMeta> ScanTSForH264(MatroskaSource& file, uint16_t pid, int packetSize,
                                  const std::vector<std::pair<int64_t, int64_t>>& ranges);

// The steps after the last pass: pending PES decoded, MPEG-2 parsers finalised, the H.264
// pre-scan for AVC streams still without fields, and the stream order.
Result<void> FinishTSScan(TSScanState& state, MatroskaSource& file);

// Finds the first packet, plans the read windows (head, optional middle, tail; or the whole
// file at parse speed 0.8 and above), runs the passes and flushes the per-window state.
// Anything but 192 counts as 188-byte packets.
Result<TSScanState> ScanTSPackets(MatroskaSource& file, int64_t size, int packetSize, double parseSpeed);

}  // namespace strev::mediaanalyzer
