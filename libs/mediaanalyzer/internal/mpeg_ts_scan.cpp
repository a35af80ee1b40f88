#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "mediaanalyzer/internal/mpeg_ts.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/mpeg_ts_captions.h"
#include "mediaanalyzer/internal/mpeg_ts_psi.h"
#include "mediaanalyzer/internal/mpeg_ts_video.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_scan_detail {

constexpr int64_t kHeadExtraTS = 1024 * 1024;
constexpr int64_t kHeadExtraBDAV = 64 * 1024;
constexpr int64_t kShortTailBytes = 16 * 1024 * 1024;
constexpr int kChunkPackets = 2048;
constexpr int64_t kResyncBlock = 64 * 1024;

// The head pass stops at the head length from the first packet. An unsettled TS head of the
// full 64 MiB still runs to the first PMT's distance (or 1 MiB) beyond it, so a program whose
// tables come late is not cut off; a settled BDAV head ends on its own grid.
int64_t HeadStopOffset(const TSScanState& s) {
  int64_t x = s.syncOffset + s.headLength;
  if (!s.isBDAV && s.headLength == kTSWindowBytes) x += s.firstPMTOffset >= 0 ? s.firstPMTOffset : kHeadExtraTS;
  if (s.isBDAV && s.headLengthSettled) x = AlignBDAVHeadBufferEnd(x, s.syncOffset, s.packetSize);
  return x;
}

bool HeadStopArmed(const TSScanState& s) {
  return s.headLengthSettled || (!s.isBDAV && s.headLength == kTSWindowBytes && s.firstPMTOffset >= 0);
}

// The first offset j ≥ from whose packet run checks out: the sync byte at j + prefix + k·P for
// five packets, or for as many whole packets as remain before `limit` (at least one).
Result<std::optional<int64_t>> Resynchronise(const TSScanState& s, MatroskaSource& file, int64_t from,
                                             int64_t limit) {
  const int64_t p = s.packetSize;
  std::vector<uint8_t> buf;
  for (int64_t base = from; base + p <= limit; base += kResyncBlock) {
    const int64_t want = std::min(limit - base, kResyncBlock + 5 * p);
    buf.resize(static_cast<size_t>(want));
    size_t got = 0;
    while (got < buf.size()) {
      const size_t n = TRY(file.ReadAt(base + static_cast<int64_t>(got), std::span(buf).subspan(got)));
      if (n == 0) break;
      got += n;
    }
    const int64_t have = static_cast<int64_t>(got);
    for (int64_t i = 0; i < std::min(have, kResyncBlock); ++i) {
      const int64_t j = base + i;
      const int64_t whole = (limit - j) / p;
      if (whole < 1) return std::optional<int64_t>{};
      const int64_t need = std::min<int64_t>(5, whole);
      bool all = true;
      for (int64_t k = 0; k < need && all; ++k) {
        const int64_t at = i + s.packetPrefix + k * p;
        all = at < have && buf[static_cast<size_t>(at)] == 0x47;
      }
      if (all) return std::optional<int64_t>{j};
    }
    if (have < want) break;  // end of file
  }
  return std::optional<int64_t>{};
}

// Once an MPEG-2 stream shows DTVCC services (and, with CEA-608 data, its content or type) and the
// clock has run 8.33 s, the head of a windowed read ends after this packet.
void DTVCCHeadLock(TSScanState& s, uint16_t pid, int64_t r, bool headPass) {
  const auto it = s.streams.find(pid);
  if (it == s.streams.end() || it->second.format != "MPEG Video") return;
  const TSStream& st = it->second;
  if (!s.dtvccSeen && st.dtvccServices && !st.dtvccServices->empty()) s.dtvccSeen = true;
  if (!headPass || !s.windowed || s.headLengthSettled || s.firstPMTInfo.hasCaptionServices || r < s.syncOffset) return;
  if (!st.dtvccServices || st.dtvccServices->empty()) return;
  if ((st.ccOdd.found || st.ccEven.found) && !st.ccOdd.hasFirstContentPTS && !st.ccEven.hasFirstContentPTS &&
      st.ccOdd.firstType.empty() && st.ccEven.firstType.empty()) {
    return;
  }
  if (!s.pcr.ok || s.pcr.max - s.pcr.min <= 225000000) return;
  s.headLength = std::min<int64_t>(r + s.packetSize - s.syncOffset, kTSWindowBytes);
  if (!s.isBDAV) {
    s.headLength = AlignTSHeadLength(s.headLength, true);
    s.headLengthAligned = true;
  }
  s.headLengthSettled = true;
}

// Clears what belongs to one read window; counters, trackers and parsed facts stay.
void ResetStreamsForWindow(TSScanState& s) {
  for (auto& [pid, st] : s.streams) {
    if (st.format == "MPEG Video" && !st.hasMPEG2Info && st.mpeg2Parser && st.mpeg2Parser->sawSequence) {
      st.mpeg2Info = FinalizeTS(*st.mpeg2Parser);
      st.hasMPEG2Info = true;
      TakeMPEG2PictureFacts(st);
    }
    // A PES whose declared length is complete is whole; one still open is dropped with the window.
    if (!st.pesData.empty() && st.pesPayloadKnown && st.pesPayloadRemaining == 0) ProcessPES(st);
    FlushMPEG2XDSReorder(st);
    st.pesPayloadKnown = false;
    st.pesPayloadRemaining = 0;
    st.pesData.clear();
    st.h264SEIPending.clear();
    st.audioStarted = false;
    st.audioBuffer.clear();
    st.dtsHDMarkerWord = 0;
    st.dtsHDMarkerWindow = 0;
    st.videoStarted = false;
    st.mpeg2Parser.reset();
    st.mpeg2LastISeen = false;
    st.mpeg2PresentationEndPTS = 0;
    st.videoCCCarry.clear();
    st.mpeg2XDSReorder.clear();
  }
}

}  // namespace mpeg_ts_scan_detail

Result<void> ReadTSPackets(TSScanState& s, MatroskaSource& file, int64_t start, int64_t end, bool headPass,
                           bool laterPass) {
  const int64_t limit = s.size >= 1 && s.size < end ? s.size : end;
  start = std::max<int64_t>(start, 0);
  if (start >= limit) return {};
  const int p = s.packetSize;
  s.passRanges.emplace_back(start, limit);
  // Positioned reads of whole chunks stand in for a buffered stream reader: a packet cut by the
  // chunk end is read again at the head of the next chunk.
  std::vector<uint8_t> chunk(static_cast<size_t>(p) * mpeg_ts_scan_detail::kChunkPackets);
  int64_t r = start;
  while (r < limit) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(limit - r, static_cast<int64_t>(chunk.size())));
    size_t got = 0;
    while (got < want) {
      const size_t n = TRY(file.ReadAt(r + static_cast<int64_t>(got), std::span(chunk).subspan(got, want - got)));
      if (n == 0) break;
      got += n;
    }
    // End of file, or a range end that leaves less than a whole packet.
    const bool atEnd = got < want || got < static_cast<size_t>(p) * mpeg_ts_scan_detail::kChunkPackets;
    size_t at = 0;
    bool resync = false;
    for (; at + static_cast<size_t>(p) <= got; at += static_cast<size_t>(p), r += p) {
      if (headPass) s.headEnd = r + p;
      if (headPass && mpeg_ts_scan_detail::HeadStopArmed(s) && r >= mpeg_ts_scan_detail::HeadStopOffset(s)) {
        s.headStoppedEarly = true;
        s.headEnd = r;
        s.passRanges.back().second = r;
        return {};
      }
      const std::span<const uint8_t> packet(chunk.data() + at + s.packetPrefix, 188);
      if (packet[0] != 0x47) {
        resync = true;
        break;
      }
      ++s.packetCount;
      const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
      const bool unitStart = (packet[1] & 0x40) != 0;
      const int control = (packet[3] >> 4) & 0x03;
      const int w = (packet[3] & 0x20) ? 5 + packet[4] : 4;
      if (const PCRParse pcr = ParsePCR27(packet); pcr.ok) RecordTSPCR(s, pid, pcr.value, r);
      if (control == 2 || w >= 188) continue;
      const std::span<const uint8_t> payload = packet.subspan(static_cast<size_t>(w));
      if (IsTSPSIPacket(s, pid, unitStart)) {
        HandleTSPSIPacket(s, pid, unitStart, payload, r);
      } else {
        HandleTSPESPacket(s, pid, unitStart, payload, w, r, headPass, laterPass);
        mpeg_ts_scan_detail::DTVCCHeadLock(s, pid, r, headPass);
      }
    }
    if (resync) {
      const auto next = TRY(mpeg_ts_scan_detail::Resynchronise(s, file, r + 1, limit));
      if (!next) return {};
      r = *next;
      continue;
    }
    if (atEnd) return {};
  }
  return {};
}

namespace mpeg_ts_scan_detail {

// Gathers the PES of one PID inside a byte range and decodes each completed one.
constexpr int kPreScanChunkPackets = 2048;

struct PreScan {
  uint16_t pid = 0;
  std::vector<uint8_t> gathered;
  bool gathering = false;
  H264PESMeta found;

  bool Decode() {
    if (!gathering || gathered.empty()) return false;
    H264PESMeta meta = ParseH264AnnexBMeta(gathered);
    if (!meta.ok || meta.fields.empty()) return false;
    found = std::move(meta);
    return true;
  }

  void Append(std::span<const uint8_t> bytes) {
    const size_t room = kTSVideoPESCap - std::min(kTSVideoPESCap, gathered.size());
    gathered.insert(gathered.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
  }

  // True once a PES decoded.
  bool Packet(std::span<const uint8_t> packet) {
    if (packet[0] != 0x47) return false;
    if ((((packet[1] & 0x1F) << 8) | packet[2]) != pid) return false;
    const int control = (packet[3] >> 4) & 0x03;
    const size_t w = (packet[3] & 0x20) ? 5u + packet[4] : 4u;
    if (control == 2 || w >= 188) return false;
    const std::span<const uint8_t> payload = packet.subspan(w);
    if ((packet[1] & 0x40) && payload.size() > 8 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
      if (Decode()) return true;
      gathered.clear();
      gathering = true;
      Append(payload.subspan(std::min(payload.size(), static_cast<size_t>(payload[8]) + 9)));
      return false;
    }
    if (gathering) Append(payload);
    return false;
  }
};

Result<void> RunPasses(TSScanState& s, MatroskaSource& file, int64_t size, int packetSize, double parseSpeed) {
  s.packetSize = packetSize == 192 ? 192 : 188;
  s.isBDAV = s.packetSize == 192;
  s.packetPrefix = s.isBDAV ? 4 : 0;
  s.size = size;
  s.windowed = parseSpeed < 0.8 && size > 0;  // NaN compares false: a whole-file read

  const TSSync sync = TRY(FindTSSyncOffset(file, s.packetSize, s.packetPrefix, size));
  s.syncOffset = sync.found ? sync.offset : 0;
  const int64_t S = s.syncOffset;
  const int64_t Z = size;
  const int64_t P = s.packetSize;

  // Head pass.
  int64_t e = Z;
  if (s.windowed) {
    e = std::min(Z, S + kTSWindowBytes);
    if (e < Z) {
      e = std::min(Z, e + (s.isBDAV ? mpeg_ts_scan_detail::kHeadExtraBDAV : mpeg_ts_scan_detail::kHeadExtraTS));
    }
  }
  TRY(ReadTSPackets(s, file, S, e, s.windowed, false));
  const int64_t h = s.headEnd > 0 ? s.headEnd : e;

  int64_t c = 0;
  if (s.headLengthSettled && s.headLength > 0) {
    c = s.headLength;
  } else {
    c = std::min(std::max<int64_t>(h - S, 0), kTSWindowBytes);
  }
  if (!s.isBDAV && c > 0 && !(s.headLengthSettled && s.headLengthAligned)) c = AlignTSHeadLength(c, s.dtvccSeen);
  int64_t t = 0;
  if (s.headLengthSettled) {
    t = c;
  } else {
    t = s.isBDAV || s.firstPMTInfo.hasCaptionServices ? kTSWindowBytes : mpeg_ts_scan_detail::kShortTailBytes;
  }

  const bool apart = s.windowed && Z > 0 && c > 0 && t > 0 && S + c < Z - t;
  if (!apart && !s.headStoppedEarly) {
    if (h < Z) TRY(ReadTSPackets(s, file, h, Z, false, s.windowed));
    return {};
  }

  int64_t a = std::max(Z - t, S);
  if (P > 0 && a > S) a = S + P * ((a - S + P - 1) / P);
  if (a >= h) {
    if (!s.isBDAV && s.dtvccSeen && !s.firstPMTInfo.hasCaptionServices && Z > 0 && c > 0) {
      const int64_t m = Z / 2;
      int64_t b = std::max(m - c, S);
      if (b > S) b = S + P * ((b - S) / P);
      if (b > h && m + c < a) {
        mpeg_ts_scan_detail::ResetStreamsForWindow(s);
        TRY(ReadTSPackets(s, file, b, m + c, false, true));
      }
    }
    mpeg_ts_scan_detail::ResetStreamsForWindow(s);
    TRY(ReadTSPackets(s, file, a, Z, false, true));
  } else if (h < Z) {
    TRY(ReadTSPackets(s, file, h, Z, false, true));
  }
  return {};
}

}  // namespace mpeg_ts_scan_detail

Result<H264PESMeta> ScanTSForH264(MatroskaSource& file, uint16_t pid, int packetSize,
                                  const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  using namespace mpeg_ts_scan_detail;
  const int p = packetSize == 192 ? 192 : 188;
  const int prefix = p == 192 ? 4 : 0;
  std::vector<uint8_t> chunk(static_cast<size_t>(p) * kPreScanChunkPackets);
  for (const auto& [start, end] : ranges) {
    PreScan scan;
    scan.pid = pid;
    int64_t r = start;
    while (r + p <= end) {
      const size_t want = static_cast<size_t>(std::min<int64_t>((end - r) / p * p, static_cast<int64_t>(chunk.size())));
      size_t got = 0;
      while (got < want) {
        const size_t n = TRY(file.ReadAt(r + static_cast<int64_t>(got), std::span(chunk).subspan(got, want - got)));
        if (n == 0) break;
        got += n;
      }
      for (size_t at = 0; at + static_cast<size_t>(p) <= got; at += static_cast<size_t>(p)) {
        if (scan.Packet(std::span<const uint8_t>(chunk.data() + at + prefix, 188))) return std::move(scan.found);
      }
      if (got < want) break;
      r += static_cast<int64_t>(got);
    }
    // A PES cut by the range end is decoded as it is; the next range starts afresh.
    if (scan.Decode()) return std::move(scan.found);
  }
  return H264PESMeta{};
}

Result<void> FinishTSScan(TSScanState& s, MatroskaSource& file) {
  FinishTSStreams(s);
  // Merged read ranges: the pre-scan never reads outside what the passes read.
  std::vector<std::pair<int64_t, int64_t>> ranges = s.passRanges;
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& range : ranges) {
    if (range.second <= range.first) continue;
    if (!merged.empty() && range.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  for (auto& [pid, st] : s.streams) {
    if (st.kind != "Video" || st.format != "AVC" || st.hasVideoFields) continue;
    H264PESMeta meta = TRY(ScanTSForH264(file, pid, s.packetSize, merged));
    if (meta.fields.empty()) continue;
    st.videoFields = std::move(meta.fields);
    st.hasVideoFields = true;
    st.h264SPS = meta.sps;
    st.hasH264SPS = true;
    st.width = meta.sps.Width;
    st.height = meta.sps.Height;
    if (meta.sps.CodedHeight != 0) st.storedHeight = meta.sps.CodedHeight;
    if (meta.sps.FrameRate > 0) st.videoFrameRate = meta.sps.FrameRate;
  }
  s.streamOrder = NormalizeTSStreamOrder(s.streamOrder, s.streams, s.isBDAV);
  return {};
}

Result<TSScanState> ScanTSPackets(MatroskaSource& file, int64_t size, int packetSize, double parseSpeed) {
  TSScanState s;
  TRY(mpeg_ts_scan_detail::RunPasses(s, file, size, packetSize, parseSpeed));
  TRY(FinishTSScan(s, file));
  return s;
}

}  // namespace strev::mediaanalyzer
