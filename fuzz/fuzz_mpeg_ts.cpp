// The transport-stream packet handlers over 188- or 192-byte packets: PAT, PMT and SDT sections
// assembled across packets, PES assembly with the payload consumers (AAC, DTS, AC-3, E-AC-3,
// TrueHD, LPCM, MPEG-2, AVC, HEVC, VC-1, DVB subtitles), the window reset and the decoding
// after the last packet. Reading and the PCR clock stay outside (the Result type needs a newer
// clang than the one the fuzz build uses).
#include "fuzz_input.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/mpeg_ts_psi.h"
#include "mediaanalyzer/internal/mpeg_ts_video.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  TSScanState s;
  s.packetSize = (in.options & 1) ? 192 : 188;
  s.isBDAV = s.packetSize == 192;
  s.packetPrefix = s.isBDAV ? 4 : 0;
  s.windowed = (in.options & 2) != 0;
  s.size = static_cast<int64_t>(in.data.size());
  const size_t p = static_cast<size_t>(s.packetSize);
  // A second window from the middle on when asked: the per-window state is dropped between.
  const size_t split = (in.options & 4) ? in.data.size() / p / 2 * p : in.data.size();
  for (size_t at = 0; at + p <= in.data.size(); at += p) {
    if (at == split && at > 0) {
      FinishTSStreams(s);
    }
    const std::span<const uint8_t> packet = in.data.subspan(at + static_cast<size_t>(s.packetPrefix), 188);
    if (packet[0] != 0x47) continue;
    ++s.packetCount;
    const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
    const bool unitStart = (packet[1] & 0x40) != 0;
    const int control = (packet[3] >> 4) & 0x03;
    const int w = (packet[3] & 0x20) ? 5 + packet[4] : 4;
    if (control == 2 || w >= 188) continue;
    const std::span<const uint8_t> payload = packet.subspan(static_cast<size_t>(w));
    const auto offset = static_cast<int64_t>(at);
    if (IsTSPSIPacket(s, pid, unitStart)) {
      HandleTSPSIPacket(s, pid, unitStart, payload, offset);
    } else {
      HandleTSPESPacket(s, pid, unitStart, payload, w, offset, at < split, at >= split);
    }
  }
  FinishTSStreams(s);
  return 0;
}
