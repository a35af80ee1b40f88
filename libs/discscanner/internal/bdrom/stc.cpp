// The timeline facts of a clip information file: its STC sequences and the check of its
// program context.
#include <fmt/format.h>

#include <set>

#include "discscanner/internal/bdrom/errors.h"
#include "discscanner/internal/bdrom/timeline.h"

namespace strev::discscanner::bdrom {

namespace video = disctally::video;

Result<std::vector<video::STCSequence>> parseSTCSequences(std::span<const uint8_t> data) {
  if (data.size() < 60) return wrapValue(errIncompleteInput, "short CLPI sequence context");
  const uint32_t s = static_cast<uint32_t>(data[8]) << 24 | static_cast<uint32_t>(data[9]) << 16 |
                     static_cast<uint32_t>(data[10]) << 8 | data[11];
  if (s < 40 || s > data.size() - 4) return wrapValue(errSourceMapping, "invalid CLPI sequence offset");

  timelineReader head(data.first(s), 40);
  timelineReader clip_info = head.section32();
  clip_info.take(12);
  const uint32_t clip_packets = clip_info.u32();
  if (clip_info.err()) {
    return wrapValue(errIncompleteInput, fmt::format("invalid CLPI ClipInfo: {}", clip_info.err()->message()));
  }

  timelineReader file(data, s);
  timelineReader info = file.section32();
  info.take(1);
  const uint8_t atc_count = info.u8();
  std::vector<video::STCSequence> sequences;
  for (int a = 0; a < atc_count; ++a) {
    const uint32_t atc_start = info.u32();
    const int stc_count = info.u8();
    const int offset_id = info.u8();
    if (stc_count + offset_id > 256) return Error::New("invalid CLPI STC IDs");
    for (int k = 0; k < stc_count; ++k) {
      video::STCSequence seq;
      seq.ATCIndex = a;
      seq.ATCStartPacket = atc_start;
      seq.ID = static_cast<uint8_t>(offset_id + k);
      seq.PCRPID = info.u16();
      seq.StartPacket = info.u32();
      seq.PresentationStart45 = info.u32();
      seq.PresentationEnd45 = info.u32();
      if (info.err()) return *info.err();
      if (seq.StartPacket < seq.ATCStartPacket || seq.PresentationEnd45 < seq.PresentationStart45 ||
          (clip_packets != 0 && seq.StartPacket >= clip_packets)) {
        return wrapValue(errSourceMapping, "contradictory CLPI STC range");
      }
      if (!sequences.empty()) {
        video::STCSequence& earlier = sequences.back();
        if (earlier.StartPacket >= seq.StartPacket) return wrapValue(errSourceMapping, "unordered CLPI STC packet ranges");
        earlier.EndPacket = seq.StartPacket;
        earlier.HasEndPacket = true;
      }
      sequences.push_back(seq);
    }
  }
  if (info.err()) return *info.err();
  if (sequences.empty()) return wrapValue(errSourceMapping, "no CLPI STC sequences");
  if (clip_packets != 0) {
    sequences.back().EndPacket = clip_packets;
    sequences.back().HasEndPacket = true;
  }
  return sequences;
}

Result<void> validateTimelineProgram(std::span<const uint8_t> body) {
  timelineReader r(body);
  r.take(1);
  const uint8_t programs = r.u8();
  if (programs == 0) return wrapValue(errIncompleteInput, "missing CLPI program context");
  if (programs > 1) return wrapValue(errSourceMapping, fmt::format("{} CLPI program sequences", programs));
  if (r.u32() != 0) return wrapValue(errSourceMapping, "CLPI program starts after source packet zero");
  r.take(2);
  const uint8_t streams = r.u8();
  r.take(1);
  std::set<uint16_t> seen;
  for (int i = 0; i < streams; ++i) {
    const uint16_t pid = r.u16();
    if (!seen.insert(pid).second) return wrapValue(errSourceMapping, fmt::format("duplicate CLPI PID {:#x}", pid));
    const uint8_t length = r.u8();
    if (length == 0 && !r.err()) return wrapValue(errIncompleteInput, "empty CLPI stream coding information");
    const auto coding = r.take(length);
    if (r.err()) break;
    if (stream::IsVideoType(coding[0]) && length < 3) {
      return wrapValue(errIncompleteInput, fmt::format("short CLPI video coding information for PID {:#x}", pid));
    }
  }
  if (r.err()) return wrapValue(errIncompleteInput, fmt::format("CLPI program context: {}", r.err()->message()));
  return Ok();
}

}  // namespace strev::discscanner::bdrom
