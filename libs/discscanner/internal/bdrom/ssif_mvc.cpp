// The SSIF MVC probe: the PAT and PMT at the start of an interleaved 3D file, checked as
// strictly as the video hook checks them, name its MVC dependent-view PIDs.
#include "discscanner/internal/bdrom/streamfile_collection.h"

namespace strev::discscanner::bdrom {

ssifMVCProbe::ssifMVCProbe(const Context& ctx) {
  mapping_.ctx = ctx;
  mapping_.stopToken = ctx.StopToken();
}

void ssifMVCProbe::packet(std::span<const uint8_t> source_packet, int ts_offset) {
  if (invalid_) return;
  if (ts_offset < 0 || source_packet.size() != static_cast<size_t>(ts_offset) + 188) {
    invalid_ = true;
    return;
  }
  const std::span<const uint8_t> ts = source_packet.subspan(static_cast<size_t>(ts_offset));
  if (ts[0] != 0x47) {
    invalid_ = true;
    return;
  }
  const uint16_t pid = static_cast<uint16_t>((ts[1] & 0x1F) << 8 | ts[2]);
  collectionPSI* assembler = pid == 0 ? &pat_ : (pid == mapping_.pmtPID ? &pmt_ : nullptr);
  if (assembler == nullptr) return;
  const int control = (ts[3] >> 4) & 3;
  if (control == 0 || (ts[1] & 0x80) != 0 || (ts[3] & 0xC0) != 0) {
    invalid_ = true;
    return;
  }
  bool indicator = false;
  size_t payload_start = 4;
  if ((control & 2) != 0) {
    const size_t length = ts[4];
    if (length > 183 || (control == 2 && length != 183) || (control == 3 && length == 183) ||
        !validCollectionAdaptation(ts.subspan(5, length))) {
      invalid_ = true;
      return;
    }
    indicator = length > 0 && (ts[5] & 0x80) != 0;
    payload_start = 5 + length;
  }
  std::string_view reason;
  const auto verdict = assembler->continuity.observe(ts, indicator, reason);
  if (verdict == collectionContinuity::Verdict::kDrop) return;
  if (verdict == collectionContinuity::Verdict::kReason || indicator) {
    invalid_ = true;
    return;
  }
  if ((ts[3] & 0x10) == 0) return;
  const bool ok = assembler->feed(ts.subspan(payload_start), (ts[1] & 0x40) != 0,
                                  [&](std::span<const uint8_t> s) { return section(pid, s, source_packet.size()); });
  if (!ok) invalid_ = true;
}

bool ssifMVCProbe::section(uint16_t pid, std::span<const uint8_t> s, size_t packet_size) {
  const uint16_t known_pid = mapping_.pmtPID;
  const uint16_t known_program = mapping_.pmtProgram;
  if (!mapping_.consumePSI(pid, s, 0, static_cast<int>(packet_size))) return false;
  if ((s[5] & 0x01) == 0) return true;  // not yet applicable
  if (pid == 0) {
    // A PAT after the PMT PID was known must name the same PMT.
    return known_pid == 0xFFFF || (mapping_.pmtPID == known_pid && mapping_.pmtProgram == known_program);
  }
  const auto parsed = parsePMTSection(s);
  if (!parsed) return false;
  if (haveEntries_) {
    if (parsed->entries.size() != entries_.size()) return false;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (parsed->entries[i].PID != entries_[i].PID || parsed->entries[i].StreamType != entries_[i].StreamType) {
        return false;
      }
    }
  }
  entries_ = parsed->entries;
  haveEntries_ = true;
  return true;
}

std::vector<uint16_t> ssifMVCProbe::streams() const {
  std::vector<uint16_t> out;
  if (invalid_ || pat_.pending() || pmt_.pending()) return out;
  for (const pmtStreamEntry& e : entries_) {
    if (e.StreamType == 0x20) out.push_back(e.PID);
  }
  return out;
}

}  // namespace strev::discscanner::bdrom
